/*
 * Talks to the game's web service: each request method builds a JSON body, which PostJson signs
 * and posts from a coroutine on one kept client object. CheckError turns the response into success
 * or a message, and the caller's callback gets result 1 with the answer or 2 with the message.
 * Configuration, client, login and archive version live in one shared ClientState. Set the
 * configuration before the first request, because that request starts the client, and call Login
 * before the requests built on LoginBase, which send the user id and token it stored.
 */
#include "fenwix/mobile/BrenmoorServices.h"

#include "fenwix/mobile/OrvaneMobileContent.h"
#include "fenwix/mobile/ServicesCrypto.h"

#include "fenwix/engine/Console.h"
#include "fenwix/engine/TypeRegistry.h"
#include "fenwix/engine/WebRequest.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <random>
#include <utility>

namespace Fenwix {

namespace {

using Json = nlohmann::ordered_json;
namespace Crypto = ServicesCrypto;

// Everything the static methods share. Once started is true the start is not tried again, even if
// it failed or the client object is gone; ResetForTests is what clears it.
struct ClientState {
    BrenmoorServices::Configuration config;
    bool started = false;
    Engine::Ref<BrenmoorServices> instance;
    std::string tokenid;
    std::string userid;
    std::int32_t archiveVersion = 0;
};

// Built on first use, so a call made while other statics are still being set up finds it ready.
// The reference lets callers change the one state in place.
ClientState& State() {
    static ClientState state;
    return state;
}

// Decimal text of a number from 0 to 99,999,999 without leading zeros: 42 gives "42", not
// "00000042". The generator is seeded once and then keeps advancing, so calls close together do
// not restart the sequence.
std::string Nonce() {
    static std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, 99'999'999);
    return std::to_string(pick(generator));
}

// Whole seconds since the Unix epoch, taken from the device's clock, so a wrongly set device sends
// a wrong time.
std::int32_t Timestamp() {
    using namespace std::chrono;
    return static_cast<std::int32_t>(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

// The game's id once the client started: the first body is built before it is posted, and
// starting is what reads the id from the settings.
const std::string& GameId() {
    (void)BrenmoorServices::instance();
    // Read after the start above, which may just have filled it in. If the start failed this can
    // still be empty, and PostJson then sends nothing.
    return State().config.gameId;
}

// nonce, timestamp and gameid close every body that does not start with the login.
void AddCommon(Json& body) {
    // Call this after adding the request's own fields: Json keeps members in the order they were
    // added.
    body["nonce"] = Nonce();
    body["timestamp"] = Timestamp();
    body["gameid"] = GameId();
}

// The start of a body for a logged-in user; callers add their own fields after it. Before a
// successful Login both userid and token are empty.
Json LoginBase() {
    Json body;
    body["userid"] = State().userid;
    body["token"] = State().tokenid;
    body["gameid"] = GameId();
    body["nonce"] = Nonce();
    body["timestamp"] = Timestamp();
    return body;
}

// A member as text the way the answers are read: texts as they are, the rest as JSON.
std::string MemberText(const Json& object, const char* name) {
    // Missing members, nulls and answers that are not an object all read as empty text. The text
    // "7" and the number 7 both give 7, and a nested object gives its JSON.
    if (!object.is_object()) return {};
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) return {};
    return it->is_string() ? it->get<std::string>() : it->dump();
}

// A failed decryption hands back the input unchanged instead of an error. Callers that need JSON
// must therefore check what they parse from the result.
std::string Decrypt(const std::string& data, const std::string& key) {
    try {
        return Crypto::DecryptData(data, key, State().config.iv);
    } catch (const std::exception& e) {
        Engine::Console::LogError(std::string("DES解密字符串错误 : ") + e.what());
        return data;
    }
}

// For answers to requests that need no login. Parsing is told not to throw, so a malformed
// response gives a discarded value, which MemberText reads as empty.
std::string DecryptWithGameKey(const std::string& response) {
    return Decrypt(MemberText(Json::parse(response, nullptr, false), "data"), Crypto::GameCipherKey(State().config.gameKey));
}

// The token is the one held when the answer is handled, not a copy taken when the request was
// sent.
std::string DecryptWithToken(const std::string& response) {
    return Decrypt(MemberText(Json::parse(response, nullptr, false), "data"),
                   Crypto::TokenCipherKey(State().tokenid, State().config.gameKey));
}

// The body as the log shows it: the login token's value left out.
std::string LoggedBody(const Json& body) {
    // Only a member called "token" at the top level is masked. An empty one is printed as it is,
    // so the log still shows that nobody was logged in. The replace handler swaps invalid UTF-8
    // for a substitute character; the default handler would throw from a log line.
    auto token = body.find("token");
    if (token == body.end() || !token->is_string() || token->get<std::string>().empty()) {
        return body.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    // Masks a copy, leaving the caller's body as it was.
    Json shown = body;
    shown["token"] = "***";
    return shown.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The parameters are taken by value because the coroutine outlives the call that starts it;
// references to PostJson's locals would dangle after the first suspension.
Engine::Routine HttpPost(std::string url, std::string body, BrenmoorServices::Callback callback, int timeout) {
    auto request = Engine::WebRequest::Post(std::move(url), std::move(body), "application/json;charset=utf-8");
    // PostJson passes 0, which leaves the request's own time limit alone.
    if (timeout >= 1) {
        request->SetTimeout(timeout);
    }
    request->Send();
    // Suspends here until the request is done; the lines below need its result.
    co_yield request;
    const std::string message = BrenmoorServices::CheckError(*request);
    // The request goes with this routine's frame, whatever the callback does.
    if (message.empty()) {
        // Copied out first, since the request is released before the callback runs.
        const std::string text = request->Text();
        request.reset();
        // Called without testing for empty: the callbacks handed to PostJson are lambdas that test
        // the caller's own callback themselves.
        callback(1, text);
    } else {
        request.reset();
        callback(2, message);
    }
}

// Signs the body and posts it on the client's object; false when there is no client.
bool PostJson(const char* path, Json body, BrenmoorServices::Callback callback) {
    // Without a client nothing is posted and the callback does not run; the log line and the false
    // result are the only signs.
    auto client = BrenmoorServices::instance();
    if (!client) {
        Engine::Console::LogError(std::string("BrenmoorServices: no client runs, ") + path + " is not sent");
        return false;
    }
    // Sign only when the body is complete. The key is read after instance(), because starting the
    // client may be what fills it in.
    std::string text = Crypto::SignAndWrite(body, State().config.gameKey);
    Engine::Console::Log(std::string("PostJson:Url=") + path + ",data=" + LoggedBody(body));
    // The address and the path are joined with nothing between them, so the separating slash has
    // to be in one of the two.
    client->StartCoroutine(HttpPost(State().config.apiUrl + path, std::move(text), std::move(callback), 0),
                           std::string("BrenmoorServices ") + path);
    return true;
}

// A request whose success answer is a function of the response text.
void Post(const char* path, Json body, BrenmoorServices::Callback callback,
          std::function<std::string(const std::string&)> onSuccess = {}) {
    // A failure passes its message straight through; onSuccess sees only successful responses.
    // Without an onSuccess the caller gets the whole response text.
    PostJson(path, std::move(body),
             [callback = std::move(callback), onSuccess = std::move(onSuccess)](int result, const std::string& text) {
                 if (result != 1) {
                     if (callback) callback(result, text);
                     return;
                 }
                 // Runs even when there is no callback, so an onSuccess that logs, as in
                 // GameServerVersion, still does so.
                 const std::string answer = onSuccess ? onSuccess(text) : text;
                 if (callback) callback(1, answer);
             });
}

// An empty text means success, and CheckError relies on that, so every failing code needs a
// non-empty one. 2100 gives "", 4003 gives the text for a wrong signature, and an unlisted 5000
// gives "其他" ("other").
const char* CodeMessage(long long code) {
    switch (code) {
    case 200:
    case 2000:
    case 2100:
    case 2200: return "";
    case 4001: return "错误的随机数";
    case 4002: return "错误的时间";
    case 4003: return "错误的签名";
    case 4004: return "错误的游戏";
    case 4005: return "错误的授权";
    case 4006: return "错误的订单";
    case 4007: return "错误的标识";
    case 4008: return "用户登录异常";
    case 4009: return "服务器维护中";
    default: return "其他";
    }
}

} // namespace

// No fields for scene files: the client's data is in ClientState and comes from SetConfiguration
// and the settings resource.
ENGINE_REGISTER_TYPE(BrenmoorServices, builder) {
    (void)builder;
}

// Replaces the whole configuration. The missing id and key are filled in only at the first start,
// so a configuration set after that must name both itself.
void BrenmoorServices::SetConfiguration(Configuration configuration) {
    State().config = std::move(configuration);
}

// Decryption does not read this value directly; it uses the iv held in the configuration.
std::string BrenmoorServices::DefaultIv() {
    return Crypto::IvFromHex(Crypto::kDefaultIvHex);
}

Engine::Ref<BrenmoorServices> BrenmoorServices::instance() {
    ClientState& state = State();
    if (!state.started) {
        // Set before the work, so a start that fails below is not repeated and later calls return
        // null without logging again.
        state.started = true;
        auto& c = state.config;
        // The game's id and secret are the build's settings resource's, as the SDK's are; a
        // configuration that names them (a build without the resource, the tool) wins.
        if (c.gameId.empty()) c.gameId = OrvaneMobileContent::GameId();
        if (c.gameKey.empty()) c.gameKey = OrvaneMobileContent::GameSecret();
        // urlRoot is not required here because only GetLeaderboardLink uses it.
        if (c.apiUrl.empty() || c.gameId.empty() || c.gameKey.empty()) {
            Engine::Console::LogError("没有配置BrenmoorService配置");
            return nullptr;
        }
        Engine::Console::Log("BrenmoorService: " + c.apiUrl + "=" + c.gameId);
        auto object = Engine::GameObject::Create("BrenmoorServices");
        state.instance = object->AddComponent<BrenmoorServices>();
        Engine::DontDestroyOnLoad(object);
    }
    return state.instance;
}

// A reference into the shared state: empty before Login and changed by the next one. Copy it to
// keep a value.
const std::string& BrenmoorServices::tokenid() {
    return State().tokenid;
}

const std::string& BrenmoorServices::userid() {
    return State().userid;
}

// Stays 0 until a CommitArchive answer brings a whole-number version.
std::int32_t BrenmoorServices::GameServerArchiveversion() {
    return State().archiveVersion;
}

// An empty return means the request worked. The code serves the log line alone: -1 for a failed
// transfer, 0 for an answer without a readable code, otherwise the server's own.
std::string BrenmoorServices::CheckError(const Engine::WebRequest& request) {
    long long code = -1;
    std::string message;
    if (request.GetResult() != Engine::WebRequest::Result::Success) {
        message = request.Error().empty() ? std::string("其他") : request.Error();
    } else {
        const std::string text = request.Text();
        // A transfer that succeeds with an empty body still counts as a failure, as nothing
        // confirms the request.
        if (text.empty()) {
            code = 0;
            message = "其他";
        } else {
            const Json answer = Json::parse(text, nullptr, false);
            auto it = answer.is_object() ? answer.find("code") : answer.end();
            // The code must be a JSON integer: {"code":200} succeeds, while {"code":"200"} falls
            // to the else branch and fails.
            if (answer.is_object() && it != answer.end() && it->is_number_integer()) {
                code = it->get<long long>();
                message = CodeMessage(code);
            } else {
                // Not JSON, or no whole-number code: nothing says it worked.
                code = 0;
                message = "其他";
            }
        }
    }
    if (!message.empty()) {
        Engine::Console::LogError("CheckErrcode : code = " + std::to_string(code) + ", Msg = " + message);
    }
    return message;
}

// appVer goes out as text and lastVer as a number. The answer is opened with the game key, so no
// login is needed.
void BrenmoorServices::ServerConfig(Callback callback) {
    Json body;
    body["appVer"] = "0";
    body["lastVer"] = 0;
    AddCommon(body);
    Post(ConfigSync, std::move(body), std::move(callback), DecryptWithGameKey);
}

// Sends the code without a channel and to a different path than _redeemConsume; the bodies are
// otherwise alike.
void BrenmoorServices::RedemptionCode(std::string code, Callback callback) {
    Json body;
    body["redeemcode"] = std::move(code);
    AddCommon(body);
    Post(DedeemConsume, std::move(body), std::move(callback), DecryptWithGameKey);
}

void BrenmoorServices::_redeemConsume(std::string code, std::string channel, Callback callback) {
    Json body;
    body["redeemcode"] = std::move(code);
    body["channel"] = std::move(channel);
    AddCommon(body);
    Post(RedeemConsume, std::move(body), std::move(callback), DecryptWithGameKey);
}

void BrenmoorServices::_redeemUserConsume(std::string code, std::string channel, Callback callback) {
    Json body;
    body["redeemcode"] = std::move(code);
    body["channel"] = std::move(channel);
    // The stored user id travels as "clientid", without the token. It is empty before Login.
    body["clientid"] = State().userid;
    AddCommon(body);
    Post(RedeemUserConsume, std::move(body), std::move(callback), DecryptWithGameKey);
}

// The channel is a number here, while the redeem, activity and announcement requests send it as
// text.
void BrenmoorServices::GameServerVersion(int channel, Callback callback) {
    Json body;
    body["channel"] = channel;
    AddCommon(body);
    Post(ChannelpayGetAppVersion, std::move(body), std::move(callback), [](const std::string& response) {
        std::string plain = DecryptWithGameKey(response);
        Engine::Console::Log("GameServerVersion:" + plain);
        return plain;
    });
}

void BrenmoorServices::ActivityBy(std::string channel, std::string language, Callback callback) {
    Json body;
    body["channel"] = std::move(channel);
    body["language"] = std::move(language);
    AddCommon(body);
    Post(getActivitiesWithChannel, std::move(body), std::move(callback), DecryptWithGameKey);
}

void BrenmoorServices::AnnouncementBy(std::string channel, std::string version, std::string language, Callback callback) {
    Json body;
    body["channel"] = std::move(channel);
    body["version"] = std::move(version);
    body["language"] = std::move(language);
    AddCommon(body);
    Post(gameAnoncementsWithChannel, std::move(body), std::move(callback), DecryptWithGameKey);
}

// The id given here is sent as "markid". The user id for later requests comes from the answer
// instead.
void BrenmoorServices::Login(std::string id, int type, std::string name, std::string icon, Callback callback) {
    Json body;
    body["markid"] = std::move(id);
    body["type"] = type;
    body["name"] = std::move(name);
    body["icon"] = std::move(icon);
    AddCommon(body);
    PostJson(UserLogin, std::move(body), [callback = std::move(callback)](int result, const std::string& text) {
        if (result != 1) {
            if (callback) callback(result, text);
            return;
        }
        const Json answer = Json::parse(text, nullptr, false);
        // contains comes first because reading an absent key of a const object is undefined. The
        // pointer refers into answer and is good only while that lives.
        const Json* data = answer.is_object() && answer.contains("data") ? &answer["data"] : nullptr;
        if (!data || !data->is_object()) {
            // Without a token no later request could be made: a failure, not an empty login.
            Engine::Console::LogError("BrenmoorServices.Login: the answer has no login data");
            if (callback) callback(2, "其他");
            return;
        }
        // Both are stored before the callback runs, so it may make logged-in requests at once. A
        // numeric userid 1001 is kept as the text "1001".
        State().tokenid = MemberText(*data, "tokenid");
        State().userid = MemberText(*data, "userid");
        if (callback) callback(1, State().userid);
    });
}

void BrenmoorServices::CommitArchive(std::string archiveStr, int archiveVersion, Callback callback) {
    Json body = LoginBase();
    body["archive"] = std::move(archiveStr);
    body["archiveVersion"] = archiveVersion;
    Engine::Console::Log("CommitArchive_version = " + std::to_string(archiveVersion));
    PostJson(UserSync, std::move(body), [callback = std::move(callback)](int result, const std::string& text) {
        if (result != 1) {
            if (callback) callback(result, text);
            return;
        }
        // If decryption failed the text is still the raw data, and the object test below turns
        // that into a failure.
        const Json archive = Json::parse(DecryptWithToken(text), nullptr, false);
        if (!archive.is_object()) {
            Engine::Console::LogError("BrenmoorServices.CommitArchive: the answer's data is not an archive");
            if (callback) callback(2, "其他");
            return;
        }
        auto version = archive.find("Archiveversion");
        // A missing or non-integer version sets 0 instead of keeping the earlier one. It is stored
        // before the callback, which can already read it through GameServerArchiveversion.
        State().archiveVersion =
            version != archive.end() && version->is_number_integer() ? version->get<std::int32_t>() : 0;
        if (callback) callback(1, MemberText(archive, "Archive"));
    });
}

// The three texts come from the top level of the answer without decryption, and a missing one
// reads empty. On failure all three carry the same message.
void BrenmoorServices::RequestOrder(std::string goodsid, std::string activityid, OrderCallback callback) {
    Json body = LoginBase();
    body["goodsid"] = std::move(goodsid);
    body["activityid"] = std::move(activityid);
    PostJson(UserOrder, std::move(body), [callback = std::move(callback)](int result, const std::string& text) {
        if (!callback) return;
        if (result != 1) {
            callback(2, text, text, text);
            return;
        }
        const Json answer = Json::parse(text, nullptr, false);
        callback(1, MemberText(answer, "data"), MemberText(answer, "returnAppLink"), MemberText(answer, "orderid"));
    });
}

// The callback gets the whole response text, neither decrypted nor taken apart.
void BrenmoorServices::_channelPayOrder(int channel, std::string goodsid, Callback callback) {
    Json body = LoginBase();
    body["channel"] = channel;
    body["goodsid"] = std::move(goodsid);
    Post(ChannelpayOrder, std::move(body), std::move(callback));
}

void BrenmoorServices::_userQueryOrder(std::string goodsid, std::string orderId, Callback callback) {
    Json body = LoginBase();
    body["goodsid"] = std::move(goodsid);
    body["orderid"] = std::move(orderId);
    Post(UserQueryOrder, std::move(body), std::move(callback));
}

void BrenmoorServices::_userHeartbeat(Callback callback) {
    Post(UserHeartbeat, LoginBase(), std::move(callback));
}

void BrenmoorServices::ConsumeOrder(std::string goodsid, std::string orderid, Callback callback) {
    Json body = LoginBase();
    body["goodsid"] = std::move(goodsid);
    // Copied, not moved, because the answer handler below captures the order id too.
    body["orderid"] = orderid;
    PostJson(UserConsume, std::move(body),
             [callback = std::move(callback), orderid](int result, const std::string& text) {
                 if (result != 1) {
                     if (callback) callback(result, text);
                     return;
                 }
                 const std::string plain = DecryptWithToken(text);
                 const Json order = Json::parse(plain, nullptr, false);
                 auto status = order.is_object() ? order.find("Orderstatus") : order.end();
                 long long value = 0;
                 if (order.is_object() && status != order.end()) {
                     // The status may come as a number or as text: 2 and "2" both give 2, while
                     // text without a leading number makes stoll throw and gives 0.
                     if (status->is_number_integer()) {
                         value = status->get<long long>();
                     } else if (status->is_string()) {
                         try {
                             value = std::stoll(status->get<std::string>());
                         } catch (const std::exception&) {
                             value = 0;
                         }
                     }
                 }
                 Engine::Console::Log("订单状态数据:" + plain + "," + std::to_string(value));
                 if (!callback) return;
                 // Only status 2 counts as consumed and returns the order id. With status 1 the
                 // callback gets result 2 and a message ending in "=1", although the request
                 // itself succeeded.
                 if (value == 2) {
                     callback(1, orderid);
                 } else {
                     callback(2, "错误:订单状态=" + std::to_string(value));
                 }
             });
}

// The decrypted purchases are logged inside onSuccess, so they appear in the log even without a
// callback.
void BrenmoorServices::ResumeOrder(Callback callback) {
    Post(UserResumepurchase, LoginBase(), std::move(callback), [](const std::string& response) {
        std::string plain = DecryptWithToken(response);
        Engine::Console::Log("Resumepurchase data : " + plain);
        return plain;
    });
}

// Built with AddCommon, so it works without a login. Some fields change name on the way: savedata
// is sent as "documentinfo" and deviceid as "device".
void BrenmoorServices::Feedback(std::string imsg, std::string contact, std::string savedata, std::string appVer,
                                std::string deviceid, std::string countrycode, Callback callback) {
    Json body;
    body["msg"] = std::move(imsg);
    body["contact"] = std::move(contact);
    body["documentinfo"] = std::move(savedata);
    body["appVer"] = std::move(appVer);
    body["device"] = std::move(deviceid);
    body["countryCode"] = std::move(countrycode);
    AddCommon(body);
    Post(feedback, std::move(body), std::move(callback));
}

void BrenmoorServices::UploadScore(std::string rankingid, int score, std::string info, YesNoCallback callback) {
    Json body = LoginBase();
    body["rankingid"] = std::move(rankingid);
    body["score"] = score;
    body["info"] = std::move(info);
    // The caller learns only yes or no; the failure message is left to the log line of CheckError.
    PostJson(UserUploadScore, std::move(body), [callback = std::move(callback)](int result, const std::string&) {
        if (callback) callback(result == 1);
    });
}

void BrenmoorServices::_userGetUserRank(std::string rankingid, Callback callback) {
    Json body = LoginBase();
    body["rankingid"] = std::move(rankingid);
    Post(UserGetUserRank, std::move(body), std::move(callback));
}

// Reads the state directly and does not start the client. Game 7, user 9 and rank 3 give urlRoot
// followed by "/ranking/index?gameid=7&userid=9&rankid=3", so urlRoot should not end in a slash.
std::string BrenmoorServices::GetLeaderboardLink(const std::string& rankId) {
    const ClientState& state = State();
    // The settings' id when the client has not started yet (the link needs no client).
    const std::string gameId = state.config.gameId.empty() ? OrvaneMobileContent::GameId() : state.config.gameId;
    return state.config.urlRoot + "/ranking/index?gameid=" + gameId + "&userid=" + state.userid +
           "&rankid=" + rankId;
}

void BrenmoorServices::ResetForTests() {
    ClientState& state = State();
    // The object is destroyed first, because clearing the state drops the reference to it. The
    // configuration and login go too, so set a configuration again before the next start.
    if (state.instance) {
        Engine::Destroy(&state.instance->gameObject());
    }
    state = ClientState{};
}

} // namespace Fenwix
