// The durable queue of one analytics instance: a SQLite database in WAL mode. Internal.
#pragma once

#include "fenwix/platform/analytics/ThinkingAnalyticsAPI.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace ThinkingAnalytics::Detail {

struct QueuedEvent {
    std::string uuid;
    std::string event;
    std::string type;         // "track"
    std::string distinctId;
    std::int64_t timeMs = 0;  // when it was tracked, ms since 1970 UTC
    std::string properties;   // JSON object text, the super and event properties at Track time
    int attempts = 0;
};

// One connection shared by the game's threads and the sender, behind one mutex.
class EventQueue {
public:
    // Raises std::runtime_error with SQLite's text when the file cannot be opened as a queue.
    EventQueue(const std::string& path, QueueSync sync);
    ~EventQueue();
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // Committed (to the disk, with QueueSync::Full) when it returns; empty on success, else why.
    std::string Append(const QueuedEvent& event);
    // The oldest events due at `nowMs`, in the order they were tracked.
    std::vector<QueuedEvent> Due(int limit, std::int64_t nowMs);
    void Remove(const std::vector<std::string>& uuids);
    // Not acknowledged: try again from `nextMs` on (the rest of the queue goes on meanwhile).
    void Postpone(const std::string& uuid, std::int64_t nextMs);
    // The earliest time an event is due, none when the queue is empty.
    std::optional<std::int64_t> NextDue();
    std::uint64_t Count();

private:
    void Exec(const char* sql);
    sqlite3_stmt* Prepare(const char* sql);
    std::mutex mutex_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* due_ = nullptr;
    sqlite3_stmt* remove_ = nullptr;
    sqlite3_stmt* postpone_ = nullptr;
    std::string path_;
};

} // namespace ThinkingAnalytics::Detail
