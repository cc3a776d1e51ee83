/*
 * Passes requests to the Java SDK and its ad centre through handles that the two Inits look up and
 * store in one shared, locked record. A request copies the handles it needs under the lock,
 * releases it and only then calls the Java method, with the result callback wrapped as the last
 * argument. TavSDK::Init has to come first for the account, payment and report calls, and
 * AdManager::Init for the ad calls; the configuration reads look up their classes themselves.
 */
#include "fenwix/sdk/TavSDK.h"

#include "fenwix/core/Errors.h"
#include "fenwix/engine/java/Bridge.h"
#include "fenwix/sdk/JavaCallback.h"

#include <mutex>
#include <optional>
#include <utility>

namespace Fenwix {

using Engine::Java::Class;
using Engine::Java::Object;
using Engine::Java::Value;

namespace {

// The handles are written by the two Inits, one of them on a Java thread (AdManager::Init
// runs on the thread that delivered the start-up answer), and read on the main loop: a lock
// keeps each read whole. They are never destroyed: at exit the bridge may be gone already,
// and Java's threads may still answer.
struct Handles {
    std::mutex mutex;
    std::string playerClass = TavSDK::kDefaultPlayerClass;
    Object activity;
    Class tavSdkCls;
    Object adActivity;
    Object adJavaObj;
};
Handles& H() {
    static Handles* handles = new Handles;
    return *handles;
}

// Reads the activity afresh, so each Init picks up the one current at that moment. PlayerClass
// takes the handle lock, which is not recursive, so this must be called without holding it.
Object CurrentActivity() {
    return Class::Find(TavSDK::PlayerClass()).GetStatic("currentActivity").AsObject();
}

struct Sdk {
    Class cls;
    Object activity;
};

// The class and activity once Init ran; none before.
std::optional<Sdk> Ready() {
    std::lock_guard<std::mutex> lock(H().mutex);
    if (!H().tavSdkCls) {
        return std::nullopt;
    }
    // Class and activity are copied under one lock, so a caller gets a pair from the same Init
    // even if another runs meanwhile, and can call Java with the lock released.
    return Sdk{H().tavSdkCls, H().activity};
}

Object Callback(ResultCallback action) {
    return IJavaCallback<std::string>(std::move(action)).JavaObject();
}

std::string Text(const Value& value) {
    return value.IsNull() ? std::string() : value.AsString();
}

struct AdCenter {
    Object center;
    Object activity;
};

// Unlike Ready, this does not check that the handles are set: before AdManager::Init both are
// empty, and the call made on the empty centre raises the error.
AdCenter Ads() {
    std::lock_guard<std::mutex> lock(H().mutex);
    return {H().adJavaObj, H().adActivity};
}

} // namespace

void TavSDK::SetPlayerClass(std::string name) {
    std::lock_guard<std::mutex> lock(H().mutex);
    H().playerClass = std::move(name);
}

std::string TavSDK::PlayerClass() {
    std::lock_guard<std::mutex> lock(H().mutex);
    return H().playerClass;
}

void TavSDK::Init(ResultCallback action) {
    Object activity = CurrentActivity();
    Class cls = Class::Find(kClassName);
    {
        // The handles are stored before Java is asked to start, because the answer may come on
        // another thread at once and its callback may already call Login or Pay. Both lookups come
        // first, so if one throws, the handles of an earlier Init stay in place.
        std::lock_guard<std::mutex> lock(H().mutex);
        H().activity = activity;
        H().tavSdkCls = cls;
    }
    cls.CallStatic("Init", activity, Callback(std::move(action)));
}

void TavSDK::Login(ResultCallback action) {
    if (auto sdk = Ready()) {
        sdk->cls.CallStatic("Login", sdk->activity, Callback(std::move(action)));
    }
}

void TavSDK::SetLogoutEvent(ResultCallback action) {
    if (auto sdk = Ready()) {
        sdk->cls.CallStatic("SetLogoutEvent", Callback(std::move(action)));
    }
}

void TavSDK::Logout() {
    if (auto sdk = Ready()) {
        sdk->cls.CallStatic("Logout", sdk->activity);
    }
}

void TavSDK::Pay(const OrderInfo& orderInfo, ResultCallback action) {
    if (auto sdk = Ready()) {
        sdk->cls.CallStatic("Pay", sdk->activity, orderInfo.ToJson(), Callback(std::move(action)));
    }
}

void TavSDK::SubmitInfo(const RoleInfo& roleInfo) {
    if (auto sdk = Ready()) {
        sdk->cls.CallStatic("SubmitInfo", sdk->activity, roleInfo.ToJson());
    }
}

std::string TavSDK::GetSdkConfig() {
    Object activity = CurrentActivity();
    return Text(Class::Find(kClassName).CallStatic("GetSdkConfig", activity));
}

void TavSDK::ActionReport(std::string_view eventName, int32_t eventType, int32_t eventValue) {
    if (auto sdk = Ready()) {
        sdk->cls.CallStatic("ActionReport", sdk->activity, eventName, eventType, eventValue);
    }
}

bool TavSDK::HasGameExit() {
    auto sdk = Ready();
    // A bool has no value for "not known yet", so this throws where the other calls return
    // quietly.
    if (!sdk) {
        throw InvalidOperationException("TavSDK.HasGameExit: the SDK has no answer before TavSDK.Init");
    }
    return sdk->cls.CallStatic("HasGameExit", sdk->activity).AsBool();
}

// Clears the SDK's own handles; those of the ad centre share the record but are left to
// AdManager::ResetForTests.
void TavSDK::ResetForTests() {
    std::lock_guard<std::mutex> lock(H().mutex);
    H().playerClass = kDefaultPlayerClass;
    H().activity = Object();
    H().tavSdkCls = Class();
}

void AdManager::Init() {
    Object activity = CurrentActivity();
    Object center = Class::Find(kClassName).CallStatic("getInstance").AsObject();
    {
        // A null centre is stored as well, replacing one from an earlier Init, so HasAdCenter
        // tells of the latest attempt. The start call below is then skipped.
        std::lock_guard<std::mutex> lock(H().mutex);
        H().adActivity = activity;
        H().adJavaObj = center;
    }
    if (center) {
        center.Call("Init", activity);
    }
}

// Java picks between its two OpenRewardVideoAd methods by the arguments: this one sends three
// texts between activity and callback, the next one sends one. SdkFuc passes its ad id as `type`.
void AdManager::OpenRewardVideoAd(std::string_view cpOrderID, std::string_view suid, std::string_view type,
                                  ResultCallback action) {
    AdCenter ads = Ads();
    ads.center.Call("OpenRewardVideoAd", ads.activity, cpOrderID, suid, type, Callback(std::move(action)));
}

void AdManager::OpenRewardVideoAd(std::string_view adId, ResultCallback action) {
    AdCenter ads = Ads();
    ads.center.Call("OpenRewardVideoAd", ads.activity, adId, Callback(std::move(action)));
}

void AdManager::OpenInterstitialAd(std::string_view adId, ResultCallback action) {
    AdCenter ads = Ads();
    ads.center.Call("OpenInterstitialAd", ads.activity, adId, Callback(std::move(action)));
}

void AdManager::OpenBannerAd(std::string_view adId, bool isBottom, ResultCallback action) {
    AdCenter ads = Ads();
    ads.center.Call("OpenBannerAd", ads.activity, adId, isBottom, Callback(std::move(action)));
}

void AdManager::CloseBannerAd() {
    Ads().center.Call("CloseBannerAd");
}

bool AdManager::HasAdCenter() {
    std::lock_guard<std::mutex> lock(H().mutex);
    return !H().adJavaObj.IsNull();
}

void AdManager::ResetForTests() {
    std::lock_guard<std::mutex> lock(H().mutex);
    H().adActivity = Object();
    H().adJavaObj = Object();
}

std::string AppConfig::GetValue(std::string_view key) {
    Class cls = Class::Find(kClassName);
    // The handle goes before the answer (or the error) reaches the caller.
    struct Release {
        Class& cls;
        ~Release() { cls.Reset(); }
    } release{cls};
    // The returned string is built before `release` is destroyed, so the class handle is still
    // valid during the call; if the call throws, unwinding resets it just the same.
    return Text(cls.CallStatic("GetValue", key));
}

} // namespace Fenwix
