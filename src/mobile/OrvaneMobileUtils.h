// Device information beside the mobile SDK facade. The base (and so the desktop variant)
// answers the empty text for every query and false for the notch; the Android variant asks the
// SDK's phone utilities through the Java bridge. OrvaneMobileUtils is the variant of the build.
#pragma once

#include "fenwix/Export.h"

#include <string>

namespace Fenwix {

class FENWIX_API OrvaneMobileUtilsBase {
public:
    OrvaneMobileUtilsBase() = delete;

    static std::string _GetNetworkType() { return {}; }
    static std::string _GetDeviceId() { return {}; }
    static std::string _GetSystemVersion() { return {}; }
    static std::string _GetSimOperatorByMnc() { return {}; }
    static std::string _GetModel() { return {}; }
    static bool _HasNotchScreen() { return false; }
    static void _RestartApplication() {}
};

class FENWIX_API OrvaneMobileUtilsEditor : public OrvaneMobileUtilsBase {};

// Main thread; an error of a Java call reaches the caller as the bridge's exception.
class FENWIX_API OrvaneMobileUtilsAndroid : public OrvaneMobileUtilsBase {
public:
    static std::string _GetNetworkType();
    static std::string _GetDeviceId();
    static std::string _GetLanguage();
    static bool _HasNotchScreen();
    static std::string _GetSystemVersion();
    static std::string _GetSimOperatorByMnc();
    static std::string _GetModel();
    static void _RestartApplication();
    static void _hiedLoading();
};

#if defined(__ANDROID__)
using OrvaneMobileUtils = OrvaneMobileUtilsAndroid;
#else
using OrvaneMobileUtils = OrvaneMobileUtilsEditor;
#endif

} // namespace Fenwix
