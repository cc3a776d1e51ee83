// Starts the analytics SDK on the fastest healthy ingest server. Sits with the SDK component on
// the object made from the channel's analytics template ("ThinkingAnalytics/ThinkingAnalytics",
// "ThinkingAnalytics/TavThinkingAnalytics", built-in resources a game folder may replace).
//
//   auto init = Fenwix::ThinkingAnalyticsInitializer::Instance();
//   co_await init->Initialize();   // probes every server in parallel, then starts the SDK
#pragma once

#include "fenwix/Export.h"

#include "fenwix/core/SingletonBehaviour.h"
#include "fenwix/engine/Routine.h"

#include <functional>
#include <string>
#include <vector>

namespace Fenwix {

class FENWIX_API ThinkingAnalyticsInitializer final : public SingletonBehaviour<ThinkingAnalyticsInitializer> {
    ENGINE_TYPE(ThinkingAnalyticsInitializer, SingletonBehaviour<ThinkingAnalyticsInitializer>,
                "Fenwix.ThinkingAnalyticsInitializer")
public:
    // Template settings. Base addresses without a trailing slash, in order of preference for
    // the fallback; at least one.
    std::vector<std::string> ServerList;
    // Signing secret shared with the ingest server; empty installs no signed properties.
    // Configuration only: never logged, never sent.
    std::string ingestAuthSecret;

    // False until Initialize has made its last SDK call.
    bool IsInitialized() const { return isInitialized_; }

    // Chooses the server, starts the SDK with it, identifies the device, installs the signed
    // properties (with a secret), clears the static super properties and enables auto-tracking.
    // A second run after success does nothing.
    Engine::Routine Initialize();
    // Probes every server in parallel on the shared routine runner and reports the fastest
    // healthy one (the first listed when none is) once all have answered.
    Engine::Routine SelectPrefferedServer(std::function<void(const std::string&)> reportServer);
    // GET server + "/health-check"; `callback` gets the seconds it took (real time) when the body
    // is exactly "ok", else -1. Called exactly once.
    static Engine::Routine HealthCheckServer(std::string server, std::function<void(float)> callback);

    // The probe's whole-request time-out (5 s).
    static void SetHealthCheckTimeout(int seconds);
    static int HealthCheckTimeout();

private:
    Engine::Routine RunInitialize(Engine::Ref<ThinkingAnalyticsInitializer> self);
    bool isInitialized_ = false;
};

} // namespace Fenwix
