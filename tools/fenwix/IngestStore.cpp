/*
 * Writes batches of JSON events to a SQLite database and reads them back in insertion order. The
 * constructor opens the file and creates what is missing of the schema, so the other methods can
 * rely on the tables. Ingest runs one write transaction per batch: each event is checked for
 * shape, then for a known id, then for signature, time and nonce, and is inserted only if it
 * passes. Ingest and ForEach share one connection and hold mutex_ for their whole run, callbacks
 * included, so a callback must not call back into the store.
 */
#include "IngestStore.h"

#include "fenwix/analytics/ThinkingAnalyticsIngestAuthProperties.h"

#include <openssl/crypto.h>
#include <sqlite3.h>

#include <memory>
#include <stdexcept>

namespace FenwixTool {

namespace {

using Statement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

// The returned handle finalizes the statement when it goes out of scope, on exceptions too. A
// failed prepare leaves the pointer null, so there is nothing to release before the throw.
Statement Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
        throw std::runtime_error(std::string("ingest store: ") + sqlite3_errmsg(db));
    }
    return Statement(s, sqlite3_finalize);
}

// Parameter numbers start at 1. SQLITE_TRANSIENT makes SQLite copy the text at once, which lets
// callers pass temporaries that are gone before the statement is stepped.
void Bind(sqlite3_stmt* s, int i, const std::string& text) {
    sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

bool IsLowerHex(const std::string& text, size_t size) {
    if (text.size() != size) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

nlohmann::json Answer(const std::string& uuid, const char* status, const std::string& reason = {}) {
    nlohmann::json a = {{"#uuid", uuid}, {"status", status}};
    if (!reason.empty()) a["reason"] = reason;
    return a;
}

} // namespace

// If anything here throws, the destructor does not run, so each failure path closes the handle
// itself.
IngestStore::IngestStore(const std::string& path) : path_(path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it holds the error text,
        // so the message is copied before the close. The handle is null only when it could not be
        // allocated, and closing null does nothing.
        std::string why = db_ ? sqlite3_errmsg(db_) : "cannot open";
        sqlite3_close(db_);
        throw std::runtime_error("ingest store " + path + ": " + why);
    }
    // Another process, such as ls on the same file, may hold a lock; SQLite then retries for up to
    // 5000 ms before it reports busy.
    sqlite3_busy_timeout(db_, 5000);
    try {
        Exec("PRAGMA journal_mode=WAL");
        // In WAL mode this syncs the log at every commit. With NORMAL a power loss could drop a
        // batch that had already been answered as stored.
        Exec("PRAGMA synchronous=FULL");
        Exec("CREATE TABLE IF NOT EXISTS events (seq INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT NOT NULL UNIQUE,"
             " app_id TEXT NOT NULL, event TEXT NOT NULL, received_ms INTEGER NOT NULL, body TEXT NOT NULL)");
        Exec("CREATE INDEX IF NOT EXISTS events_by_name ON events (event)");
        Exec("CREATE TABLE IF NOT EXISTS nonces (nonce TEXT PRIMARY KEY, ts INTEGER NOT NULL)");
        // Each batch purges the nonces that left the window; without this it scans them all.
        Exec("CREATE INDEX IF NOT EXISTS nonces_by_time ON nonces (ts)");
    } catch (...) {
        sqlite3_close(db_);
        throw;
    }
}

IngestStore::~IngestStore() {
    sqlite3_close(db_);
}

void IngestStore::Exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // The message belongs to SQLite, so it is copied before sqlite3_free releases it.
        std::string why = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error("ingest store " + path_ + ": " + why);
    }
}

