// Internal to the updater: the unchanged packages of an update checked on helper threads, beside
// the downloads, so the frame never waits for a file to be hashed.
#pragma once

#include "fenwix/package/detail/VerifiedDigests.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Fenwix::Package::Detail {

class VerifyPool {
public:
    struct Job {
        std::string name;
        std::string path;
        // What the cache remembered for the file, if anything: taken instead of reading the
        // file when the file's identity is still the one it names.
        std::optional<VerifiedDigests::Entry> known;
    };
    struct Result {
        std::string name;
        std::string path;
        std::string digest;     // of the file's bytes; empty when it could not be read
        std::string error;      // why it could not be read
        bool hashed = false;    // read in full (not taken from the cache)
        // The identity the digest belongs to; none when the file changed while it was read.
        std::optional<FileIdentity> identity;
    };

    // Starts up to `threads` helpers (at least one, at most one per job) on `jobs`. When no
    // thread can be started, Take() does the work itself, one file per call.
    VerifyPool(std::vector<Job> jobs, int threads);
    // Stops the helpers after the file each is reading (they look between blocks).
    ~VerifyPool();
    VerifyPool(const VerifyPool&) = delete;
    VerifyPool& operator=(const VerifyPool&) = delete;

    // Main thread: the results finished since the last call.
    std::vector<Result> Take();
    // Main thread: every job's result has been taken.
    bool Done() const { return taken_ == jobs_.size(); }
    size_t Size() const { return jobs_.size(); }

    // A job's result: its identity and digest, the cached one when the identity matches.
    static Result Check(const Job& job, const std::atomic<bool>& stop);

    // Test aid: called on the helper thread with the file's path before a file is read in
    // full. Set it only while no pool exists.
    static void SetBeforeHashForTests(std::function<void(const std::string&)> hook);

private:
    void Run();

    const std::vector<Job> jobs_;
    std::atomic<size_t> next_{0};
    std::atomic<bool> stop_{false};
    size_t taken_ = 0;  // main thread
    std::mutex mutex_;
    std::vector<Result> finished_;  // under mutex_
    std::vector<std::thread> threads_;  // last: they start once everything above exists
};

} // namespace Fenwix::Package::Detail
