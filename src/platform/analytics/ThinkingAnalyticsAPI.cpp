/*
 * Keeps a process-wide registry of analytics instances by app id and forwards the static calls to
 * them. Initialize turns each token into an instance, using a copy of the settings taken at its
 * start, so the setters affect only instances started by a later Initialize. The registry's mutex
 * covers lookups and changes of the map, while the work on an instance runs outside it on a shared
 * pointer. The application callbacks open and close sessions on all instances, and quitting also
 * gives their queues a limited time to empty.
 */
#include "fenwix/platform/analytics/ThinkingAnalyticsAPI.h"

#include "fenwix/engine/Console.h"
#include "fenwix/engine/Player.h"
#include "fenwix/engine/TypeRegistry.h"
#include "fenwix/platform/analytics/detail/AnalyticsInstance.h"

#include <map>
#include <mutex>

namespace ThinkingAnalytics {

namespace {

struct Settings {
    std::string queueFile;
    QueueSync sync = QueueSync::Full;
    std::chrono::milliseconds firstRetry{1000};
    std::chrono::milliseconds mostRetry{60000};
    int batchSize = 50;
    std::chrono::milliseconds quitDrain{2000};
};

// The mutex guards the other three members. Instances are shared pointers so that a call which has
// looked one up can finish with it even if Shutdown empties the map in between.
struct Registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<Detail::Instance>> instances;
    // Unset until an instance has started; a separate optional, since an empty string already
    // means the default in a lookup.
    std::optional<std::string> defaultAppId;
    Settings settings;
};

// Never destroyed: a game that exits without Shutdown leaves its senders waiting, rather than
// joining them while the statics they use are being torn down.
Registry& TheRegistry() {
    static Registry& registry = *new Registry;
    return registry;
}

// Resolves an empty app id to the default instance and returns null when nothing matches. It takes
// the registry's mutex itself, and that mutex is not recursive, so callers must not hold it.
std::shared_ptr<Detail::Instance> Find(const std::string& appId) {
    auto& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const std::string* key = &appId;
    if (appId.empty()) {
        if (!r.defaultAppId) return nullptr;
        key = &*r.defaultAppId;
    }
    auto found = r.instances.find(*key);
    return found == r.instances.end() ? nullptr : found->second;
}

// The instance for a call, or null with the call logged as going nowhere.
std::shared_ptr<Detail::Instance> For(const std::string& appId, const char* call) {
    // Find has released the registry's mutex by the time the warning is logged and the caller uses
    // the instance.
    auto instance = Find(appId);
    if (!instance) {
        Engine::Console::LogWarning(std::string("ThinkingAnalytics.") + call + ": no instance runs for app id '" + appId +
                                    "'; call Initialize first");
    }
    return instance;
}

// App ids become file names.
std::string FileName(const std::string& appId) {
    std::string name;
    for (char c : appId) {
        // Letters, digits, '-' and '_' stay and every other byte becomes '_', so "game/1.2" gives
        // "game_1_2" and no path separator or dot gets through. A multi-byte character turns into
        // one '_' per byte.
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        name.push_back(plain ? c : '_');
    }
    return name.empty() ? "default" : name;
}

// Copies the pointers under the lock so that callers can do slow work, such as writing events or
// draining, without blocking other calls.
std::vector<std::shared_ptr<Detail::Instance>> All() {
    auto& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::vector<std::shared_ptr<Detail::Instance>> all;
    for (auto& [id, instance] : r.instances) all.push_back(instance);
    return all;
}

Token ReadToken(const nlohmann::json& v) {
    if (!v.is_object()) throw std::invalid_argument("a token is an object");
    Token t;
    auto text = [&v](const char* key, std::string& out) {
        // A missing or null field keeps the default from Token, for instance mode "NORMAL".
        if (!v.contains(key) || v[key].is_null()) return;
        if (v[key].is_string()) {
            out = v[key].get<std::string>();
        } else if (v[key].is_number_integer()) {
            // Integers are accepted as text, so an app id written as 42 becomes "42" and a mode
            // written as 1 becomes "1", which is then mapped to "DEBUG" below.
            out = std::to_string(v[key].get<long long>());
        } else {
            throw std::invalid_argument(std::string("token field '") + key + "' must be text");
        }
    };
    text("appid", t.appid);
    text("serverUrl", t.serverUrl);
    text("mode", t.mode);
    text("timeZone", t.timeZone);
    text("timeZoneId", t.timeZoneId);
    // The vendor's templates number their enumerations.
    if (t.mode == "0") t.mode = "NORMAL";
    if (t.mode == "1") t.mode = "DEBUG";
    if (t.mode == "2") t.mode = "DEBUG_ONLY";
    return t;
}

ENGINE_REGISTER_TYPE(ThinkingAnalyticsAPI, builder) {
    builder.Field("tokens", [](ThinkingAnalyticsAPI& api, const nlohmann::json& v, const Engine::FieldContext&) {
        if (!v.is_array()) throw std::invalid_argument("tokens must be an array");
        // Built aside and moved in at the end: if one item is malformed and ReadToken throws, the
        // component keeps the tokens it had.
        std::vector<Token> tokens;
        for (const auto& item : v) tokens.push_back(ReadToken(item));
        api.tokens = std::move(tokens);
    });
    // Kept as inert configuration: the vendor's templates carry it.
    builder.Field("isEditorTrack", [](ThinkingAnalyticsAPI&, const nlohmann::json&, const Engine::FieldContext&) {});
}

} // namespace