nlohmann::json IngestStore::Ingest(const nlohmann::json& batch, const IngestPolicy& policy, std::int64_t now,
                                   const std::function<void(const nlohmann::json&, const nlohmann::json&)>& show) {
    if (!batch.is_object() || !batch.contains("data") || !batch["data"].is_array()) {
        throw std::invalid_argument("expected {\"#app_id\": ..., \"data\": [events]}");
    }
    const std::string batchAppId = batch.contains("#app_id") && batch["#app_id"].is_string() ? batch["#app_id"].get<std::string>() : "";
    std::lock_guard<std::mutex> lock(mutex_);
    // Takes the write lock at once, so a wait for another writer happens here and not halfway
    // through the batch. It stands before the try because a failed BEGIN leaves nothing to roll
    // back.
    Exec("BEGIN IMMEDIATE");
    nlohmann::json results = nlohmann::json::array();
    // Points into the caller's batch, which outlives this call, but copies each answer, since
    // results may move its elements as it grows.
    std::vector<std::pair<const nlohmann::json*, nlohmann::json>> shown;
    try {
        auto known = Prepare(db_, "SELECT 1 FROM events WHERE uuid = ?");
        auto usedNonce = Prepare(db_, "SELECT 1 FROM nonces WHERE nonce = ?");
        auto insert = Prepare(db_, "INSERT INTO events (uuid, app_id, event, received_ms, body) VALUES (?,?,?,?,?)");
        auto insertNonce = Prepare(db_, "INSERT INTO nonces (nonce, ts) VALUES (?,?)");
        // Nonces older than the window cannot come back: their time is refused as stale.
        auto purge = Prepare(db_, "DELETE FROM nonces WHERE ts < ?");
        // Uses the same bound as the stale check below. With now 1000 and maxSkew 300, nonces
        // before 700 go, while one at exactly 700 stays because its time is still accepted.
        sqlite3_bind_int64(purge.get(), 1, now - policy.maxSkew);
        sqlite3_step(purge.get());
        for (const auto& event : batch["data"]) {
            // The order of the tests matters: on a const json, operator[] requires the key to
            // exist, so contains must come first.
            const bool shaped = event.is_object() && event.contains("#uuid") && event["#uuid"].is_string() &&
                                !event["#uuid"].get<std::string>().empty() && event.contains("#event_name") &&
                                event["#event_name"].is_string();
            if (!shaped) {
                // Echoes the id if there is a usable string, so that the sender can match the
                // answer; otherwise it is empty and only the position in results tells.
                std::string uuid = event.is_object() && event.contains("#uuid") && event["#uuid"].is_string()
                                       ? event["#uuid"].get<std::string>() : "";
                results.push_back(Answer(uuid, "invalid", "an event needs \"#uuid\" and \"#event_name\""));
                shown.emplace_back(&event, results.back());
                continue;
            }
            const std::string uuid = event["#uuid"].get<std::string>();
            // A stepped statement must be reset before it can be bound again. The lookup also sees
            // rows inserted earlier in this transaction, so a second copy of an id within one
            // batch is a duplicate too.
            sqlite3_reset(known.get());
            Bind(known.get(), 1, uuid);
            if (sqlite3_step(known.get()) == SQLITE_ROW) {
                results.push_back(Answer(uuid, "duplicate"));
                shown.emplace_back(&event, results.back());
                continue;
            }
            // The event's own app id wins over the batch's. The chosen one is both stored and used
            // in the signed text, so the signer must have used the same.
            const std::string appId = event.contains("#app_id") && event["#app_id"].is_string() ? event["#app_id"].get<std::string>() : batchAppId;
            std::string nonce;
            std::int64_t ts = 0;
            if (!policy.secret.empty()) {
                // Stands in for missing properties, so such an event ends as unsigned through the
                // same test. It is a named object because p is a reference and must not outlive
                // what it refers to.
                const nlohmann::json empty = nlohmann::json::object();
                const auto& p = event.contains("properties") && event["properties"].is_object() ? event["properties"] : empty;
                std::string reason;
                if (!p.contains("ta_auth_ts") || !p["ta_auth_ts"].is_number_integer() || !p.contains("ta_auth_nonce") ||
                    !p["ta_auth_nonce"].is_string() || !p.contains("ta_auth_sig") || !p["ta_auth_sig"].is_string()) {
                    reason = "unsigned";
                } else {
                    ts = p["ta_auth_ts"].get<std::int64_t>();
                    nonce = p["ta_auth_nonce"].get<std::string>();
                    const std::string sig = p["ta_auth_sig"].get<std::string>();
                    // The signed text joins three parts with dots: app id demo, time 1000 and
                    // nonce N give demo.1000.N.
                    const std::string expected = Fenwix::ThinkingAnalyticsIngestAuthProperties::HmacSha256Hex(
                        policy.secret, appId + "." + std::to_string(ts) + "." + nonce);
                    // The size test must precede CRYPTO_memcmp, which reads sig.size() bytes from
                    // both buffers. The comparison takes the same time wherever the first
                    // difference lies.
                    if (!IsLowerHex(nonce, 32) || sig.size() != expected.size() ||
                        CRYPTO_memcmp(sig.data(), expected.data(), sig.size()) != 0) {
                        reason = "signature";
                    } else if (ts < now - policy.maxSkew || ts > now + policy.maxSkew) {
                        // Both ends of the window are accepted: with now 1000 and maxSkew 300,
                        // times from 700 to 1300 pass, 699 and 1301 do not.
                        reason = "stale";
                    } else {
                        sqlite3_reset(usedNonce.get());
                        Bind(usedNonce.get(), 1, nonce);
                        if (sqlite3_step(usedNonce.get()) == SQLITE_ROW) reason = "replayed";
                    }
                }
                if (!reason.empty()) {
                    results.push_back(Answer(uuid, "forged", reason));
                    shown.emplace_back(&event, results.back());
                    continue;
                }
                // Written in the same transaction as the event. A later event of this batch with
                // the same nonce is therefore replayed, while a rollback also frees the nonce, so
                // a repeated batch is not refused for it.
                sqlite3_reset(insertNonce.get());
                Bind(insertNonce.get(), 1, nonce);
                sqlite3_bind_int64(insertNonce.get(), 2, ts);
                if (sqlite3_step(insertNonce.get()) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
            }
            sqlite3_reset(insert.get());
            Bind(insert.get(), 1, uuid);
            Bind(insert.get(), 2, appId);
            Bind(insert.get(), 3, event["#event_name"].get<std::string>());
            // The column holds milliseconds but now has whole seconds, so 1000 is stored as
            // 1000000, and all events of a batch share one value.
            sqlite3_bind_int64(insert.get(), 4, now * 1000);
            Bind(insert.get(), 5, event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
            if (sqlite3_step(insert.get()) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
            results.push_back(Answer(uuid, "stored"));
            shown.emplace_back(&event, results.back());
        }
        Exec("COMMIT");
    } catch (...) {
        // Calls SQLite directly because Exec could throw and replace the exception being handled.
        // The prepared statements were already finalized on leaving the try block.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    if (show) {
        // Runs only after the commit, so a batch that was rolled back is never shown.
        for (const auto& [event, answer] : shown) show(*event, answer);
    }
    return results;
}

// Sorting by seq gives insertion order, as seq grows with each insert. The name is bound as a
// parameter, so quotes in it cannot change the query.
void IngestStore::ForEach(const std::optional<std::string>& event, const std::function<void(const std::string&)>& fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto s = Prepare(db_, event ? "SELECT body FROM events WHERE event = ? ORDER BY seq" : "SELECT body FROM events ORDER BY seq");
    if (event) Bind(s.get(), 1, *event);
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(s.get(), 0);
        // The text is copied with its byte count before fn sees it, since SQLite's buffer is valid
        // only until the next step.
        fn(std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(s.get(), 0))));
    }
}

} // namespace FenwixTool
