/*
 * Probes the configured ingest servers and starts the analytics SDK on the quickest healthy one.
 * RunInitialize awaits SelectPrefferedServer, which starts one HealthCheck routine per server;
 * their callbacks meet in a shared Selection, and the wait ends once its count has run down. The
 * chosen address then goes into the first token, after which the SDK is started and configured.
 * The two built-in templates registered here supply the component's fields unless a game replaces
 * them.
 */
#include "fenwix/analytics/ThinkingAnalyticsInitializer.h"

#include "fenwix/analytics/ThinkingAnalyticsIngestAuthProperties.h"
#include "fenwix/core/CoroutineRunner.h"
#include "fenwix/core/Log.h"
#include "fenwix/engine/Console.h"
#include "fenwix/engine/Player.h"
#include "fenwix/engine/Resources.h"
#include "fenwix/engine/TypeRegistry.h"
#include "fenwix/engine/WebRequest.h"
#include "fenwix/platform/analytics/ThinkingAnalyticsAPI.h"

#include <atomic>
#include <limits>
#include <memory>

namespace Fenwix {

namespace {

// Shared by all probes and read once as a probe starts, so a change reaches only probes begun
// later.
std::atomic<int> healthCheckTimeout{5};

// Routines are members of one object, not free functions (docs/ENGINE.md, compiler workarounds).
struct InitializerRoutines {
    Engine::Routine HealthCheck(std::string server, std::function<void(float)> callback);
};

// A suspended HealthCheck still refers to its object, which must therefore outlive the probe; a
// function-local static does.
InitializerRoutines& Routines() {
    static InitializerRoutines routines;
    return routines;
}

// Parameters are taken by value because the routine suspends: references to a caller's strings
// could dangle by the time it resumes.
Engine::Routine InitializerRoutines::HealthCheck(std::string server, std::function<void(float)> callback) {
    const double start = Engine::Time::RealtimeSinceStartup();
    auto request = Engine::WebRequest::Get(server + "/health-check");
    request->SetTimeout(healthCheckTimeout.load());
    request->Send();
    co_yield request;
    // Exactly "ok": no trimming, no case folding.
    const bool healthy = request->GetResult() == Engine::WebRequest::Result::Success && request->Text() == "ok";
    // A failed probe yields -1, which the time >= 0 test in SelectPrefferedServer rejects, so a
    // quick failure cannot win.
    const float elapsed = healthy ? static_cast<float>(Engine::Time::RealtimeSinceStartup() - start) : -1.0f;
    if (callback) {
        callback(elapsed);
    }
}

struct Selection {
    std::string chosen;
    // Starts at the largest float, so the first healthy probe takes the place.
    float best = std::numeric_limits<float>::max();
    int outstanding = 0;
};

// The channel templates. Their servers are the local ingest server's default address; a game
// ships its own copy under <data>/resources/ThinkingAnalytics/ with its servers and app id.
constexpr const char* kTemplate = R"({"objects": [{"name": "ThinkingAnalytics", "components": [
  {"type": "ThinkingAnalytics.ThinkingAnalyticsAPI", "fields": {"isEditorTrack": false, "tokens": [
    {"appid": "%APPID%", "serverUrl": "http://127.0.0.1:8991", "mode": "NORMAL", "timeZone": "UTC", "timeZoneId": ""}]}},
  {"type": "Fenwix.ThinkingAnalyticsInitializer", "fields": {"ServerList": ["http://127.0.0.1:8991"], "ingestAuthSecret": ""}}
]}]})";

std::string TemplateFor(const std::string& appId) {
    std::string text = kTemplate;
    // 7 is the length of "%APPID%". The placeholder must stay in the template: without it find
    // returns npos and replace throws.
    text.replace(text.find("%APPID%"), 7, appId);
    return text;
}

const bool templatesAdded = [] {
    Engine::Resources::AddBuiltIn("ThinkingAnalytics/ThinkingAnalytics", TemplateFor("fenwix-game"));
    Engine::Resources::AddBuiltIn("ThinkingAnalytics/TavThinkingAnalytics", TemplateFor("fenwix-game-tav"));
    return true;
}();

} // namespace

// These names must match the keys under "fields" in the templates, including those a game ships.
ENGINE_REGISTER_TYPE(ThinkingAnalyticsInitializer, builder) {
    builder.Field("ServerList", &ThinkingAnalyticsInitializer::ServerList)
        .Field("ingestAuthSecret", &ThinkingAnalyticsInitializer::ingestAuthSecret);
}

