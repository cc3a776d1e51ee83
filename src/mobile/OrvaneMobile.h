// The mobile SDK facade game code calls: the Android bridge in a device build, the desktop
// simulation everywhere else. A choice of the build, never of the running game.
#pragma once

#include "fenwix/mobile/OrvaneMobileUtils.h"

#if defined(__ANDROID__)
#include "fenwix/mobile/OrvaneMobileAndroid.h"
#else
#include "fenwix/mobile/OrvaneMobileEditor.h"
#endif

namespace Fenwix {
#if defined(__ANDROID__)
using OrvaneMobile = OrvaneMobileAndroid;
#else
using OrvaneMobile = OrvaneMobileEditor;
#endif
} // namespace Fenwix
