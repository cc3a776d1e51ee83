// `fenwix ingest serve` as a process for the analytics tool tests: started on a free port of
// 127.0.0.1, its address read from its first line, ended with SIGKILL.
#pragma once

#include "UpdateToolSupport.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace IngestToolTest {

// Starts the tool on a database, learns its port, and turns each /sync reply into short status
// strings; Stored then reads the same database through a second run of the tool. The constructor
// returns once the port is known, so Post can follow at once. Both helpers derive a process name
// from the database path, ending in ".serve" and ".ls", which keeps the two runs apart.
class IngestServer {
public:
    IngestServer(const std::filesystem::path& db, std::vector<std::string> extra = {})
        : process_(Args(db, std::move(extra)), db.string() + ".serve") {
        // If this throws, process_ is already built, so its destructor still runs.
        port_ = UpdateToolTest::ListeningPort(process_, "ingest server");
    }
    int Port() const { return port_; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string Out() const { return process_.Out(); }
    std::string Err() const { return process_.Err(); }
    void Stop() { process_.Kill(); }

    // Posts one batch to /sync; the per-event statuses, in order (empty when it failed).
    std::vector<std::string> Post(const nlohmann::json& batch, int* status = nullptr) const {
        httplib::Client client("127.0.0.1", port_);
        auto res = client.Post("/sync", batch.dump(), "application/json");
        // 0 means no HTTP answer came at all, which the empty result alone can't tell from a
        // refusal such as 400.
        if (status) *status = res ? res->status : 0;
        std::vector<std::string> out;
        if (!res || res->status != 200) return out;
        const auto answer = nlohmann::json::parse(res->body);
        for (const auto& r : answer["results"]) {
            // Status "forged" with reason "signature" becomes "forged:signature"; an answer
            // without a reason stays "stored".
            out.push_back(r["status"].get<std::string>() + (r.contains("reason") ? ":" + r["reason"].get<std::string>() : ""));
        }
        return out;
    }

private:
    static std::vector<std::string> Args(const std::filesystem::path& db, std::vector<std::string> extra) {
        std::vector<std::string> args = {"ingest", "serve", "--db", db.string()};
        // Port 0 lets the system choose. A caller's own port must come as the separate argument
        // "--port" to be noticed here.
        if (std::find(extra.begin(), extra.end(), "--port") == extra.end()) {
            args.insert(args.end(), {"--port", "0"});
        }
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    UpdateToolTest::ToolProcess process_;
    int port_ = 0;
};

// `fenwix ingest ls` output as parsed events.
inline std::vector<nlohmann::json> Stored(const std::filesystem::path& db, const std::string& event = {}) {
    std::vector<std::string> args = {"ingest", "ls", "--db", db.string()};
    if (!event.empty()) {
        args.push_back("--event");
        args.push_back(event);
    }
    UpdateToolTest::ToolProcess ls(args, db.string() + ".ls");
    if (ls.Wait() != 0) throw std::runtime_error("ingest ls failed: " + ls.Err());
    std::vector<nlohmann::json> events;
    std::istringstream lines(ls.Out());
    for (std::string line; std::getline(lines, line);) {
        // Parsing an empty line would throw, so it is skipped.
        if (!line.empty()) events.push_back(nlohmann::json::parse(line));
    }
    return events;
}

} // namespace IngestToolTest
