/*
 * Answers device queries on Android by calling a Java helper class through the engine's bridge.
 * Each call passes through PhoneUtilsClass, which keeps the class handle while the bridge's back
 * end stays the same. Text turns a null Java result into an empty string, and methods that need
 * the activity fetch the current one every time.
 */
#include "fenwix/mobile/OrvaneMobileUtils.h"

#include "fenwix/engine/java/Bridge.h"
#include "fenwix/mobile/OrvaneMobileAndroid.h"

#include <memory>

namespace Fenwix {

namespace Java = Engine::Java;

namespace {

constexpr const char* kPhoneUtils = "com.brenmoor.core.utils.PhoneUtils";

struct Handles {
    std::weak_ptr<Java::Backend> backend;
    Java::Class PhoneUtilsClass;
};

// The class initialisation, once per back end.
Java::Class& PhoneUtilsClass() {
    static Handles handles;
    auto current = Java::Bridge::Required();
    // The weak pointer notices a replaced back end without keeping the old one alive. It starts
    // empty, so the first call looks the class up.
    if (handles.backend.lock() != current) {
        handles.PhoneUtilsClass = Java::Class::Find(kPhoneUtils);
        // Stored after the lookup, so a Find that throws is tried again on the next call.
        handles.backend = current;
    }
    return handles.PhoneUtilsClass;
}

Java::Object Activity() {
    return Java::Class::Find(OrvaneMobileAndroid::PlayerClass()).GetStatic("currentActivity").AsObject();
}

std::string Text(const Java::Value& value) { return value.IsNull() ? std::string() : value.AsString(); }

} // namespace

std::string OrvaneMobileUtilsAndroid::_GetNetworkType() { return Text(PhoneUtilsClass().CallStatic("getNetworkType")); }
std::string OrvaneMobileUtilsAndroid::_GetDeviceId() { return Text(PhoneUtilsClass().CallStatic("getMd5Id", Activity())); }

std::string OrvaneMobileUtilsAndroid::_GetLanguage() {
    PhoneUtilsClass();
    return Text(Java::Class::Find(kPhoneUtils).CallStatic("getLanguage", Activity()));
}

bool OrvaneMobileUtilsAndroid::_HasNotchScreen() { return PhoneUtilsClass().CallStatic("hasNotchScreen").AsBool(); }
std::string OrvaneMobileUtilsAndroid::_GetSystemVersion() { return Text(PhoneUtilsClass().CallStatic("getSDKVersionName")); }
std::string OrvaneMobileUtilsAndroid::_GetSimOperatorByMnc() { return Text(PhoneUtilsClass().CallStatic("getSimOperatorByMnc")); }
std::string OrvaneMobileUtilsAndroid::_GetModel() { return Text(PhoneUtilsClass().CallStatic("getModel")); }
void OrvaneMobileUtilsAndroid::_RestartApplication() { PhoneUtilsClass().CallStatic("restartApplication", Activity()); }

void OrvaneMobileUtilsAndroid::_hiedLoading() {
    PhoneUtilsClass();
    // hideLoading is called on the activity object, not on the helper class.
    Activity().Call("hideLoading");
}

} // namespace Fenwix