void ThinkingAnalyticsInitializer::SetHealthCheckTimeout(int seconds) {
    // Zero and negative values fall back to the default: -3 gives 5.
    healthCheckTimeout = seconds > 0 ? seconds : 5;
}

int ThinkingAnalyticsInitializer::HealthCheckTimeout() {
    return healthCheckTimeout;
}

Engine::Routine ThinkingAnalyticsInitializer::HealthCheckServer(std::string server, std::function<void(float)> callback) {
    (void)templatesAdded;
    return Routines().HealthCheck(std::move(server), std::move(callback));
}

Engine::Routine ThinkingAnalyticsInitializer::SelectPrefferedServer(std::function<void(const std::string&)> reportServer) {
    // Shared with the probes, which may outlive this routine.
    auto selection = std::make_shared<Selection>();
    // A local copy: from here on the routine reads no member, so ServerList may change while it
    // waits.
    const std::vector<std::string> servers = ServerList;
    if (servers.empty()) {
        Log::Error("ThinkingAnalyticsInitializer: ServerList is empty");
    } else {
        selection->chosen = servers.front();
    }
    // Set before the loop, because both a finished probe and a failed start count it down.
    selection->outstanding = static_cast<int>(servers.size());
    auto runner = CoroutineRunner::Instance();
    for (size_t i = 0; i < servers.size(); ++i) {
        const std::string server = servers[i];
        // With three servers reporting 0.30, -1 and 0.12, best goes to 0.30, stays, then drops to
        // 0.12, and outstanding falls from 3 to 0. Failures count down too, or one dead server
        // would hold the wait forever.
        auto report = [selection, server](float time) {
            // Strictly faster only: among equal times the first to arrive keeps the place.
            if (time >= 0 && time < selection->best) {
                selection->chosen = server;
                selection->best = time;
            }
            --selection->outstanding;
        };
        // A probe that never started will not call report, so its share of the count is settled
        // here.
        if (!runner || !runner->StartCoroutine(HealthCheckServer(server, report), "health-check " + server)) {
            --selection->outstanding;
        }
    }
    Engine::WaitUntil allReported([selection] { return selection->outstanding <= 0; });
    co_yield allReported;
    if (reportServer) {
        reportServer(selection->chosen);
    }
}

Engine::Routine ThinkingAnalyticsInitializer::Initialize() {
    // The reference lives in the routine's frame, where RunInitialize tests it after its wait.
    return RunInitialize(Engine::Ref<ThinkingAnalyticsInitializer>(this));
}

Engine::Routine ThinkingAnalyticsInitializer::RunInitialize(Engine::Ref<ThinkingAnalyticsInitializer> self) {
    if (isInitialized_) {
        co_return;
    }
    Engine::Ref<ThinkingAnalytics::ThinkingAnalyticsAPI> api = GetComponent<ThinkingAnalytics::ThinkingAnalyticsAPI>();
    if (!api || api->tokens.empty()) {
        Log::Error("ThinkingAnalyticsInitializer: the object needs a ThinkingAnalyticsAPI with a token");
        co_return;
    }
    // Shared with the callback, so the string exists for as long as either side holds it.
    auto chosen = std::make_shared<std::string>();
    // A named callback: GCC 12 mishandles a capturing lambda made inside a co_await expression.
    std::function<void(const std::string&)> report = [chosen](const std::string& server) { *chosen = server; };
    co_await SelectPrefferedServer(std::move(report));
    // The wait may span many frames. Both references are checked again before any member is
    // touched.
    if (!self || !api) {
        co_return;
    }
    // Must precede api->Initialize(), so that the SDK starts with the selected address.
    api->tokens.front().serverUrl = *chosen;
    Engine::Console::Log("think prefferedServer " + *chosen);
    api->Initialize();
    ThinkingAnalytics::ThinkingAnalyticsAPI::Identify(Engine::Application::DeviceUniqueIdentifier(), "");
    if (!ingestAuthSecret.empty()) {
        ThinkingAnalytics::ThinkingAnalyticsAPI::SetDynamicSuperProperties(
            std::make_shared<ThinkingAnalyticsIngestAuthProperties>(api->tokens.front().appid, ingestAuthSecret), "");
    }
    ThinkingAnalytics::ThinkingAnalyticsAPI::ClearSuperProperties("");
    ThinkingAnalytics::ThinkingAnalyticsAPI::EnableAutoTrack(ThinkingAnalytics::ALL, "");
    // Set last, so a run that returned early can be repeated.
    isInitialized_ = true;
}

} // namespace Fenwix
