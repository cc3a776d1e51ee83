#include "fenwix/sdk/TavStandIn.h"

#include "fenwix/sdk/JavaCallback.h"
#include "fenwix/sdk/TavSDK.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace Fenwix {

using Engine::Java::JavaException;
using Engine::Java::Object;
using Engine::Java::StandInBackend;
using Engine::Java::Value;

// Owned by the TavStandIn and, while an answer is on its way, by that answer's thread too. The
// mutex is not recursive: Enter and AnswerOn lock it themselves, so they must be called without
// it.
struct TavStandIn::State {
    struct Answer {
        int32_t code = 0;
        std::string text;
        // How often the callback is called for one request: 0 leaves the request unanswered, 3
        // answers it three times in a row on the same thread.
        int count = 1;
    };

    mutable std::mutex mutex;
    std::condition_variable idle;
    // Counts answer threads that have not finished, not single answers: a request answered three
    // times adds 1.
    int underWay = 0;
    std::vector<std::string> log;
    std::map<std::string, Answer, std::less<>> answers;
    std::map<std::string, std::string, std::less<>> failures;
    std::map<std::string, std::string, std::less<>> texts;
    std::map<std::string, std::string, std::less<>> values;
    std::chrono::milliseconds delay{0};
    bool adCenter = true;
    bool exitAnswer = false;
    // The callback registered last. Logging out does not clear it, so it answers every later
    // logout as well.
    Object logoutCallback;
    Object center;  // here, not in a script: the back end must not hold itself
    std::atomic<int> delivered{0};

    // Gives one argument as it appears in the log. Numbers and booleans carry their type, as in
    // int:5 or boolean:true, while a string stands bare, so the text "5" is logged as 5 and the
    // two can be told apart.
    static std::string Describe(const Value& v) {
        switch (v.GetKind()) {
            case Engine::Java::Kind::Null: return "null";
            case Engine::Java::Kind::Boolean: return std::string("boolean:") + (v.AsBool() ? "true" : "false");
            case Engine::Java::Kind::Int: return "int:" + std::to_string(v.AsInt());
            case Engine::Java::Kind::String: return v.AsString();
            case Engine::Java::Kind::Object: {
                const std::string cls = v.AsObject().GetClass().Name();
                if (cls == kActivityClass) {
                    return "activity";
                }
                // A search within the name rather than a comparison, so a class whose name merely
                // contains the interface's name also counts as a callback.
                if (cls.find(IJavaCallback<>::kInterface) != std::string::npos) {
                    return "cb";
                }
                return cls;
            }
            default: return v.Describe();
        }
    }

    // Logs the call; a scripted failure is then thrown, as the Java stand-in does.
    void Enter(const std::string& method, std::span<const Value> args) {
        std::string line = method + "(";
        for (size_t i = 0; i < args.size(); ++i) {
            if (i > 0) {
                line += ',';
            }
            line += Describe(args[i]);
        }
        line += ")";
        std::lock_guard<std::mutex> lock(mutex);
        // Logged before the failure check, so a call that is made to fail still shows in the log,
        // for example as Login(activity,cb).
        log.push_back(std::move(line));
        if (auto it = failures.find(method); it != failures.end()) {
            throw JavaException("java.lang.IllegalStateException", it->second);
        }
    }

    // Answers `cb` from a new thread, as the SDK does, with what was set for `method`. With
    // nothing set for "Pay" the answer is code 0 and the text "Pay ok", once. A null callback gets
    // no thread and no count.
    void AnswerOn(const std::shared_ptr<State>& self, const std::string& method, const Object& cb) {
        if (cb.IsNull()) {
            return;
        }
        Answer answer;
        std::chrono::milliseconds wait;
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto it = answers.find(method);
            // Answer and delay are copied here, so a later SetAnswer or SetDelay does not change
            // an answer already on its way.
            answer = it != answers.end() ? it->second : Answer{0, method + " ok", 1};
            wait = delay;
            // Counted before the thread exists; if the thread did this itself, the destructor
            // could see 0 and return while an answer was still to come.
            ++underWay;
        }
        // The thread is detached, so its copy of `self` is what keeps the state alive until the
        // last line has run.
        std::thread([self, cb, answer, wait] {
            if (wait.count() > 0) {
                std::this_thread::sleep_for(wait);
            }
            for (int i = 0; i < answer.count; ++i) {
                cb.Call("onReceiveValue", answer.code, answer.text);
                // Raised after the callback has returned, so the count covers finished callbacks
                // and not ones still running.
                self->delivered.fetch_add(1);
            }
            std::lock_guard<std::mutex> lock(self->mutex);
            --self->underWay;
            self->idle.notify_all();
        }).detach();
    }
};

