// The services facade of this build: the Android SDK on Android, the desktop client elsewhere.
// Both have every operation; those of the other platform do nothing.
//
//   Fenwix::OrvaneMobileServices::_userLogin(deviceId, 0, name, icon);
//   // the answer arrives as OrvaneMobileServicesManger::Instance()->UserLoginResponsesEvent
#pragma once

#include "fenwix/mobile/OrvaneMobileServicesManger.h"

#if defined(__ANDROID__)
#include "fenwix/mobile/OrvaneMobileServicesAndroid.h"
namespace Fenwix {
using OrvaneMobileServices = OrvaneMobileServicesAndroid;
}
#else
#include "fenwix/mobile/OrvaneMobileServicesEditor.h"
namespace Fenwix {
using OrvaneMobileServices = OrvaneMobileServicesEditor;
}
#endif
