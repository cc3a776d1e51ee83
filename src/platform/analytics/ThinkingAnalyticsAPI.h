// The analytics SDK: a scene component carrying the SDK's settings tokens, and class-level calls
// on the started instances. Our own client, standing in for the vendor's (docs/ANALYTICS.md has
// the wire format, the queue and the settings).
//
//   api->Initialize();                                   // tokens come from the template
//   ThinkingAnalyticsAPI::Identify(deviceId, "");          // "" is the default instance
//   ThinkingAnalyticsAPI::Track("level_up", {{"level", 3}}, "");
//
// Track stores the event in the instance's SQLite queue (WAL) before it returns; a sender thread
// of the instance posts the queue in batches to serverUrl + "/sync" and deletes only what the
// server acknowledged. Every call here is thread-safe.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/GameObject.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ThinkingAnalytics {

// What EnableAutoTrack switches on; values combine as bits.
enum AUTO_TRACK_EVENTS : int {
    NONE = 0,
    APP_START = 1,     // "ta_app_start": when enabled, and on each resume
    APP_END = 2,       // "ta_app_end" with "#duration" (seconds): on pause, quit and shutdown
    APP_CRASH = 16,    // "ta_app_crash" with "#app_crashed_reason": an error the engine's guard caught
    APP_INSTALL = 32,  // "ta_app_install": the first run of the persistent folder
    ALL = APP_START | APP_END | APP_CRASH | APP_INSTALL,
};

// Properties computed afresh for each event, when the event is sent (not when tracked), so a
// re-sent event gets new values. Called from the sender's thread.
class FENWIX_API IDynamicSuperProperties {
public:
    virtual ~IDynamicSuperProperties() = default;
    // Keys and values merged into the event's properties, in this order.
    virtual nlohmann::ordered_json GetDynamicSuperProperties() = 0;
};

// One instance's settings, as the template writes them.
struct Token {
    std::string appid;
    std::string serverUrl;   // base address; events go to serverUrl + "/sync"
    std::string mode = "NORMAL";  // "NORMAL", or "DEBUG": each sent batch is also logged
    std::string timeZone = "UTC"; // "UTC", "Local", or "Custom" with timeZoneId "+08:00"
    std::string timeZoneId;
};

// How hard Track makes an event durable before returning (SQLite's synchronous setting).
enum class QueueSync {
    Full,    // survives a power loss: each Track waits for the disk
    Normal,  // survives a killed process (the WAL is in the page cache), not a power loss
};

class FENWIX_API ThinkingAnalyticsAPI final : public Engine::MonoBehaviour {
    ENGINE_TYPE(ThinkingAnalyticsAPI, Engine::MonoBehaviour, "ThinkingAnalytics.ThinkingAnalyticsAPI")
public:
    // Template field "tokens". The first is the default instance.
    std::vector<Token> tokens;

    // Starts one instance per token (a token whose app id runs already is left alone). The
    // instances live for the process, independent of this component, until Shutdown.
    void Initialize();

    // The instance is chosen by app id; "" is the default (first token of the first Initialize).
    // A call for an instance that does not run is logged and ignored.
    static void Identify(const std::string& distinctId, const std::string& appId = "");
    static std::string GetDistinctId(const std::string& appId = "");
    static void SetDynamicSuperProperties(std::shared_ptr<IDynamicSuperProperties> provider,
                                          const std::string& appId = "");
    static void SetSuperProperties(const nlohmann::ordered_json& properties, const std::string& appId = "");
    static void UnsetSuperProperty(const std::string& name, const std::string& appId = "");
    static nlohmann::ordered_json GetSuperProperties(const std::string& appId = "");
    // Static super properties only; the dynamic provider stays.
    static void ClearSuperProperties(const std::string& appId = "");
    static void EnableAutoTrack(AUTO_TRACK_EVENTS events, const std::string& appId = "");
    // Queues the event (super properties, then `properties`). True once it is in the queue; false
    // (logged) when the instance does not run or the queue could not be written.
    static bool Track(const std::string& eventName, const nlohmann::ordered_json& properties = nlohmann::ordered_json::object(),
                      const std::string& appId = "");
    // Wakes the sender now instead of at its next turn.
    static void Flush(const std::string& appId = "");

    struct SendStats {
        std::uint64_t tracked = 0;     // queued by this process
        std::uint64_t delivered = 0;   // acknowledged as stored
        std::uint64_t duplicates = 0;  // acknowledged as already stored
        std::uint64_t dropped = 0;     // refused as forged, removed from the queue
        std::uint64_t pending = 0;     // in the queue now (also from earlier runs)
    };
    static SendStats GetSendStats(const std::string& appId = "");

    // Settings, read when an instance starts.
    // The default instance's queue file; empty: <persistent>/ThinkingAnalytics/<appid>.queue.db.
    static void SetQueueFile(std::string path);
    static void SetQueueSync(QueueSync sync);
    // Wait after a failed post, doubled on each failure in a row up to `most` (1 s, 60 s).
    static void SetRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds most);
    static void SetBatchSize(int events);  // 50
    // How long quitting waits for the queue to be sent (2 s; 0: not at all). The wait ends as
    // soon as nothing is due or a post fails; what is left stays queued for the next start.
    static void SetQuitDrainLimit(std::chrono::milliseconds limit);

    // Stops every instance (their senders end; unsent events stay queued) and restores the
    // settings. For tools and tests; a game never needs it.
    static void Shutdown();

protected:
    void OnApplicationPause(bool paused) override;
    void OnApplicationQuit() override;
    void OnDestroy() override;
};

} // namespace ThinkingAnalytics
