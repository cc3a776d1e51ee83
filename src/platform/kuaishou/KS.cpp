/*
 * Answers the SDK's calls from a scripted state in memory. A call takes the next outcome from its
 * own queue and hands Answer a closure that will run one of the two callbacks; Answer counts it as
 * pending, and PostAfter passes it through the player's main loop until the delay is used up.
 * Everything shares the one State behind S(), without locks. The environment's script is read on
 * first need, by Next, Answer or GetLaunchOption, so scripted values must be used after that read.
 */
#include "fenwix/platform/kuaishou/KS.h"

#include "fenwix/base/File.h"
#include "fenwix/engine/Console.h"
#include "fenwix/engine/Player.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <deque>
#include <memory>
#include <random>
#include <stdexcept>
#include <utility>

namespace KS {

namespace {

// The SDK's log is kept for a look at the end of a run; a long session must not grow it forever.
constexpr size_t kMaxLogLines = 2000;

// Each kind of call has its own outcome queue, so a scripted payment failure cannot be used up by
// a login. The default values here are also what Reset returns to.
struct State {
    std::deque<StandIn::Outcome> login, payment, shortcut, commonUse;
    std::string loginCode;
    std::string launchOption = R"({"query":{}})";
    int delayFrames = 1;
    bool paymentResultGiven = true;
    std::deque<std::string> log;
    std::vector<KSPayParam> payments;
    int loginCalls = 0;
    int pending = 0;
    long long orders = 0;
    // Answers posted before a Reset belong to the old script and are dropped.
    std::uint64_t generation = 0;
    bool scriptRead = false;
};

State& S() {
    static State state;
    return state;
}

void ReadScriptFromEnvironment() {
    State& s = S();
    if (s.scriptRead) return;
    // Set before the attempt, so a missing or broken script is reported once and not again at
    // every call. Reset clears the flag.
    s.scriptRead = true;
    const char* path = std::getenv("FENWIX_KS_SCRIPT");
    if (!path || !*path) return;
    std::string why;
    auto text = Base::ReadWholeText(path, &why);
    if (!text) {
        Engine::Console::LogError("[KS] cannot read FENWIX_KS_SCRIPT: " + why);
        return;
    }
    try {
        StandIn::Configure(*text);
    } catch (const std::exception& e) {
        // Configure throws on a bad script; caught here, it becomes a log line and does not escape
        // from the game's SDK call.
        Engine::Console::LogError(std::string("[KS] FENWIX_KS_SCRIPT: ") + e.what());
    }
}

// An empty queue means success, so only other outcomes need scripting. With one failure queued,
// the first call fails and the second succeeds.
StandIn::Outcome Next(std::deque<StandIn::Outcome>& queue) {
    ReadScriptFromEnvironment();
    if (queue.empty()) return StandIn::Outcome::Success();
    StandIn::Outcome o = std::move(queue.front());
    queue.pop_front();
    return o;
}

// Counts the delay by posting itself again: a delay of 3 goes through the main loop with 3, 2 and
// 1 and runs the answer on the last pass. Each pass compares the generation first, so a Reset in
// between ends the chain.
void PostAfter(int frames, std::uint64_t generation, std::function<void()> answer) {
    Engine::Player* player = Engine::Player::Current();
    if (frames <= 1) {
        player->RunOnMainThread([generation, answer = std::move(answer)] {
            State& s = S();
            if (s.generation != generation) return;
            // Taken off before the callback runs, so a callback that asks PendingAnswers does not
            // count itself. An answer dropped by a Reset skips this, because Reset has already set
            // the count to 0.
            --s.pending;
            answer();
        });
        return;
    }
    player->RunOnMainThread([frames, generation, answer = std::move(answer)]() mutable {
        if (S().generation != generation || !Engine::Player::Current()) return;
        PostAfter(frames - 1, generation, std::move(answer));
    });
}

// Runs `answer` on the main loop after the scripted delay, as the SDK's own callbacks come.
bool Answer(const char* call, std::function<void()> answer) {
    ReadScriptFromEnvironment();
    if (!Engine::Player::Current()) {
        Engine::Console::LogError(std::string("[KS] ") + call + " needs a running player; nothing answers");
        return false;
    }
    State& s = S();
    ++s.pending;
    PostAfter(s.delayFrames, s.generation, std::move(answer));
    return true;
}

std::string RandomCode() {
    static const char* const kDigits = "0123456789abcdef";
    std::random_device device;
    std::string code;
    // Masking with 15 keeps the low four bits, an index from 0 to 15: a device value of 43 gives
    // 11 and so 'b'.
    for (int i = 0; i < 32; ++i) code.push_back(kDigits[device() & 15]);
    return code;
}

// The defaults follow ok: an empty object is a success with code 0 and no message, while "ok":
// false alone gives code -1 and "failed". A member of the wrong type makes value() throw a json
// exception, which Configure turns into std::invalid_argument.
std::vector<StandIn::Outcome> ReadOutcomes(const nlohmann::json& list, const char* name) {
    if (!list.is_array()) throw std::invalid_argument(std::string("\"") + name + "\" is not a list");
    std::vector<StandIn::Outcome> out;
    for (const auto& item : list) {
        if (!item.is_object()) throw std::invalid_argument(std::string("an entry of \"") + name + "\" is not an object");
        StandIn::Outcome o;
        o.ok = item.value("ok", true);
        o.code = item.value("code", o.ok ? 0 : -1);
        o.message = item.value("message", std::string(o.ok ? "" : "failed"));
        out.push_back(std::move(o));
    }
    return out;
}

} // namespace

void Login(std::function<void(const KSLoginResult&)> onSuccess, ErrorCallback onError) {
    State& s = S();
    ++s.loginCalls;
    // Next comes before loginCode is looked at, because it may read the environment's script,
    // which can set that code.
    StandIn::Outcome outcome = Next(s.login);
    std::string code = s.loginCode.empty() ? RandomCode() : s.loginCode;
    Answer("Login", [outcome = std::move(outcome), code = std::move(code), onSuccess = std::move(onSuccess),
                     onError = std::move(onError)] {
        if (outcome.ok) {
            onSuccess(KSLoginResult{code});
        } else {
            onError(outcome.code, outcome.message);
        }
    });
}

std::string GetLaunchOption() {
    ReadScriptFromEnvironment();
    return S().launchOption;
}

void Log(const std::string& text) {
    State& s = S();
    s.log.push_back(text);
    if (s.log.size() > kMaxLogLines) s.log.pop_front();
    Engine::Console::Log("[KS] " + text);
}

void RequestPayment(const KSPayParam& param, std::function<void(const std::optional<KSPayResult>&)> onSuccess,
                    ErrorCallback onError) {
    State& s = S();
    // Recorded before the outcome is known, so Payments() lists refused orders as well.
    s.payments.push_back(param);
    StandIn::Outcome outcome = Next(s.payment);
    // The platform refuses an order the game server did not sign, whatever the script says.
    if (outcome.ok && (param.sign.empty() || param.third_party_trade_no.empty())) {
        // Only a success is overruled; a scripted failure keeps its own code and message.
        outcome = StandIn::Outcome::Failure(-10001, "invalid order: no sign or trade number");
    }
    std::optional<KSPayResult> result;
    if (outcome.ok && s.paymentResultGiven) {
        // The counter rises only when a successful payment carries its details; the first such
        // order after a Reset is "KS1".
        result = KSPayResult{"KS" + std::to_string(++s.orders), param.third_party_trade_no};
    }
    Answer("RequestPayment", [outcome = std::move(outcome), result = std::move(result),
                              onSuccess = std::move(onSuccess), onError = std::move(onError)] {
        if (outcome.ok) {
            onSuccess(result);
        } else {
            onError(outcome.code, outcome.message);
        }
    });
}

void AddShortcut(std::function<void(const KSAddShortcutResult&)> onSuccess, ErrorCallback onError) {
    StandIn::Outcome outcome = Next(S().shortcut);
    Answer("AddShortcut", [outcome = std::move(outcome), onSuccess = std::move(onSuccess), onError = std::move(onError)] {
        if (outcome.ok) {
            onSuccess(KSAddShortcutResult{outcome.code, outcome.message.empty() ? "ok" : outcome.message});
        } else {
            onError(outcome.code, outcome.message);
        }
    });
}

void addCommonUse(std::function<void(const KSAddCommonUseResult&)> onSuccess, ErrorCallback onError) {
    StandIn::Outcome outcome = Next(S().commonUse);
    Answer("addCommonUse", [outcome = std::move(outcome), onSuccess = std::move(onSuccess), onError = std::move(onError)] {
        if (outcome.ok) {
            onSuccess(KSAddCommonUseResult{outcome.code, outcome.message.empty() ? "ok" : outcome.message});
        } else {
            onError(outcome.code, outcome.message);
        }
    });
}

namespace StandIn {

void QueueLogin(Outcome outcome) { S().login.push_back(std::move(outcome)); }
void QueuePayment(Outcome outcome) { S().payment.push_back(std::move(outcome)); }
void QueueShortcut(Outcome outcome) { S().shortcut.push_back(std::move(outcome)); }
void QueueCommonUse(Outcome outcome) { S().commonUse.push_back(std::move(outcome)); }
void SetLoginCode(std::string code) { S().loginCode = std::move(code); }
void SetLaunchOption(std::string text) { S().launchOption = std::move(text); }
void SetAnswerDelayFrames(int frames) { S().delayFrames = frames < 1 ? 1 : frames; }
void SetPaymentResultGiven(bool given) { S().paymentResultGiven = given; }

void Configure(const std::string& json) {
    // The false turns the parser's exceptions off: broken text comes back as a discarded value and
    // is refused together with valid JSON that is not an object.
    auto script = nlohmann::json::parse(json, nullptr, false);
    if (script.is_discarded() || !script.is_object()) {
        throw std::invalid_argument("the stand-in's script is not a JSON object");
    }
    State& s = S();
    try {
        if (script.contains("loginCode")) s.loginCode = script["loginCode"].get<std::string>();
        if (script.contains("launchOption")) s.launchOption = script["launchOption"].get<std::string>();
        if (script.contains("answerDelayFrames")) SetAnswerDelayFrames(script["answerDelayFrames"].get<int>());
        if (script.contains("paymentResultGiven")) s.paymentResultGiven = script["paymentResultGiven"].get<bool>();
        const std::pair<const char*, std::deque<Outcome>*> lists[] = {
            {"login", &s.login}, {"payment", &s.payment}, {"shortcut", &s.shortcut}, {"commonUse", &s.commonUse}};
        for (auto [name, queue] : lists) {
            if (!script.contains(name)) continue;
            // ReadOutcomes finishes the whole list before the first entry is queued, so a bad
            // entry adds nothing from its own list. New entries go behind those already queued.
            for (auto& o : ReadOutcomes(script[name], name)) queue->push_back(std::move(o));
        }
    } catch (const nlohmann::json::exception& e) {
        throw std::invalid_argument(std::string("the stand-in's script: ") + e.what());
    }
}

std::vector<std::string> LogLines() { return {S().log.begin(), S().log.end()}; }
std::vector<KSPayParam> Payments() { return S().payments; }
int LoginCalls() { return S().loginCalls; }
int PendingAnswers() { return S().pending; }

void Reset() {
    State& s = S();
    // State{} would set the generation back to 0, so the next number is kept aside. Going from 4
    // to 5, answers posted with 4 no longer match in PostAfter.
    const std::uint64_t generation = s.generation + 1;
    s = State{};
    s.generation = generation;
    // A script from the environment is the desktop player's, not a test's: read it again.
}

} // namespace StandIn

} // namespace KS