TavStandIn::TavStandIn(const std::shared_ptr<StandInBackend>& java) : state_(std::make_shared<State>()) {
    const std::string activity = kActivityClass;
    const std::string callback = IJavaCallback<>::kInterface;
    const std::string text = "java.lang.String";
    const std::string sdk = TavSDK::kClassName;
    const std::string ads = AdManager::kClassName;
    java->DefineClass(activity);
    java->DefineClass(callback);
    java->DefineClass(ValueCallback<>::kInterface);
    java->DefineClass(sdk);
    java->DefineClass(ads);
    java->DefineClass(AppConfig::kClassName);
    java->PutStatic(TavSDK::kDefaultPlayerClass, "currentActivity", java->MakeObject(activity));

    // The scripts hold the state weakly: the back end may outlive this object.
    std::weak_ptr<State> weak = state_;
    // Makes the script for a method that returns nothing. `cbIndex` is the callback's place among
    // the arguments, 2 for Pay(activity, text, callback), and -1 means the method takes none. Once
    // the state is gone the script does nothing.
    auto answering = [weak](const std::string& method, int cbIndex) {
        return [weak, method, cbIndex](std::span<const Value> args) {
            if (auto s = weak.lock()) {
                s->Enter(method, args);
                if (cbIndex >= 0) {
                    s->AnswerOn(s, method, args[static_cast<size_t>(cbIndex)].AsObject());
                }
            }
            return Value();
        };
    };
    // The same script for an instance method: the receiver is dropped, so it appears neither in
    // the log nor in the index count.
    auto answeringMethod = [answering](const std::string& method, int cbIndex) {
        return [call = answering(method, cbIndex)](const Object&, std::span<const Value> args) { return call(args); };
    };
    java->OnStatic(sdk, "Init", {activity, callback}, answering("Init", 1));
    java->OnStatic(sdk, "Login", {activity, callback}, answering("Login", 1));
    // Only keeps the callback; it is answered by a Logout call or by NotifyLogout. Enter runs
    // before the lock is taken because it locks the same mutex.
    java->OnStatic(sdk, "SetLogoutEvent", {callback}, [weak](std::span<const Value> args) {
        if (auto s = weak.lock()) {
            s->Enter("SetLogoutEvent", args);
            std::lock_guard<std::mutex> lock(s->mutex);
            s->logoutCallback = args[0].AsObject();
        }
        return Value();
    });
    java->OnStatic(sdk, "Logout", {activity}, [weak](std::span<const Value> args) {
        if (auto s = weak.lock()) {
            s->Enter("Logout", args);
            Object cb;
            {
                std::lock_guard<std::mutex> lock(s->mutex);
                cb = s->logoutCallback;
            }
            s->AnswerOn(s, "Logout", cb);
        }
        return Value();
    });
    java->OnStatic(sdk, "Pay", {activity, text, callback}, answering("Pay", 2));
    java->OnStatic(sdk, "SubmitInfo", {activity, text}, answering("SubmitInfo", -1));
    java->OnStatic(sdk, "ActionReport", {activity, text, "int", "int"}, answering("ActionReport", -1));
    java->OnStatic(sdk, "GetSdkConfig", {activity}, [weak](std::span<const Value> args) -> Value {
        auto s = weak.lock();
        if (!s) {
            return Value();
        }
        s->Enter("GetSdkConfig", args);
        std::lock_guard<std::mutex> lock(s->mutex);
        auto it = s->texts.find("GetSdkConfig");
        return Value(it != s->texts.end() ? it->second : std::string("GetSdkConfig text"));
    });
    java->OnStatic(sdk, "HasGameExit", {activity}, [weak](std::span<const Value> args) -> Value {
        auto s = weak.lock();
        if (!s) {
            return Value(false);
        }
        s->Enter("HasGameExit", args);
        std::lock_guard<std::mutex> lock(s->mutex);
        return Value(s->exitAnswer);
    });

    // Made once and kept even while SetAdCenter(false) hides it, so getInstance hands out the same
    // object when it is shown again.
    state_->center = java->MakeObject(ads);
    java->OnStatic(ads, "getInstance", {}, [weak](std::span<const Value> args) -> Value {
        auto s = weak.lock();
        if (!s) {
            return Value();
        }
        s->Enter("getInstance", args);
        std::lock_guard<std::mutex> lock(s->mutex);
        return s->adCenter ? Value(s->center) : Value();
    });
    // Named "AdInit" in the log and for SetFailure, to keep it apart from the SDK's own "Init".
    java->OnMethod(ads, "Init", {activity}, answeringMethod("AdInit", -1));
    // Both forms of OpenRewardVideoAd go by one name, so a single SetAnswer or SetFailure covers
    // the two; the log tells them apart by their arguments.
    java->OnMethod(ads, "OpenRewardVideoAd", {activity, text, text, text, callback},
                   answeringMethod("OpenRewardVideoAd", 4));
    java->OnMethod(ads, "OpenRewardVideoAd", {activity, text, callback}, answeringMethod("OpenRewardVideoAd", 2));
    java->OnMethod(ads, "OpenInterstitialAd", {activity, text, callback}, answeringMethod("OpenInterstitialAd", 2));
    java->OnMethod(ads, "OpenBannerAd", {activity, text, "boolean", callback}, answeringMethod("OpenBannerAd", 3));
    java->OnMethod(ads, "CloseBannerAd", {}, answeringMethod("CloseBannerAd", -1));

    java->OnStatic(AppConfig::kClassName, "GetValue", {text}, [weak](std::span<const Value> args) -> Value {
        auto s = weak.lock();
        if (!s) {
            return Value();
        }
        s->Enter("GetValue", args);
        std::lock_guard<std::mutex> lock(s->mutex);
        auto it = s->values.find(args[0].AsString());
        // A key never set gives Java's null, which AppConfig::GetValue turns into "".
        return it != s->values.end() ? Value(it->second) : Value();
    });
}

