// Internal to the updater: one package download's bytes, digested and written to disk off the
// main thread.
#pragma once

#include "fenwix/base/DownloadFile.h"
#include "fenwix/package/Hash.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace Fenwix::Package::Detail {

// The bytes go to `path` + ".part" (a Base::DownloadFile) on a helper thread as they arrive:
// the main thread only hands blocks over, so hashing and file writes run beside the transfers
// instead of in the frame. Commit() renames the finished file to `path`, so `path` only ever
// holds a whole, checked download. When no thread can be started the same work is done where
// the bytes arrive.
class DownloadSink {
public:
    // IOException when the file cannot be created.
    explicit DownloadSink(std::string path);
    ~DownloadSink();
    DownloadSink(const DownloadSink&) = delete;
    DownloadSink& operator=(const DownloadSink&) = delete;

    // Main thread. Throws once writing has failed, which ends the transfer.
    void Update(std::string_view chunk);

    // No more bytes; the result follows once the helper has caught up.
    void Close();

    // After Close(): true once everything is digested and written, waiting at most `time`.
    bool Ready(std::chrono::microseconds time);
    // After Ready() said true: the digest, and why the file could not be written (or empty).
    const std::string& Digest() const { return digest_; }
    const std::string& WriteError() const { return writeError_; }

    // After Ready(), with no write error: the checked file takes its name. Empty on success,
    // else the error text.
    std::string Commit();

private:
    static constexpr size_t kBlock = 1 << 20;
    static constexpr size_t kSpareBlocks = 2;
    static constexpr size_t kMaxQueuedBlocks = 32;

    void Hand();
    void Consume(std::string_view block);
    void FinishFile();
    void Run();

    const std::string path_;
    // Opened by the main thread before the helper starts, then the helper's (or inline) until
    // done_; the main thread's again after that (Commit) and after the join (destructor).
    Base::DownloadFile file_;
    Hash::MD5Stream md5_;
    std::string writeError_;
    std::string digest_;
    std::atomic<bool> failed_{false};
    // Main thread only.
    std::string pending_;
    bool inline_ = false;
    // Shared, under mutex_.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::condition_variable drained_;
    std::deque<std::string> queue_;
    std::vector<std::string> spare_;
    bool closed_ = false;
    bool abandoned_ = false;
    bool done_ = false;
    std::thread worker_; // last: it starts once everything above exists
};

} // namespace Fenwix::Package::Detail
