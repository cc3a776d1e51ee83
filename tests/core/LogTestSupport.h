// Helpers shared by the logging tests.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "fenwix/core/Log.h"
#include "fenwix/core/Logger.h"

namespace LogTesting {

// A sink that keeps what it is given.
class RecordingLogger : public Fenwix::Logger {
public:
    explicit RecordingLogger(std::string name = {}) : name_(std::move(name)) {}

    void WriteLog(Fenwix::LogLevel level, std::string_view message) override {
        std::lock_guard<std::mutex> lock(mutex_);
        levels_.push_back(level);
        lines_.emplace_back(message);
        if (order_ != nullptr) {
            order_->push_back(name_);
        }
    }

    std::vector<std::string> Lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    std::vector<Fenwix::LogLevel> Levels() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return levels_;
    }
    // Records this sink's name in a shared list on each line, to see dispatch order.
    void RecordOrderIn(std::vector<std::string>* order) { order_ = order; }

private:
    mutable std::mutex mutex_;
    std::string name_;
    std::vector<std::string> lines_;
    std::vector<Fenwix::LogLevel> levels_;
    std::vector<std::string>* order_ = nullptr;
};

// 2026-05-01T08:09:10.123 (plus 999 microseconds, which must not round up).
inline std::chrono::system_clock::time_point SampleNow() {
    using namespace std::chrono;
    return sys_days{year{2026} / 5 / 1} + hours{8} + minutes{9} + seconds{10} + microseconds{123999};
}
inline constexpr const char* SampleStamp = "2026-05-01T08:09:10.123";

// Log as at first use (one console sink, the real clock) for the test and again after it, so
// no sink or fixed clock a test set is left for the next. Hold one in the fixture.
class FreshLog {
public:
    FreshLog() { Fenwix::Log::ResetForTesting(); }
    ~FreshLog() { Fenwix::Log::ResetForTesting(); }
    FreshLog(const FreshLog&) = delete;
    FreshLog& operator=(const FreshLog&) = delete;
};

} // namespace LogTesting