void ThinkingAnalyticsAPI::Initialize() {
    if (tokens.empty()) {
        Engine::Console::LogError("ThinkingAnalytics.Initialize: the component has no token");
        return;
    }
    const std::string persistent = Engine::Application::PersistentDataPath();
    const std::filesystem::path folder =
        std::filesystem::path(persistent.empty() ? std::filesystem::temp_directory_path().string() : persistent) /
        "ThinkingAnalytics";
    auto& r = TheRegistry();
    Settings settings;
    {
        // One copy serves the whole loop, so the instances of one call start with the same
        // settings even if a setter runs meanwhile.
        std::lock_guard<std::mutex> lock(r.mutex);
        settings = r.settings;
    }
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        {
            // Held only for this test: Find below locks the same mutex again, and constructing an
            // instance creates folders and opens the queue.
            std::lock_guard<std::mutex> lock(r.mutex);
            if (r.instances.contains(token.appid)) {
                continue;
            }
        }
        Detail::InstanceSettings s;
        // The configured queue file goes to the first token, and only while there is no default
        // instance yet; the others get a file named after their app id, so instances do not share
        // it.
        const bool first = i == 0 && !Find("");
        s.queueFile = first && !settings.queueFile.empty() ? std::filesystem::path(settings.queueFile)
                                                           : folder / (FileName(token.appid) + ".queue.db");
        s.installMarker = folder / (FileName(token.appid) + ".installed");
        s.sync = settings.sync;
        s.firstRetry = settings.firstRetry;
        s.mostRetry = settings.mostRetry;
        s.batchSize = settings.batchSize;
        s.quitDrain = settings.quitDrain;
        std::shared_ptr<Detail::Instance> instance;
        try {
            instance = std::make_shared<Detail::Instance>(token, std::move(s));
        } catch (const std::exception& e) {
            // A token that cannot start is reported and skipped, and the remaining tokens still
            // get their turn.
            Engine::Console::LogError(std::string("ThinkingAnalytics.Initialize: ") + e.what());
            continue;
        }
        std::lock_guard<std::mutex> lock(r.mutex);
        r.instances[token.appid] = instance;
        // The first instance that starts becomes the default and stays so until Shutdown; a later
        // Initialize does not replace it.
        if (!r.defaultAppId) {
            r.defaultAppId = token.appid;
        }
    }
}

void ThinkingAnalyticsAPI::Identify(const std::string& distinctId, const std::string& appId) {
    if (auto i = For(appId, "Identify")) i->Identify(distinctId);
}

std::string ThinkingAnalyticsAPI::GetDistinctId(const std::string& appId) {
    auto i = For(appId, "GetDistinctId");
    return i ? i->DistinctId() : std::string();
}

void ThinkingAnalyticsAPI::SetDynamicSuperProperties(std::shared_ptr<IDynamicSuperProperties> provider,
                                                     const std::string& appId) {
    if (auto i = For(appId, "SetDynamicSuperProperties")) i->SetDynamicSuperProperties(std::move(provider));
}

void ThinkingAnalyticsAPI::SetSuperProperties(const nlohmann::ordered_json& properties, const std::string& appId) {
    if (auto i = For(appId, "SetSuperProperties")) i->SetSuperProperties(properties);
}

void ThinkingAnalyticsAPI::UnsetSuperProperty(const std::string& name, const std::string& appId) {
    if (auto i = For(appId, "UnsetSuperProperty")) i->UnsetSuperProperty(name);
}

