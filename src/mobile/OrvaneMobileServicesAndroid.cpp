/*
 * Forwards each service operation to a static Java method, chosen by its name as text. The
 * operations go through CallPlugin, which gets the class from PluginClass and makes the call under
 * Engine::InvokeSafely. The class handle is shared by all of them and filled by the first call
 * that needs it, which also runs InitManager, so callers need no setup step. Nothing is returned
 * here.
 */
#include "fenwix/mobile/OrvaneMobileServicesAndroid.h"

#include "fenwix/engine/Console.h"
#include "fenwix/engine/java/Value.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace Fenwix {

namespace {

// Empty until PluginClass fills it. The optional lets ResetForTests return it to that state, and
// being local to the function it is built on first use, whatever the order of static
// initialisation.
std::optional<Engine::Java::Class>& Plugin() {
    static std::optional<Engine::Java::Class> plugin;
    return plugin;
}

template <class... Args>
void CallPlugin(const char* method, const Args&... args) {
    // PluginClass is called inside the lambda so that a failed class lookup on first use is
    // handled like a failed call. The label names the operation, for example
    // "OrvaneMobileServices.userSync".
    Engine::InvokeSafely([&] { OrvaneMobileServicesAndroid::PluginClass().CallStatic(method, args...); },
                         std::string("OrvaneMobileServices.") + method);
}

Engine::Java::Value Int(int value) {
    return Engine::Java::Box(value);
}

} // namespace

const Engine::Java::Class& OrvaneMobileServicesAndroid::PluginClass() {
    auto& plugin = Plugin();
    if (!plugin) {
        // If Find throws, the optional stays empty and the next call tries again. Once it is
        // filled, this block, InitManager included, is skipped until a reset.
        plugin = Engine::Java::Class::Find(kPluginClassName);
        InitManager();
    }
    return *plugin;
}

void OrvaneMobileServicesAndroid::ResetForTests() {
    // Destroys the stored class, so a reference obtained earlier from PluginClass must not be used
    // after this. InitManager runs again on the next use.
    Plugin().reset();
}

void OrvaneMobileServicesAndroid::_configSync(const std::string& appVer, int lastVer) {
    CallPlugin("configSync", appVer, Int(lastVer));
}

void OrvaneMobileServicesAndroid::_channelPayOrder(int channel, const std::string& goodsid) {
    CallPlugin("channelPayOrder", Int(channel), goodsid);
}

void OrvaneMobileServicesAndroid::_channelPayGetAppVersion(int channel) {
    // Unlike in _channelPayOrder, the channel goes as decimal text, not as an Integer: 7 is sent
    // as "7".
    CallPlugin("channelPayGetAppVersion", std::to_string(channel));
}

void OrvaneMobileServicesAndroid::_dedeemConsume(const std::string& redeemcode) {
    CallPlugin("dedeemConsume", redeemcode);
}

void OrvaneMobileServicesAndroid::_userLogin(const std::string& id, int type, const std::string& name, const std::string& icon) {
    CallPlugin("userLogin", id, Int(type), name, icon);
}

void OrvaneMobileServicesAndroid::_userSync(const std::string& archive, int archiveVersion) {
    CallPlugin("userSync", archive, Int(archiveVersion));
}

void OrvaneMobileServicesAndroid::_userHeartbeat() {
    CallPlugin("userHeartbeat");
}

void OrvaneMobileServicesAndroid::_userOrder(const std::string&, const std::string&) {}

void OrvaneMobileServicesAndroid::_userResumepurchase() {
    CallPlugin("userResumepurchase");
}

void OrvaneMobileServicesAndroid::_userConsume(const std::string& goodsid, const std::string& orderId) {
    CallPlugin("userConsume", goodsid, orderId);
}

void OrvaneMobileServicesAndroid::_userQueryOrder(const std::string& goodsid, const std::string& orderId) {
    CallPlugin("userQueryOrder", goodsid, orderId);
}

void OrvaneMobileServicesAndroid::_userUploadScore(int score, const std::string& info, const std::string& rankingid) {
    CallPlugin("userUploadScore", Int(score), info, rankingid);
}

void OrvaneMobileServicesAndroid::_userGetUserRank(const std::string& rankingid) {
    CallPlugin("userGetUserRank", rankingid);
}

void OrvaneMobileServicesAndroid::_getActivitiesWithChannel(const std::string& channel, const std::string& language) {
    CallPlugin("getActivitiesWithChannel", channel, language);
}

void OrvaneMobileServicesAndroid::_getGameAnoncementsWithChannel(const std::string& channel, const std::string& version,
                                                                 const std::string& language) {
    // The Java name has no "get" here. These names are plain text that the compiler can't check,
    // so renaming a C++ method must leave them alone.
    CallPlugin("gameAnoncementsWithChannel", channel, version, language);
}

void OrvaneMobileServicesAndroid::_redeemConsume(const std::string& redeemCode, const std::string& channel) {
    CallPlugin("redeemConsume", redeemCode, channel);
}

void OrvaneMobileServicesAndroid::_redeemUserConsume(const std::string& redeemCode, const std::string& channel,
                                                     const std::string& clientId) {
    CallPlugin("redeemUserConsume", redeemCode, channel, clientId);
}

void OrvaneMobileServicesAndroid::_FeedBackSubmit(const std::string& msg, const std::string& connect, const std::string& docInfo) {
    CallPlugin("feedbackSubmit", msg, connect, docInfo);
}

void OrvaneMobileServicesAndroid::_PayValidate(const std::string& payToken, const std::string& gporderId, const std::string& sku,
                                               const std::string& price, int skuType, const std::string& actId) {
    CallPlugin("googleValidate", payToken, gporderId, sku, price, Int(skuType), actId);
}

void OrvaneMobileServicesAndroid::_GameInfoUpload(const std::map<std::string, std::string>& lable) {
    // Starts as an explicit object so that an empty map is sent as {}; a default-constructed json
    // value would be sent as null.
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : lable) {
        object[key] = value;
    }
    // The replace handler puts U+FFFD in place of invalid UTF-8. The default handler would throw,
    // and since dump runs before CallPlugin is entered, that exception would reach the caller.
    CallPlugin("gameInfoUpload", object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void OrvaneMobileServicesAndroid::_Serverinfo() {
    CallPlugin("Serverinfo");
}

} // namespace Fenwix
