// Internal to the updater: one package download's bytes, digested and written to disk off the
// main thread, continuing the part an interrupted download left.
#pragma once

#include "fenwix/base/DownloadFile.h"
#include "fenwix/package/Hash.h"
#include "fenwix/package/detail/ResumeRecord.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace Engine {
class WebRequest;
}

namespace Fenwix::Package::Detail {

// The bytes go to `path` + ".part" (a Base::DownloadFile) on a helper thread as they arrive:
// the main thread only hands blocks over, so hashing and file writes run beside the transfers
// instead of in the frame. Commit() renames the finished file to `path`, so `path` only ever
// holds a whole, checked download. When no thread can be started the same work is done where
// the bytes arrive.
//
// Beside the part a record (ResumeRecord, `path` + ".resume") says which answer's bytes it
// holds (the validator), for which digest, and how many are written (brought up to date each
// time the file hands its bytes to the system, every 256 KB: see ResumeRecordFile). A later sink for the same
// digest continues that part: the caller asks for the rest (ResumeFrom(), Validator()), the
// kept bytes are hashed again on the helper thread, and the answer's first chunk decides
// whether it continues the part (206 from the kept size), replaces it (200), or is no package
// bytes at all (an error page, dropped). The free space is checked, and the blocks reserved,
// once the answer says how long the file will be, before its bytes are written.
class DownloadSink {
public:
    struct Settings {
        std::string expectedDigest;
        std::uint64_t maxBytes = 0;    // the most the whole file may hold; 0: no limit
        std::uint64_t spaceMargin = 0; // bytes left free on the disk
    };

    // IOException when no part file can be had.
    DownloadSink(std::string path, Settings settings);
    // A part neither committed nor discarded stays for a later sink when it has a record that
    // can continue it, and is removed otherwise.
    ~DownloadSink();
    DownloadSink(const DownloadSink&) = delete;
    DownloadSink& operator=(const DownloadSink&) = delete;

    // The bytes the part holds already (0: none), and the validator of the answer they came
    // from: the request asks for "bytes=N-" if that validator still holds.
    std::uint64_t ResumeFrom() const { return resumeFrom_; }
    const std::string& Validator() const { return validator_; }

    // Main thread, for each chunk of the body of `answer` (the request being received). Throws
    // once writing has failed, or when the answer cannot continue the part, which ends the
    // transfer.
    void Update(std::string_view chunk, const Engine::WebRequest& answer);

    // No more bytes; `answer` is the ended request. The result follows once the helper has
    // caught up.
    void Close(const Engine::WebRequest& answer);

    // After Close(): true once everything is digested and written, waiting at most `time`.
    bool Ready(std::chrono::microseconds time);
    // After Ready() said true: the digest of the whole file, and why the file could not be
    // written (or empty); whether that was for want of space.
    const std::string& Digest() const { return digest_; }
    const std::string& WriteError() const { return writeError_; }
    bool OutOfSpace() const { return file_.OutOfSpace(); }
    // The answer showed the part cannot be continued (416, or a range that does not fit it).
    bool Unusable() const { return unusable_; }

    // After Ready(), with no write error: the checked file takes its name and the record goes.
    // Empty on success, else the error text.
    std::string Commit();
    // After Ready(): the part and its record are removed; the next download starts afresh.
    void Discard();
    // After Ready(): the part is closed and left, with its record, for a later sink to continue
    // (removed instead when nothing could continue it). The destructor does the same.
    void Keep();

    // The received bytes wait for the helper in blocks of this size. The blocks of every sink
    // come from one pool: at most kMaxQueuedBlocks wait in all the queues together (a sink with
    // none waiting may always hand one over), and kSpareBlocks free ones are kept for reuse while
    // any sink lives. Small blocks hold little in memory per download and lose little when the
    // process dies with them.
    static constexpr size_t kBlock = 256 * 1024;
    static constexpr size_t kSpareBlocks = 8;
    static constexpr size_t kMaxQueuedBlocks = 16;

private:

    // How the answer's body goes into the part, decided at its first chunk.
    struct Start {
        bool restart = false;     // the part's kept bytes are dropped first
        std::string validator;    // empty: the part cannot be continued later
        std::optional<std::uint64_t> size; // the whole file's, when the answer says
    };
    struct Item {
        std::optional<Start> start;
        std::string bytes;
        bool counted = false; // holds a place in the pool's queue budget
    };

    void Decide(const Engine::WebRequest& answer);
    void Hand();
    void Enqueue(Item item);
    void Process(Item& item);
    void Consume(std::string_view block);
    void BeginBody(const Start& start);
    void HashKept();
    void Record(std::uint64_t bytes);
    void FinishFile();
    void Run();

    const std::string path_;
    const Settings settings_;
    const std::string recordPath_;
    // The helper's (or inline) while it runs; the main thread's before it starts and after.
    ResumeRecordFile record_;
    // Opened by the main thread before the helper starts, then the helper's (or inline) until
    // done_; the main thread's again after that (Commit, Discard) and after the join.
    Base::DownloadFile file_;
    Hash::MD5Stream md5_;
    std::string writeError_;
    std::string digest_;
    std::atomic<bool> failed_{false};
    std::atomic<bool> restart_{false}; // stops the hashing of kept bytes a restart drops
    // The helper's (or inline): the validator the part's record names ("" for none yet), and
    // the bytes it counts.
    std::string recorded_;
    std::uint64_t recordedBytes_ = 0;
    // Main thread only.
    std::uint64_t resumeFrom_ = 0;
    std::string validator_;
    bool decided_ = false;
    bool ignore_ = false;
    bool unusable_ = false;
    bool settled_ = false; // committed or discarded
    std::string pending_;
    bool inline_ = false;
    // Shared, under mutex_.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::deque<Item> queue_;
    // Blocks handed over and not yet written (the helper's count, read by the main thread).
    std::atomic<size_t> queued_{0};
    bool closed_ = false;
    bool abandoned_ = false;
    bool done_ = false;
    std::thread worker_; // last: it starts once everything above exists
};

} // namespace Fenwix::Package::Detail
