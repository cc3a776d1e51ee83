// A small ingest server for the analytics tests, on HttpTestServer: GET /health-check answers
// as told (body, status, delay), POST /sync records every posted event and answers per event,
// "stored" unless the test's answer function says otherwise. Test support only; the tool's
// `fenwix ingest serve` is the real one.
#pragma once

#include "support/HttpTestServer.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace FenwixTest {

class IngestStandIn {
public:
    // Status and reason for one posted event; an empty status leaves the event out of the answer.
    using Answer = std::function<std::pair<std::string, std::string>(const nlohmann::json& event, int attempt)>;

    explicit IngestStandIn(std::string healthBody = "ok", std::chrono::milliseconds healthDelay = {}, int healthStatus = 200) {
        server_.Handle("GET", "/health-check", [=](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(healthDelay);
            res.status = healthStatus;
            res.set_content(healthBody, "text/plain");
        });
        server_.Handle("POST", "/sync", [this](const httplib::Request& req, httplib::Response& res) { Sync(req, res); });
        server_.Start();
    }

    HttpTestServer& Server() { return server_; }
    std::string BaseUrl() const { return server_.BaseUrl(); }
    void SetAnswer(Answer answer) {
        std::lock_guard<std::mutex> lock(mutex_);
        answer_ = std::move(answer);
    }
    // Every event posted, in arrival order (re-sent ones again).
    std::vector<nlohmann::json> Posted() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return posted_;
    }
    std::vector<std::string> Bodies() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return bodies_;
    }
    // Events answered "stored", once each.
    std::vector<nlohmann::json> Stored() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return stored_;
    }
    std::vector<nlohmann::json> StoredNamed(const std::string& name) const {
        std::vector<nlohmann::json> out;
        for (auto& e : Stored()) {
            if (e["#event_name"] == name) out.push_back(e);
        }
        return out;
    }

private:
    void Sync(const httplib::Request& req, httplib::Response& res) {
        auto batch = nlohmann::json::parse(req.body, nullptr, false);
        nlohmann::json results = nlohmann::json::array();
        std::lock_guard<std::mutex> lock(mutex_);
        bodies_.push_back(req.body);
        for (const auto& e : batch["data"]) {
            posted_.push_back(e);
            const std::string uuid = e["#uuid"];
            int attempt = attempts_[uuid]++;
            auto [status, reason] = answer_ ? answer_(e, attempt) : std::pair<std::string, std::string>{"stored", ""};
            if (status == "stored" && !ids_.insert(uuid).second) status = "duplicate";
            if (status == "stored") stored_.push_back(e);
            if (!status.empty()) results.push_back({{"#uuid", uuid}, {"status", status}, {"reason", reason}});
        }
        res.set_content(nlohmann::json({{"code", 0}, {"results", results}}).dump(), "application/json");
    }

    mutable std::mutex mutex_;
    Answer answer_;
    std::vector<nlohmann::json> posted_, stored_;
    std::vector<std::string> bodies_;
    std::set<std::string> ids_;
    std::map<std::string, int> attempts_;
    HttpTestServer server_;  // last: stopped first, before the state its handlers use
};

// Waits (wall time) until `done` holds, stepping `step` between looks; false on time-out.
template <class Done, class Step>
bool WaitUntil(Done done, Step step, double seconds = 8) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace FenwixTest