// Waiting releases the mutex, which the answer threads need to count themselves off. It lasts
// until their callbacks have returned, so this must not run inside such a callback: it would wait
// for its own thread.
TavStandIn::~TavStandIn() {
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->idle.wait(lock, [this] { return state_->underWay == 0; });
}

void TavStandIn::SetDelay(std::chrono::milliseconds delay) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // A negative delay counts as none.
    state_->delay = delay.count() > 0 ? delay : std::chrono::milliseconds(0);
}

void TavStandIn::SetAnswer(const std::string& method, int32_t code, std::string text, int count) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->answers[method] = {code, std::move(text), count};
}

// With a message, each later call of `method` throws it as a Java IllegalStateException; without
// one, the calls work again.
void TavStandIn::SetFailure(const std::string& method, std::optional<std::string> message) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (message) {
        state_->failures[method] = std::move(*message);
    } else {
        state_->failures.erase(method);
    }
}

void TavStandIn::SetText(const std::string& method, std::string text) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->texts[method] = std::move(text);
}

void TavStandIn::SetValue(const std::string& key, std::string value) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->values[key] = std::move(value);
}

void TavStandIn::SetAdCenter(bool present) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->adCenter = present;
}

void TavStandIn::SetExitAnswer(bool answer) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->exitAnswer = answer;
}

// Acts out a logout that the game did not ask for. It gives the answer set for "Logout" but goes
// past Enter, so nothing is logged and a failure set for "Logout" does not apply. With no callback
// registered, nothing happens.
void TavStandIn::NotifyLogout() {
    Object cb;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        cb = state_->logoutCallback;
    }
    state_->AnswerOn(state_, "Logout", cb);
}

// Returns the calls since the last take, one per line with no newline at the end, and empties the
// log; with no calls the result is "".
std::string TavStandIn::TakeLog() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    std::string text;
    for (size_t i = 0; i < state_->log.size(); ++i) {
        if (i > 0) {
            text += '\n';
        }
        text += state_->log[i];
    }
    state_->log.clear();
    return text;
}

int TavStandIn::Delivered() const { return state_->delivered.load(); }

} // namespace Fenwix
