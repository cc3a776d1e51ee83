/*
 * Runs login and payment between the platform SDK and a game server, and hands each outcome to a
 * callback as a code, an optional record and a message. Login gets a code from the SDK, posts it
 * with the launch query and keeps the returned token in static state; Pay sends that token,
 * receives the order's fields and gives them to the SDK's payment call. Init has to come first, as
 * it sets the server address, and Update has to keep running, as finished requests are handed on
 * there. The answer readers throw AnswerError, which the handlers turn into code -1.
 */
#include "fenwix/sdk/KWaiSdkManager.h"

#include "fenwix/base/JsonString.h"
#include "fenwix/core/Log.h"
#include "fenwix/engine/Console.h"
#include "fenwix/engine/Player.h"
#include "fenwix/engine/TypeRegistry.h"
#include "fenwix/sdk/MyJson.h"

#include <exception>
#include <stdexcept>
#include <utility>

namespace Fenwix {

ENGINE_REGISTER_TYPE(KWaiSdkManager, builder) { (void)builder; }

namespace {

// Appended straight to Url without a separator, so the base address must end in a slash.
constexpr const char* kLoginPath = "sdk-ksgame/user/login";
constexpr const char* kOrderPath = "sdk-ksgame/order/android/before-pay";
// Before Init the address would be the bare path, which curl would take for a host name to look
// up: nothing is sent then.
constexpr const char* kNoServer = "no game-server address: Init was not called";

// An answer the manager cannot read; its text reaches the callback with code -1.
class AnswerError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Writes {"name":value,...} compactly, members in the order they are added.
class BodyWriter {
public:
    // Calls chain: BodyWriter().Text("a", "x").Integer("n", 5).Done() gives {"a":"x","n":5}.
    BodyWriter& Text(std::string_view name, std::string_view value) {
        Name(name);
        Base::AppendJsonString(out_, value);
        return *this;
    }
    BodyWriter& Integer(std::string_view name, int32_t value) {
        Name(name);
        out_ += std::to_string(value);
        return *this;
    }
    // Moves the buffer out, so the writer is spent afterwards; with no member added the result is
    // {}.
    std::string Done() { return std::move(out_) + "}"; }

private:
    void Name(std::string_view name) {
        // The comma goes before each member but the first, so Done() has no trailing one to
        // remove.
        if (!first_) out_.push_back(',');
        first_ = false;
        Base::AppendJsonString(out_, name);
        out_.push_back(':');
    }
    std::string out_ = "{";
    bool first_ = true;
};

void ReplaceChar(std::string& text, char from, char to) {
    for (char& c : text) {
        if (c == from) c = to;
    }
}

// Log text with the login code and the tokens masked, whatever shape it has.
std::string Masked(std::string text, const std::vector<std::string>& secrets) {
    // Known values are masked first, then members by name. The second pass matters for a login
    // answer, whose tokens are new and so cannot be in `secrets` yet.
    return HttpPostRequest::MaskMembers(HttpPostRequest::MaskValues(std::move(text), secrets), {"cpToken", "tavToken"});
}

// Follows nested exceptions down to the root cause: rethrow_if_nested throws the inner one if
// there is one, and the catch recurses on it. When nothing is thrown, `e` is itself the innermost
// and its text is the result.
std::string Innermost(const std::exception& e) {
    try {
        std::rethrow_if_nested(e);
    } catch (const std::exception& inner) {
        return Innermost(inner);
    } catch (...) {
        return "unknown error";
    }
    return e.what();
}

// The answer's object, or AnswerError. The JSON tree's parse error carries the whole answer, so
// it is logged only masked, and the callback's text names the cause alone.
JsonNodePtr ParseAnswer(const char* what, const std::string& text, const std::vector<std::string>& secrets) {
    JsonNodePtr root;
    try {
        root = MyJson::Parse(text);
    } catch (const std::exception& e) {
        Log::Error(std::string(what) + ": " + Masked(e.what(), secrets));
        throw AnswerError(std::string(what) + ": the game server's answer is not JSON (" + Masked(Innermost(e), secrets) + ")");
    }
    // Valid JSON such as [1] or 5 is refused too. The readers look members up by key, and on
    // another kind of node that raises NotImplementedException, which the answer handlers do not
    // catch.
    if (!root || root->type() != jsontype::Object) {
        throw AnswerError(std::string(what) + ": the game server's answer is not a JSON object");
    }
    return root;
}

// `key` is what is looked up and `path` only words the error, as with "userId" and "data.userId".
// Testing first turns a missing member into AnswerError instead of the tree's
// KeyNotFoundException.
JsonNodePtr Member(const char* what, const JsonNodePtr& node, const std::string& path, std::string_view key) {
    if (!node->HaveDictItem(key)) {
        throw AnswerError(std::string(what) + ": the game server's answer lacks \"" + path + "\"");
    }
    return node->GetDictItem(key);
}

// The noreturn mark lets ReadInt and ReadBool end their catch branches without a return value.
[[noreturn]] void WrongKind(const char* what, const std::string& path, const char* kind) {
    throw AnswerError(std::string(what) + ": \"" + path + "\" of the game server's answer is not " + kind);
}

std::string ReadText(const char* what, const JsonNodePtr& node, const std::string& prefix, std::string_view key) {
    const std::string path = prefix + std::string(key);
    JsonNodePtr m = Member(what, node, path, key);
    // Nothing is converted: a number 12 where a text belongs is an error, while an empty text is
    // accepted.
    if (m->type() != jsontype::Value_String) WrongKind(what, path, "a text");
    // AsString gives a reference into the node; returning by value copies it before the handle `m`
    // is released.
    return m->AsString();
}

int32_t ReadInt(const char* what, const JsonNodePtr& node, const std::string& prefix, std::string_view key) {
    const std::string path = prefix + std::string(key);
    JsonNodePtr m = Member(what, node, path, key);
    // null shares the number kind, so it needs its own test. A boolean gets past this line and is
    // stopped by AsInt, which raises for it.
    if (m->type() != jsontype::Value_Number || m->IsNull()) WrongKind(what, path, "a number");
    try {
        // Fractions and large values are not errors: 3.9 reads as 3, and 3000000000 as 2147483647.
        return m->AsInt();
    } catch (const Exception&) { // true or false
        WrongKind(what, path, "a number");
    }
}

bool ReadBool(const char* what, const JsonNodePtr& node, const std::string& prefix, std::string_view key) {
    const std::string path = prefix + std::string(key);
    JsonNodePtr m = Member(what, node, path, key);
    if (m->type() != jsontype::Value_Number || m->IsNull()) WrongKind(what, path, "true or false");
    try {
        // Only true and false pass: AsBool raises for a plain number, so 1 is refused rather than
        // read as true.
        return m->AsBool();
    } catch (const Exception&) {
        WrongKind(what, path, "true or false");
    }
}

// Meant for members of the root, since the key alone serves as the path in error texts.
JsonNodePtr ReadObject(const char* what, const JsonNodePtr& node, std::string_view key) {
    JsonNodePtr m = Member(what, node, std::string(key), key);
    if (m->type() != jsontype::Object) WrongKind(what, std::string(key), "an object");
    return m;
}

// The launch parameters as the game server takes them: the "query" object written compactly,
// with single quotes where JSON has double ones.
std::string LaunchQueryText(const std::vector<std::string>& secrets) {
    std::string option = KS::GetLaunchOption();
    KS::Log("[Login] jumpUrlQueryParam is:" + option);
    // The parser needs double quotes, and the end of the function turns them back. For example,
    // {'query':{'a':'1'}} becomes {"query":{"a":"1"}} here, and the function returns {'a':'1'}.
    ReplaceChar(option, '\'', '"');
    JsonNodePtr root;
    try {
        root = MyJson::Parse(option);
    } catch (const std::exception& e) {
        Log::Error("Login: " + Masked(e.what(), secrets));
        // The cause goes in unmasked because Login, which catches this, masks the text before
        // logging it or passing it on.
        throw AnswerError("Login: the SDK's launch options are not JSON (" + Innermost(e) + ")");
    }
    // The order of the tests matters: HaveDictItem needs an object, and GetDictItem raises for a
    // missing key. A "query" that is a text or a number is refused as well.
    if (!root || root->type() != jsontype::Object || !root->HaveDictItem("query") ||
        root->GetDictItem("query")->type() != jsontype::Object) {
        throw AnswerError("Login: the SDK's launch options have no object \"query\"");
    }
    std::string query = root->GetDictItem("query")->ToString();
    Log::Info(Masked(query, secrets));
    // Outside the try above, so a parse error here is not reworded as AnswerError; Login's wider
    // catch takes it.
    query = MyJson::Parse(query)->ToString();
    Log::Info(Masked(query, secrets));
    ReplaceChar(query, '"', '\'');
    return query;
}

// Each login outcome in this file, from the SDK or the server, reaches the game through this one
// call.
void CallLogin(const OnLoginResult& callback, int32_t code, const std::optional<LoginInfo>& info, const std::string& message) {
    Engine::InvokeSafely([&] { callback(code, info, message); }, "KWaiSdkManager: the login callback");
}

void CallPay(const OnPayResult& callback, int32_t code, const std::optional<PayInfo>& info, const std::string& message) {
    Engine::InvokeSafely([&] { callback(code, info, message); }, "KWaiSdkManager: the pay callback");
}

// A failed request returns early with its own error text; otherwise the answer is read and the
// callback made once, at the end. `loginCode` is here only to be masked in the logs.
void HandleLoginAnswer(const Engine::WebRequestHandle& req, const OnLoginResult& callback, const std::string& loginCode) {
    if (!req->Error().empty()) {
        Log::Error("Login: " + req->Error());
        CallLogin(callback, -1, std::nullopt, req->Error());
        return;
    }
    const std::vector<std::string> secrets{loginCode};
    int32_t code = -1;
    std::string message;
    std::optional<LoginInfo> info;
    try {
        JsonNodePtr root = ParseAnswer("Login", req->Text(), secrets);
        Log::Info("Login:" + Masked(root->ToString(), secrets));
        // Code and message are required in each answer, but "data" only on success, so a refusal
        // may leave it out.
        code = ReadInt("Login", root, "", "code");
        message = ReadText("Login", root, "", "message");
        if (code == KWaiSdkManager::kSuccess) {
            JsonNodePtr data = ReadObject("Login", root, "data");
            // All members are read into locals before anything is stored, so a missing one throws
            // while tavToken still holds its earlier value.
            std::string bdOpenid = ReadText("Login", data, "data.", "bdOpenid");
            std::string bdUnionid = ReadText("Login", data, "data.", "bdUnionid");
            std::string cpToken = ReadText("Login", data, "data.", "cpToken");
            std::string userId = ReadText("Login", data, "data.", "userId");
            bool firstLogin = ReadBool("Login", data, "data.", "firstLogin");
            std::string token = ReadText("Login", data, "data.", "tavToken");
            // Stored before the callback, so a Pay from inside it is sent with this token.
            KWaiSdkManager::tavToken = std::move(token);
            info.emplace(std::move(bdOpenid), std::move(bdUnionid), std::move(cpToken), std::move(userId), firstLogin);
        }
    } catch (const AnswerError& e) {
        Log::Error(e.what());
        // The code may already say success when a member of "data" proves unreadable, so it is put
        // back to -1 and the caller never sees success without a record.
        code = -1;
        message = e.what();
        info.reset();
    }
    // A refusal by the server also ends here, with the server's own code and message, no record,
    // and the stored token unchanged.
    CallLogin(callback, code, info, message);
}

std::string PayResultJson(const std::optional<KS::KSPayResult>& result) {
    // The SDK may report a payment without a result record, so the log line has to cope with none.
    if (!result) return "null";
    return BodyWriter().Text("orderID", result->orderID).Text("thirdPartyTradeNo", result->thirdPartyTradeNo).Done();
}

// The callback is shared because both payment handlers below keep it after this function returns.
// `token` is the one the order was sent with, needed for masking.
void HandleOrderAnswer(const Engine::WebRequestHandle& req, const std::shared_ptr<OnPayResult>& callback,
                       const std::string& token) {
    if (!req->Error().empty()) {
        Log::Error("Pay: " + req->Error());
        CallPay(*callback, -1, std::nullopt, req->Error());
        return;
    }
    const std::vector<std::string> secrets{token};
    int32_t code = -1;
    std::string message;
    KS::KSPayParam param;
    std::optional<PayInfo> info;
    try {
        JsonNodePtr root = ParseAnswer("Pay", req->Text(), secrets);
        Log::Info("Pay:" + Masked(root->ToString(), secrets));
        code = ReadInt("Pay", root, "", "code");
        message = ReadText("Pay", root, "", "message");
        if (code == KWaiSdkManager::kSuccess) {
            JsonNodePtr data = ReadObject("Pay", root, "data");
            param.extension = ReadText("Pay", data, "data.", "extension");
            param.third_party_trade_no = ReadText("Pay", data, "data.", "third_party_trade_no");
            param.zone_id = ReadText("Pay", data, "data.", "zone_id");
            param.sign = ReadText("Pay", data, "data.", "sign");
            param.buy_quantity = ReadInt("Pay", data, "data.", "buy_quantity");
            param.currency_type = ReadText("Pay", data, "data.", "currency_type");
            param.os = ReadText("Pay", data, "data.", "os");
            // Copied rather than moved, since `param` must still be whole for RequestPayment.
            info.emplace(param.extension, param.third_party_trade_no);
        }
    } catch (const AnswerError& e) {
        Log::Error(e.what());
        // Returns at once, unlike the login handler, because the code after the try starts a
        // payment and an unreadable order must not get that far.
        CallPay(*callback, -1, std::nullopt, e.what());
        return;
    }
    // The server refused the order: its code and message go to the game, and the SDK is not asked
    // for a payment.
    if (code != KWaiSdkManager::kSuccess) {
        CallPay(*callback, code, std::nullopt, message);
        return;
    }
    // The game hears nothing until the SDK answers. The handlers capture copies because this
    // function's locals are gone by then.
    KS::RequestPayment(
        param,
        [callback, code, info, message](const std::optional<KS::KSPayResult>& result) {
            KS::Log("[支付] 结果: " + PayResultJson(result));
            if (result) KS::Log("[支付] 订单ID: " + result->orderID);
            // The game gets the server's code and message with the order's record; the SDK's own
            // result is only logged.
            CallPay(*callback, code, info, message);
        },
        [callback](int32_t sdkCode, const std::string& sdkMessage) {
            KS::Log("[支付] 失败: " + std::to_string(sdkCode) + " " + sdkMessage);
            // The SDK's code is passed on as it is, whereas a failed SDK login is reported as -1.
            CallPay(*callback, sdkCode, std::nullopt, sdkMessage);
        });
}

} // namespace

// Answers a null handle, besides logging, while no instance is set, so callers have to test the
// result.
Engine::Ref<KWaiSdkManager> KWaiSdkManager::instance() {
    if (!instance_) {
        Log::Error("请先挂载组件！");
        return nullptr;
    }
    return instance_;
}

void KWaiSdkManager::set_instance(Engine::Ref<KWaiSdkManager> value) { instance_ = std::move(value); }

// Copies the chosen address into Url, so a later call redirects new requests only; those already
// queued were built with the old one. The stored token is left as it was.
void KWaiSdkManager::Init(const std::string& appId, bool test) {
    tavAppId = appId;
    isTest = test;
    Url = test ? testUrl_ : releaseUrl_;
}

void KWaiSdkManager::AddPostRequest(std::shared_ptr<HttpPostRequest> postRequest) {
    // A null request is dropped here, so this route never puts an empty entry in the list.
    if (postRequest) postRequests.push_back(std::move(postRequest));
}

void KWaiSdkManager::Login(OnLoginResult onLoginResult) {
    // One shared copy serves both SDK handlers and the request's own handler, whichever comes to
    // run.
    auto callback = std::make_shared<OnLoginResult>(std::move(onLoginResult));
    KS::Login(
        [callback](const KS::KSLoginResult& result) {
            const std::string& loginCode = result.code;
            KS::Log(std::string("[Login] code is:") + HttpPostRequest::kMask);
            std::string body;
            try {
                // Thrown inside the try so that it takes the same masked, logged path to the
                // callback as other failures. The SDK login has already succeeded by now.
                if (Url.empty()) throw AnswerError(std::string("Login: ") + kNoServer);
                // Read before the request is built: if the launch options are unusable, nothing is
                // posted and the login fails.
                const std::string query = LaunchQueryText({loginCode});
                body = BodyWriter()
                           .Text("code", loginCode)
                           .Text("jumpUrlQueryParam", query)
                           .Text("tavAppId", tavAppId)
                           .Text("platform", Engine::Application::Platform())
                           .Text("system", Engine::Application::OperatingSystem())
                           .Done();
                // This only queues the request; the handler runs from Update once the answer is
                // there. It captures its own copy of the code, as `result` is a reference passed
                // in for this call. The argument after the handler is where Pay puts its token,
                // and a login has none yet.
                AddPostRequest(std::make_shared<HttpPostRequest>(
                    Url + kLoginPath, body,
                    [callback, loginCode](const Engine::WebRequestHandle& req) { HandleLoginAnswer(req, *callback, loginCode); },
                    std::string(), std::vector<std::string>{loginCode}));
            } catch (const std::exception& e) {
                const std::string text = Masked(e.what(), {loginCode});
                Log::Error(text);
                CallLogin(*callback, -1, std::nullopt, text);
            }
        },
        [callback](int32_t code, const std::string& message) {
            KS::Log("[Login] failed: " + std::to_string(code) + ":" + message);
            // The SDK's code goes to the log only; the game sees -1 and the message.
            CallLogin(*callback, -1, std::nullopt, message);
        });
}

void KWaiSdkManager::Pay(const std::string& pay_item, int32_t payMoney, const std::string& serverId,
                         const std::string& serverName, const std::string& roleId, const std::string& cpParam,
                         const std::string& ip, OnPayResult onPayResult) {
    // Needs an earlier successful login: without its token the call ends with a log line, and
    // onPayResult is not called.
    if (tavToken.empty()) {
        Log::Error("请先登录sdk");
        return;
    }
    const std::string body = BodyWriter()
                                 .Text("pay_item", pay_item)
                                 .Integer("payMoney", payMoney)
                                 .Text("serverId", serverId)
                                 .Text("serverName", serverName)
                                 .Text("roleId", roleId)
                                 .Text("cpParam", cpParam)
                                 .Text("ip", ip)
                                 .Done();
    auto callback = std::make_shared<OnPayResult>(std::move(onPayResult));
    // A copy, so the request and its masking keep the token it was sent with even if another login
    // replaces tavToken meanwhile.
    const std::string token = tavToken;
    if (Url.empty()) {
        const std::string text = std::string("Pay: ") + kNoServer;
        Log::Error(text);
        CallPay(*callback, -1, std::nullopt, text);
        return;
    }
    try {
        AddPostRequest(std::make_shared<HttpPostRequest>(
            Url + kOrderPath, body,
            [callback, token](const Engine::WebRequestHandle& req) { HandleOrderAnswer(req, callback, token); }, token,
            std::vector<std::string>{token}));
    } catch (const std::exception& e) {
        // Also a token the server sent with a line break, which cannot go into a header.
        const std::string text = Masked(std::string("Pay: ") + e.what(), {token});
        Log::Error(text);
        CallPay(*callback, -1, std::nullopt, text);
    }
}

// Both handlers must be set, since they are called without a test. They are moved into the SDK's
// handlers and run directly, not through the wrapper used for login and pay.
void KWaiSdkManager::AddShortcut(std::function<void(const KS::KSAddShortcutResult&)> onSuccess, KS::ErrorCallback onError) {
    KS::AddShortcut(
        [onSuccess = std::move(onSuccess)](const KS::KSAddShortcutResult& result) {
            Log::Warn("[设为桌面] 成功");
            onSuccess(result);
        },
        [onError = std::move(onError)](int32_t code, const std::string& message) {
            Log::Warn("[设为桌面] 失败:" + std::to_string(code) + " " + message);
            onError(code, message);
        });
}

// The same terms as AddShortcut: both handlers set, both called directly.
void KWaiSdkManager::AddCommonUse(std::function<void(const KS::KSAddCommonUseResult&)> onSuccess, KS::ErrorCallback onError) {
    KS::addCommonUse(
        [onSuccess = std::move(onSuccess)](const KS::KSAddCommonUseResult& result) {
            Log::Warn("[设为常用] 成功");
            onSuccess(result);
        },
        [onError = std::move(onError)](int32_t code, const std::string& message) {
            Log::Warn("[设为常用] 失败:" + std::to_string(code) + " " + message);
            onError(code, message);
        });
}

void KWaiSdkManager::Update() {
    // Re-reads the length at each step: a handler may add requests (a Pay from a login's
    // callback), which then wait for their own answer.
    for (size_t i = 0; i < postRequests.size();) {
        // The index advances only past an unfinished request.
        if (postRequests[i] && !postRequests[i]->IsDone()) {
            ++i;
            continue;
        }
        // An empty entry (the list is public) has nothing to hand on and would never finish.
        std::shared_ptr<HttpPostRequest> done = std::move(postRequests[i]);
        // Taken out before its handler runs, because the handler may add requests and so
        // reallocate the list; `done` keeps the request alive meanwhile. The index stays put as
        // the next entry slides into this slot: with A done and B waiting, B is then at 0 and is
        // looked at next.
        postRequests.erase(postRequests.begin() + static_cast<std::ptrdiff_t>(i));
        if (done) Engine::InvokeSafely([&done] { done->OnComplete(); }, "KWaiSdkManager: a game-server answer");
    }
}

// Takes effect at the next Init, which is what copies one of the two into Url.
void KWaiSdkManager::SetServerAddresses(std::string testUrl, std::string releaseUrl) {
    testUrl_ = std::move(testUrl);
    releaseUrl_ = std::move(releaseUrl);
}

void KWaiSdkManager::ResetForTests() {
    instance_ = nullptr;
    Url.clear();
    tavAppId.clear();
    isTest = false;
    tavToken.clear();
    // Waiting requests are dropped without OnComplete, so their callbacks are not run from here.
    postRequests.clear();
    // The defaults return but Url stays empty, so Init is needed again before anything can be
    // sent.
    testUrl_ = kDefaultTestUrl;
    releaseUrl_ = kDefaultReleaseUrl;
    HttpPostRequest::SetTimeout(HttpPostRequest::kDefaultTimeout);
}

} // namespace Fenwix