nlohmann::ordered_json ThinkingAnalyticsAPI::GetSuperProperties(const std::string& appId) {
    auto i = For(appId, "GetSuperProperties");
    // Without an instance the answer is an empty object rather than null, so callers can iterate
    // over it or look up keys either way.
    return i ? i->SuperProperties() : nlohmann::ordered_json::object();
}

void ThinkingAnalyticsAPI::ClearSuperProperties(const std::string& appId) {
    if (auto i = For(appId, "ClearSuperProperties")) i->ClearSuperProperties();
}

void ThinkingAnalyticsAPI::EnableAutoTrack(AUTO_TRACK_EVENTS events, const std::string& appId) {
    if (auto i = For(appId, "EnableAutoTrack")) i->EnableAutoTrack(events);
}

bool ThinkingAnalyticsAPI::Track(const std::string& eventName, const nlohmann::ordered_json& properties,
                                 const std::string& appId) {
    auto i = For(appId, "Track");
    return i && i->Track(eventName, properties);
}

void ThinkingAnalyticsAPI::Flush(const std::string& appId) {
    if (auto i = For(appId, "Flush")) i->Flush();
}

ThinkingAnalyticsAPI::SendStats ThinkingAnalyticsAPI::GetSendStats(const std::string& appId) {
    // Find instead of For: asking for numbers before Initialize gives zeros without a warning in
    // the log.
    auto i = Find(appId);
    return i ? i->Stats() : SendStats{};
}

void ThinkingAnalyticsAPI::SetQueueFile(std::string path) {
    auto& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.settings.queueFile = std::move(path);
}

void ThinkingAnalyticsAPI::SetQueueSync(QueueSync sync) {
    auto& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.settings.sync = sync;
}

void ThinkingAnalyticsAPI::SetRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds most) {
    auto& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // The first delay is raised to at least 1 ms, because doubling zero would never grow, and the
    // longest to at least the first: (0, 0) gives 1 ms and 1 ms, (5000, 1000) gives 5 s and 5 s.
    r.settings.firstRetry = std::max(first, std::chrono::milliseconds(1));
    r.settings.mostRetry = std::max(most, r.settings.firstRetry);
}

void ThinkingAnalyticsAPI::SetBatchSize(int events) {
    auto& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // A batch holds at least one event; zero or a negative number becomes 1.
    r.settings.batchSize = std::max(1, events);
}

void ThinkingAnalyticsAPI::SetQuitDrainLimit(std::chrono::milliseconds limit) {
    auto& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // A negative limit becomes 0, which OnApplicationQuit reads as no wait.
    r.settings.quitDrain = std::max(limit, std::chrono::milliseconds(0));
}

void ThinkingAnalyticsAPI::Shutdown() {
    std::map<std::string, std::shared_ptr<Detail::Instance>> instances;
    {
        auto& r = TheRegistry();
        std::lock_guard<std::mutex> lock(r.mutex);
        // The map is emptied under the lock but the instances are stopped after it is released.
        // Stop joins a sender thread, and that thread may be inside a dynamic property provider;
        // if the provider called this API while the lock was held, both would wait for ever.
        instances.swap(r.instances);
        r.defaultAppId.reset();
        r.settings = Settings{};
    }
    for (auto& [id, instance] : instances) instance->Stop();
}

void ThinkingAnalyticsAPI::OnApplicationPause(bool paused) {
    for (auto& i : All()) {
        if (paused) {
            i->OnSessionEnd();
        } else {
            i->OnSessionStart();
        }
    }
}

void ThinkingAnalyticsAPI::OnApplicationQuit() {
    auto all = All();
    // All sessions are closed before the first drain, so each closing event is already queued when
    // its instance is drained.
    for (auto& i : all) i->OnSessionEnd();
    // A game that ends right after its last events would otherwise leave them for its next
    // start; the wait is bounded and ends at once when the server is not answering.
    for (auto& i : all) {
        // The instances are drained one after another, so the limits add up: two instances with 2
        // s each can take about 4 s.
        if (i->GetSettings().quitDrain.count() > 0) i->Drain(i->GetSettings().quitDrain);
    }
}

void ThinkingAnalyticsAPI::OnDestroy() {
    // The instances keep running after the component is gone. If quitting has already closed the
    // session, this adds no second closing event.
    for (auto& i : All()) i->OnSessionEnd();
}

} // namespace ThinkingAnalytics
