// The ingest server's store: events kept exactly once by their id, and the nonces of signed
// events seen within the accepted clock skew. One SQLite file (WAL); thread-safe.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

struct sqlite3;

namespace FenwixTool {

struct IngestPolicy {
    std::string secret;          // empty: events are not checked for a signature
    std::int64_t maxSkew = 300;  // seconds a signed event's time may be off ours
};

class IngestStore {
public:
    explicit IngestStore(const std::string& path);
    ~IngestStore();
    IngestStore(const IngestStore&) = delete;
    IngestStore& operator=(const IngestStore&) = delete;

    // Takes one posted batch ({"#app_id", "data": [events]}) and answers per event, in order:
    // {"#uuid", "status": "stored" | "duplicate" | "forged" | "invalid", "reason"}. A duplicate
    // id is acknowledged and dropped before anything else is looked at; then, with a secret, an
    // event whose signature is wrong, whose time is outside the skew or whose nonce was used is
    // refused as forged. One transaction per batch: the answers are sent once it is on disk.
    // `show` sees each event with its answer. Raises std::invalid_argument for a body that is
    // not such a batch.
    nlohmann::json Ingest(const nlohmann::json& batch, const IngestPolicy& policy, std::int64_t nowSeconds,
                          const std::function<void(const nlohmann::json& event, const nlohmann::json& answer)>& show);

    // Every stored event as received, oldest first; only those named `event` when given.
    void ForEach(const std::optional<std::string>& event, const std::function<void(const std::string& json)>& fn);

private:
    void Exec(const char* sql);
    std::mutex mutex_;
    sqlite3* db_ = nullptr;
    std::string path_;
};

} // namespace FenwixTool
