/*
 * Receives service answers as text and passes them on as events. The type registration ties
 * message names to handler methods, so a message sent by name ends in the same method that the
 * desktop facade calls directly. A handler raises its event with the text unchanged and parses
 * nothing. Awake puts the first hub into a shared slot that Instance reads, which is how
 * subscribers and the desktop facade find it. The handlers store no text, so a subscriber has to
 * be attached before the answer comes.
 */
#include "fenwix/mobile/OrvaneMobileServicesManger.h"

#include "fenwix/engine/Console.h"
#include "fenwix/engine/TypeRegistry.h"

namespace Fenwix {

namespace {

// A function-local static is built on first use, so the slot does not depend on the initialisation
// order of other globals.
Engine::Ref<OrvaneMobileServicesManger>& TheInstance() {
    static Engine::Ref<OrvaneMobileServicesManger> instance;
    return instance;
}

using Hub = OrvaneMobileServicesManger;

} // namespace

// The strings are the contract with whoever sends messages by name, and they are case-sensitive:
// feedBackSubmitComplected starts in lower case. A method can be renamed freely while its string
// stays; a new handler needs an entry here to be reachable by name.
ENGINE_REGISTER_TYPE(OrvaneMobileServicesManger, builder) {
    builder.Message("LoginStatus", &Hub::LoginStatus)
        .Message("ChannelpayOrder", &Hub::ChannelpayOrder)
        .Message("ChannelpayGetAppVersion", &Hub::ChannelpayGetAppVersion)
        .Message("ConfigSync", &Hub::ConfigSync)
        .Message("DedeemConsume", &Hub::DedeemConsume)
        .Message("UserLogin", &Hub::UserLogin)
        .Message("UserSync", &Hub::UserSync)
        .Message("UserHeartbeat", &Hub::UserHeartbeat)
        .Message("UserOrder", &Hub::UserOrder)
        .Message("UserResumepurchase", &Hub::UserResumepurchase)
        .Message("UserConsume", &Hub::UserConsume)
        .Message("UserQueryOrder", &Hub::UserQueryOrder)
        .Message("UserUploadScore", &Hub::UserUploadScore)
        .Message("UserGetUserRank", &Hub::UserGetUserRank)
        .Message("PurchaseCallBack", &Hub::PurchaseCallBack)
        .Message("GetActivitiesWithChannel", &Hub::GetActivitiesWithChannel)
        .Message("GameAnoncementsWithChannel", &Hub::GameAnoncementsWithChannel)
        .Message("RedeemConsume", &Hub::RedeemConsume)
        .Message("RedeemUserConsume", &Hub::RedeemUserConsume)
        .Message("feedBackSubmitComplected", &Hub::feedBackSubmitComplected)
        .Message("GoogleValidate", &Hub::GoogleValidate)
        .Message("OverseaPayAppleValidate", &Hub::OverseaPayAppleValidate)
        .Message("GamekeyinfoUpload", &Hub::GamekeyinfoUpload)
        .Message("Serverinfo", &Hub::Serverinfo);
}

// Only reads the slot and never makes a hub, so callers test for null; creation belongs to
// InitManager.
Engine::Ref<OrvaneMobileServicesManger> OrvaneMobileServicesManger::Instance() {
    return TheInstance();
}

// The first hub to wake wins. The events are members, so text delivered to a second hub does not
// reach subscribers who went through Instance.
void OrvaneMobileServicesManger::Awake() {
    if (!TheInstance()) {
        TheInstance() = Engine::Ref<OrvaneMobileServicesManger>(this);
    }
    // Keeps the hub across scene loads, so an answer that arrives after a scene change still finds
    // its subscribers. A hub placed under a parent is not marked here.
    if (!transform().Parent()) {
        Engine::DontDestroyOnLoad(&gameObject());
    }
}

// As in the other logging handlers, the name is written before the event is raised, so the console
// shows the arrival even if a subscriber throws. The text itself is not logged here.
void OrvaneMobileServicesManger::LoginStatus(const std::string& text) {
    Engine::Console::Log("LoginStatus");
    LoginStatusEvent.Raise(text);
}

void OrvaneMobileServicesManger::ChannelpayOrder(const std::string& text) {
    Engine::Console::Log("ChannelpayOrder");
    ChannelpayOrderResponsesEvent.Raise(text);
}

void OrvaneMobileServicesManger::ChannelpayGetAppVersion(const std::string& text) {
    Engine::Console::Log("ChannelpayGetAppVersion");
    ChannelpayGetAppVersionResponsesEvent.Raise(text);
}

void OrvaneMobileServicesManger::ConfigSync(const std::string& text) {
    Engine::Console::Log("ConfigSync");
    ConfigSyncResponsesEvent.Raise(text);
}

void OrvaneMobileServicesManger::DedeemConsume(const std::string& text) {
    Engine::Console::Log("DedeemConsume");
    DedeemConsumeResponsesEvent.Raise(text);
}

void OrvaneMobileServicesManger::UserLogin(const std::string& text) {
    Engine::Console::Log("UserLogin");
    UserLoginResponsesEvent.Raise(text);
}

void OrvaneMobileServicesManger::UserSync(const std::string& text) {
    Engine::Console::Log("userSync");
    UserSyncResponsesEvent.Raise(text);
}

void OrvaneMobileServicesManger::UserHeartbeat(const std::string& text) {
    Engine::Console::Log("UserHeartbeat");
    UserHeartbeatResponsesEvent.Raise(text);
}

// From the desktop facade this text also carries returnAppLink and orderid beside code and data.
void OrvaneMobileServicesManger::UserOrder(const std::string& text) {
    Engine::Console::Log("UserOrder");
    UserOrderResponsesEvent.Raise(text);
}

void OrvaneMobileServicesManger::UserResumepurchase(const std::string& text) {
    Engine::Console::Log("UserResumepurchase");
    UserResumepurchaseResponsesEvent.Raise(text);
}

void OrvaneMobileServicesManger::UserConsume(const std::string& text) {
    Engine::Console::Log("UserConsume");
    UserConsumeResponsesEvent.Raise(text);
}

void OrvaneMobileServicesManger::UserQueryOrder(const std::string& text) {
    Engine::Console::Log("UserQueryOrder");
    UserQueryOrderResponsesEvent.Raise(text);
}

void OrvaneMobileServicesManger::UserUploadScore(const std::string& text) {
    Engine::Console::Log("UserUploadScore");
    UserUploadScoreResponsesEvent.Raise(text);
}

void OrvaneMobileServicesManger::UserGetUserRank(const std::string& text) {
    Engine::Console::Log("UserGetUserRank");
    UserGetUserRankResponsesEvent.Raise(text);
}

// The desktop facade binds no operation to this handler; it is reached through its registered
// name.
void OrvaneMobileServicesManger::PurchaseCallBack(const std::string& text) {
    Engine::Console::Log("PurchaseCallBack");
    PurchaseCallBackEvent.Raise(text);
}

// From here on the handlers write nothing. On the desktop, Deliver has already logged the whole
// answer.
void OrvaneMobileServicesManger::GetActivitiesWithChannel(const std::string& text) {
    GetActivitiesWithChannelkEvent.Raise(text);
}

void OrvaneMobileServicesManger::GameAnoncementsWithChannel(const std::string& text) {
    GameAnoncementsWithChannelEvent.Raise(text);
}

void OrvaneMobileServicesManger::RedeemConsume(const std::string& text) {
    RedeemConsumeEvent.Raise(text);
}

void OrvaneMobileServicesManger::RedeemUserConsume(const std::string& text) {
    RedeemUserConsumeEvent.Raise(text);
}

void OrvaneMobileServicesManger::feedBackSubmitComplected(const std::string& text) {
    MfeedBackSubmitEvent.Raise(text);
}

// Shares PayValidateEvent with OverseaPayAppleValidate, so a subscriber cannot tell from the event
// which of the two messages arrived, only from the text.
void OrvaneMobileServicesManger::GoogleValidate(const std::string& text) {
    PayValidateEvent.Raise(text);
}

void OrvaneMobileServicesManger::OverseaPayAppleValidate(const std::string& text) {
    PayValidateEvent.Raise(text);
}

void OrvaneMobileServicesManger::GamekeyinfoUpload(const std::string& text) {
    GamekeyinfoUploadEvent.Raise(text);
}

// Not raised by the desktop facade, whose _Serverinfo does nothing.
void OrvaneMobileServicesManger::Serverinfo(const std::string& text) {
    ServerinfoEvent.Raise(text);
}

} // namespace Fenwix
