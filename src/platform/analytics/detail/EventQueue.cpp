/*
 * Stores events as rows of one SQLite table, over a single connection guarded by mutex_. Append
 * adds a row, Due reads rows without taking them out, and the caller then settles each one with
 * Remove or Postpone; a row left alone is returned again by the next Due. The constructor prepares
 * the four statements that are used repeatedly, and each use resets its statement so that it can
 * be bound again and holds no lock between calls.
 */
#include "fenwix/platform/analytics/detail/EventQueue.h"

#include <sqlite3.h>

#include <stdexcept>

namespace ThinkingAnalytics::Detail {

namespace {

std::string Column(sqlite3_stmt* s, int i) {
    const unsigned char* text = sqlite3_column_text(s, i);
    // The text is fetched before its length, because sqlite3_column_bytes then reports the UTF-8
    // size of that same text. Passing the length keeps embedded zero bytes; NULL becomes an empty
    // string.
    return text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(s, i)))
                : std::string();
}

void Bind(sqlite3_stmt* s, int i, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string need not outlive the call.
    sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

} // namespace

EventQueue::EventQueue(const std::string& path, QueueSync sync) : path_(path) {
    // NOMUTEX turns off SQLite's own locking of the connection, so every use after construction
    // has to hold mutex_.
    int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open can still leave a handle, which holds the message and must be closed; the
        // text is therefore copied before the close.
        std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        throw std::runtime_error("analytics queue " + path + ": " + why);
    }
    try {
        // Set before the first statement, so that a lock held by another connection is waited for,
        // up to 5 seconds, instead of failing at once.
        sqlite3_busy_timeout(db_, 5000);
        Exec("PRAGMA journal_mode=WAL");
        Exec(sync == QueueSync::Full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
        Exec("CREATE TABLE IF NOT EXISTS events ("
             "seq INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT NOT NULL UNIQUE, event TEXT NOT NULL,"
             "type TEXT NOT NULL, distinct_id TEXT NOT NULL, time_ms INTEGER NOT NULL,"
             "properties TEXT NOT NULL, attempts INTEGER NOT NULL DEFAULT 0, next_ms INTEGER NOT NULL DEFAULT 0)");
        insert_ = Prepare("INSERT INTO events (uuid, event, type, distinct_id, time_ms, properties) VALUES (?,?,?,?,?,?)");
        due_ = Prepare("SELECT uuid, event, type, distinct_id, time_ms, properties, attempts FROM events "
                       "WHERE next_ms <= ? ORDER BY seq LIMIT ?");
        remove_ = Prepare("DELETE FROM events WHERE uuid = ?");
        postpone_ = Prepare("UPDATE events SET attempts = attempts + 1, next_ms = ? WHERE uuid = ?");
    } catch (...) {
        // The destructor does not run when a constructor throws, so the cleanup is repeated here.
        // Statements not yet prepared are null, which sqlite3_finalize accepts, and they go first
        // because sqlite3_close refuses while one is open.
        for (auto* s : {insert_, due_, remove_, postpone_}) sqlite3_finalize(s);
        sqlite3_close(db_);
        throw;
    }
}

EventQueue::~EventQueue() {
    for (auto* s : {insert_, due_, remove_, postpone_}) sqlite3_finalize(s);
    sqlite3_close(db_);
}

void EventQueue::Exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::string why = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error("analytics queue " + path_ + ": " + why);
    }
}

// Takes no lock, like Exec: both run only from the constructor, before another thread can have the
// object.
sqlite3_stmt* EventQueue::Prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
        throw std::runtime_error("analytics queue " + path_ + ": " + sqlite3_errmsg(db_));
    }
    return s;
}

std::string EventQueue::Append(const QueuedEvent& e) {
    std::lock_guard<std::mutex> lock(mutex_);
    sqlite3_reset(insert_);
    Bind(insert_, 1, e.uuid);
    Bind(insert_, 2, e.event);
    Bind(insert_, 3, e.type);
    Bind(insert_, 4, e.distinctId);
    sqlite3_bind_int64(insert_, 5, e.timeMs);
    Bind(insert_, 6, e.properties);
    // Outside a transaction the insert commits within this step. A uuid already in the table
    // breaks the UNIQUE rule, so nothing is added and the caller gets SQLite's text.
    int rc = sqlite3_step(insert_);
    sqlite3_reset(insert_);
    return rc == SQLITE_DONE ? std::string() : std::string(sqlite3_errmsg(db_));
}

// The time filter applies before the limit, so postponed rows take no places in the batch. With
// limit 2 and rows A, B, C, where B is postponed past nowMs, the result is A and C.
std::vector<QueuedEvent> EventQueue::Due(int limit, std::int64_t nowMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<QueuedEvent> out;
    sqlite3_reset(due_);
    sqlite3_bind_int64(due_, 1, nowMs);
    sqlite3_bind_int(due_, 2, limit);
    while (sqlite3_step(due_) == SQLITE_ROW) {
        QueuedEvent e;
        e.uuid = Column(due_, 0);
        e.event = Column(due_, 1);
        e.type = Column(due_, 2);
        e.distinctId = Column(due_, 3);
        e.timeMs = sqlite3_column_int64(due_, 4);
        e.properties = Column(due_, 5);
        e.attempts = sqlite3_column_int(due_, 6);
        out.push_back(std::move(e));
    }
    sqlite3_reset(due_);
    return out;
}

void EventQueue::Remove(const std::vector<std::string>& uuids) {
    if (uuids.empty()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // One transaction, one sync for the whole batch.
    sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (const auto& id : uuids) {
        // A statement that has been stepped must be reset before it accepts a new binding.
        sqlite3_reset(remove_);
        Bind(remove_, 1, id);
        sqlite3_step(remove_);
    }
    sqlite3_reset(remove_);
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
}

void EventQueue::Postpone(const std::string& uuid, std::int64_t nextMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    sqlite3_reset(postpone_);
    sqlite3_bind_int64(postpone_, 1, nextMs);
    Bind(postpone_, 2, uuid);
    sqlite3_step(postpone_);
    sqlite3_reset(postpone_);
}

std::optional<std::int64_t> EventQueue::NextDue() {
    std::lock_guard<std::mutex> lock(mutex_);
    sqlite3_stmt* s = nullptr;
    std::optional<std::int64_t> next;
    // MIN over an empty table still yields one row, holding NULL, so the type check is what tells
    // an empty queue from a time of 0, the value of rows never postponed.
    if (sqlite3_prepare_v2(db_, "SELECT MIN(next_ms) FROM events", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW && sqlite3_column_type(s, 0) != SQLITE_NULL) {
        next = sqlite3_column_int64(s, 0);
    }
    sqlite3_finalize(s);
    return next;
}

std::uint64_t EventQueue::Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    sqlite3_stmt* s = nullptr;
    std::uint64_t n = 0;
    if (sqlite3_prepare_v2(db_, "SELECT COUNT(*) FROM events", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
        n = static_cast<std::uint64_t>(sqlite3_column_int64(s, 0));
    }
    sqlite3_finalize(s);
    return n;
}

} // namespace ThinkingAnalytics::Detail
