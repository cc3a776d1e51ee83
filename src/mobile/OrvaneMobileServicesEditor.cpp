/*
 * Runs each service operation against the backend client and feeds the outcome to the hub as JSON
 * text. An operation first calls Start, which asks for the hub once, and then gives
 * BrenmoorServices a callback bound to one hub method. When the client answers, the callback
 * builds the JSON, through AnswerText or by hand for orders and scores, and Deliver logs it and
 * calls that hub method. The started flag is the only state kept here; the hub is looked up anew
 * for each answer.
 */
#include "fenwix/mobile/OrvaneMobileServicesEditor.h"

#include "fenwix/mobile/BrenmoorServices.h"
#include "fenwix/mobile/OrvaneMobileServicesManger.h"

#include "fenwix/engine/Console.h"

#include <nlohmann/json.hpp>

namespace Fenwix {

namespace {

using Json = nlohmann::ordered_json;
using HubCallback = void (OrvaneMobileServicesManger::*)(const std::string&);

// Shared by Start, which sets the flag, and ResetForTests, which clears it.
bool& Started() {
    static bool started = false;
    return started;
}

// The desktop's class start-up: the hub exists before the first answer can come.
void Start() {
    // The flag records that start-up ran, not that a hub still exists: if the hub is destroyed
    // later, answers end in Deliver's warning and no new hub is made.
    if (!Started()) {
        Started() = true;
        OrvaneMobileServicesBase::InitManager();
    }
}

// Writes one line without indentation. Bytes that are not valid UTF-8 become the replacement
// character, where the default handler would throw inside the client's callback.
std::string Compact(const Json& json) {
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Logs before looking for the hub, so the answer can be read in the console even when nobody is
// there to take it.
void Deliver(HubCallback callback, const std::string& json) {
    Engine::Console::Log(json);
    auto hub = OrvaneMobileServicesManger::Instance();
    if (!hub) {
        Engine::Console::LogWarning("OrvaneMobileServices: no hub to take the answer");
        return;
    }
    ((*hub).*callback)(json);
}

// The callback captures only the method pointer, not the hub, so a hub that disappears between
// request and answer is noticed in Deliver.
BrenmoorServices::Callback To(HubCallback callback) {
    return [callback](int result, const std::string& text) {
        Deliver(callback, OrvaneMobileServicesEditor::AnswerText(result, text));
    };
}

// A result of 1 gives 200 and 2 gives 4000; another value, such as 7, passes through as 7.
int Code(int result) {
    return result == 1 ? 200 : result == 2 ? 4000 : result;
}

using Hub = OrvaneMobileServicesManger;

} // namespace

// The text goes in as a JSON string even when it is JSON itself: result 1 with {"a":1} gives
// {"code":200,"data":"{\"a\":1}"}, so a listener parses twice. The ordered type keeps code ahead
// of data.
std::string OrvaneMobileServicesEditor::AnswerText(int result, const std::string& text) {
    Json answer;
    answer["code"] = Code(result);
    answer["data"] = text;
    return Compact(answer);
}

// Clears the flag only. A hub that is still registered stays, and InitManager then returns without
// making another.
void OrvaneMobileServicesEditor::ResetForTests() {
    Started() = false;
}

void OrvaneMobileServicesEditor::_configSync(const std::string&, int) {
    Start();
    BrenmoorServices::ServerConfig(To(&Hub::ConfigSync));
}

void OrvaneMobileServicesEditor::_channelPayOrder(int channel, const std::string& goodsid) {
    Start();
    BrenmoorServices::_channelPayOrder(channel, goodsid, To(&Hub::ChannelpayOrder));
}

void OrvaneMobileServicesEditor::_channelPayGetAppVersion(int channel) {
    Start();
    BrenmoorServices::GameServerVersion(channel, To(&Hub::ChannelpayGetAppVersion));
}

void OrvaneMobileServicesEditor::_dedeemConsume(const std::string& redeemcode) {
    Start();
    BrenmoorServices::RedemptionCode(redeemcode, To(&Hub::DedeemConsume));
}

void OrvaneMobileServicesEditor::_userLogin(const std::string& id, int type, const std::string& name, const std::string& icon) {
    Start();
    BrenmoorServices::Login(id, type, name, icon, To(&Hub::UserLogin));
}

void OrvaneMobileServicesEditor::_userSync(const std::string& archive, int archiveVersion) {
    Start();
    BrenmoorServices::CommitArchive(archive, archiveVersion, To(&Hub::UserSync));
}

void OrvaneMobileServicesEditor::_userHeartbeat() {
    Start();
    BrenmoorServices::_userHeartbeat(To(&Hub::UserHeartbeat));
}

void OrvaneMobileServicesEditor::_userOrder(const std::string& goodsid, const std::string& activityid) {
    Start();
    // This client answer has four parts, so To does not fit; the code mapping and the delivery are
    // the same as elsewhere.
    BrenmoorServices::RequestOrder(goodsid, activityid,
        [](int result, const std::string& data, const std::string& link, const std::string& orderid) {
            Json answer;
            answer["code"] = Code(result);
            answer["data"] = data;
            answer["returnAppLink"] = link;
            answer["orderid"] = orderid;
            Deliver(&Hub::UserOrder, Compact(answer));
        });
}

void OrvaneMobileServicesEditor::_userResumepurchase() {
    Start();
    BrenmoorServices::ResumeOrder(To(&Hub::UserResumepurchase));
}

void OrvaneMobileServicesEditor::_userConsume(const std::string& goodsid, const std::string& orderId) {
    Start();
    BrenmoorServices::ConsumeOrder(goodsid, orderId, To(&Hub::UserConsume));
}

void OrvaneMobileServicesEditor::_userQueryOrder(const std::string& goodsid, const std::string& orderId) {
    Start();
    BrenmoorServices::_userQueryOrder(goodsid, orderId, To(&Hub::UserQueryOrder));
}

void OrvaneMobileServicesEditor::_userUploadScore(int score, const std::string& info, const std::string& rankingid) {
    Start();
    // The client takes the ranking id first. Here data is a JSON boolean, not a string: success
    // gives {"code":200,"data":true}.
    BrenmoorServices::UploadScore(rankingid, score, info, [](bool ok) {
        Json answer;
        answer["code"] = ok ? 200 : 4000;
        answer["data"] = ok;
        Deliver(&Hub::UserUploadScore, Compact(answer));
    });
}

void OrvaneMobileServicesEditor::_userGetUserRank(const std::string& rankingid) {
    Start();
    BrenmoorServices::_userGetUserRank(rankingid, To(&Hub::UserGetUserRank));
}

void OrvaneMobileServicesEditor::_getActivitiesWithChannel(const std::string& channel, const std::string& language) {
    Start();
    BrenmoorServices::ActivityBy(channel, language, To(&Hub::GetActivitiesWithChannel));
}

void OrvaneMobileServicesEditor::_getGameAnoncementsWithChannel(const std::string& channel, const std::string& version,
                                                                const std::string& language) {
    Start();
    BrenmoorServices::AnnouncementBy(channel, version, language, To(&Hub::GameAnoncementsWithChannel));
}

// Uses its own client call and hub method, so listeners for _dedeemConsume answers do not hear
// this one.
void OrvaneMobileServicesEditor::_redeemConsume(const std::string& redeemCode, const std::string& channel) {
    Start();
    BrenmoorServices::_redeemConsume(redeemCode, channel, To(&Hub::RedeemConsume));
}

void OrvaneMobileServicesEditor::_redeemUserConsume(const std::string& redeemCode, const std::string& channel,
                                                    const std::string&) {
    Start();
    BrenmoorServices::_redeemUserConsume(redeemCode, channel, To(&Hub::RedeemUserConsume));
}

void OrvaneMobileServicesEditor::_FeedBackSubmit(const std::string& msg, const std::string& connect, const std::string& docInfo) {
    Start();
    BrenmoorServices::Feedback(msg, connect, docInfo, "", "", "", To(&Hub::feedBackSubmitComplected));
}

} // namespace Fenwix
