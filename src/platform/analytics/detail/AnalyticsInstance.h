// One started analytics instance: its identity, super properties, queue and sender thread.
// Internal to the SDK client.
#pragma once

#include "fenwix/platform/analytics/ThinkingAnalyticsAPI.h"
#include "fenwix/platform/analytics/detail/EventQueue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace ThinkingAnalytics::Detail {

struct InstanceSettings {
    std::filesystem::path queueFile;
    std::filesystem::path installMarker;
    QueueSync sync = QueueSync::Full;
    std::chrono::milliseconds firstRetry{1000};
    std::chrono::milliseconds mostRetry{60000};
    int batchSize = 50;
    std::chrono::milliseconds quitDrain{2000};
};

class Instance : public std::enable_shared_from_this<Instance> {
public:
    // Opens the queue (raises std::runtime_error when it cannot) and starts the sender.
    Instance(Token token, InstanceSettings settings);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    const Token& GetToken() const { return token_; }

    void Identify(const std::string& distinctId);
    std::string DistinctId();
    void SetDynamicSuperProperties(std::shared_ptr<IDynamicSuperProperties> provider);
    void SetSuperProperties(const nlohmann::ordered_json& properties);
    void UnsetSuperProperty(const std::string& name);
    nlohmann::ordered_json SuperProperties();
    void ClearSuperProperties();
    void EnableAutoTrack(AUTO_TRACK_EVENTS events);
    bool Track(const std::string& eventName, const nlohmann::ordered_json& properties);
    void Flush();
    // Wakes the sender and waits, at most `limit`, until nothing is due or a post fails.
    // True when nothing was left due.
    bool Drain(std::chrono::milliseconds limit);
    const InstanceSettings& GetSettings() const { return settings_; }
    ThinkingAnalyticsAPI::SendStats Stats();

    // Application life cycle, for the automatic start and end events.
    void OnSessionStart();
    void OnSessionEnd();

    // Stops the sender; waits for it (a post in flight is cut short).
    void Stop();

private:
    void SenderLoop();
    // Posts one batch; false when the server did not answer usefully (then nothing changed).
    bool SendBatch(const std::vector<QueuedEvent>& batch);
    nlohmann::ordered_json WireEvent(const QueuedEvent& e, const nlohmann::ordered_json* dynamic) const;
    std::string FormatTime(std::int64_t timeMs) const;

    Token token_;
    InstanceSettings settings_;
    double zoneOffsetHours_ = 0;
    EventQueue queue_;

    std::mutex mutex_;  // the fields below, and the sender's wake-up
    std::string distinctId_;
    nlohmann::ordered_json superProperties_ = nlohmann::ordered_json::object();
    std::shared_ptr<IDynamicSuperProperties> provider_;
    int autoTrack_ = NONE;
    int crashListener_ = 0;
    bool sessionOpen_ = false;
    std::chrono::steady_clock::time_point sessionStart_;
    bool wake_ = false;
    bool stop_ = false;
    std::condition_variable wakeup_;
    // For Drain: the sender found nothing due, or is waiting after a failed post.
    bool idle_ = false;
    bool backingOff_ = false;
    std::condition_variable drained_;

    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> tracked_{0}, delivered_{0}, duplicates_{0}, dropped_{0};
    std::thread sender_;
};

// A new random id, 36 characters (8-4-4-4-12 lowercase hex).
std::string NewEventId();

} // namespace ThinkingAnalytics::Detail
