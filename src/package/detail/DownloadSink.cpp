#include "fenwix/package/detail/DownloadSink.h"

#include "fenwix/core/Errors.h"
#include "fenwix/engine/WebRequest.h"
#include "fenwix/package/detail/ResumeRecord.h"

#include <algorithm>
#include <charconv>
#include <system_error>
#include <vector>

namespace Fenwix::Package::Detail {

namespace {

// A whole decimal number, or none.
std::optional<std::uint64_t> Number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [at, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || at != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// "bytes FIRST-LAST/TOTAL", as a 206 answers one range.
bool ParseContentRange(std::string_view text, std::uint64_t& first, std::uint64_t& last, std::uint64_t& total) {
    if (text.substr(0, 6) != "bytes ") {
        return false;
    }
    text.remove_prefix(6);
    const size_t dash = text.find('-');
    const size_t slash = text.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) {
        return false;
    }
    const auto a = Number(text.substr(0, dash));
    const auto b = Number(text.substr(dash + 1, slash - dash - 1));
    const auto t = Number(text.substr(slash + 1));
    if (!a || !b || !t || *a > *b) {
        return false;
    }
    first = *a;
    last = *b;
    total = *t;
    return true;
}

// What an If-Range may name: a strong ETag (a weak one never matches there), else the date.
std::string ValidatorOf(const Engine::WebRequest& answer) {
    if (auto etag = answer.GetResponseHeader("ETag"); etag && !etag->empty() && etag->rfind("W/", 0) != 0) {
        return *etag;
    }
    return answer.GetResponseHeader("Last-Modified").value_or("");
}

// The blocks of every download in the process. Eight downloads at once then hold about what
// their pending blocks need plus one shared queue, not eight queues and eight sets of spares.
class BlockPool {
public:
    // Never destroyed: a request still alive at exit may hold a sink.
    static BlockPool& Shared() {
        static BlockPool* const pool = new BlockPool;
        return *pool;
    }

    void Join() {
        std::lock_guard lock(mutex_);
        ++sinks_;
    }
    // The last sink gone: the spares go too, so a game holds none between updates.
    void Leave() {
        std::vector<std::string> drop;
        {
            std::lock_guard lock(mutex_);
            if (--sinks_ == 0) {
                drop.swap(free_);
            }
        }
    }

    // An empty block with room for DownloadSink::kBlock bytes. Reused ones spare the page
    // faults of fresh memory.
    std::string Take() {
        {
            std::lock_guard lock(mutex_);
            if (!free_.empty()) {
                std::string block = std::move(free_.back());
                free_.pop_back();
                return block;
            }
        }
        std::string block;
        block.reserve(DownloadSink::kBlock);
        return block;
    }
    void Give(std::string block) {
        if (block.capacity() < DownloadSink::kBlock) {
            return;
        }
        block.clear();
        std::lock_guard lock(mutex_);
        if (free_.size() < DownloadSink::kSpareBlocks) {
            free_.push_back(std::move(block));
        }
    }

    // Main thread: a place in the shared queue for one more block of a sink that has `mine`
    // waiting. A disk slower than the network must not pile the downloads up in memory: past
    // the budget the frame waits for the helpers, as it would for a direct write.
    void Acquire(const std::atomic<size_t>& mine) {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return queued_ < DownloadSink::kMaxQueuedBlocks || mine.load() == 0; });
        ++queued_;
    }
    void Release() {
        {
            std::lock_guard lock(mutex_);
            --queued_;
        }
        room_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable room_;
    std::vector<std::string> free_;
    size_t queued_ = 0;
    size_t sinks_ = 0;
};

} // namespace

DownloadSink::DownloadSink(std::string path, Settings settings)
    : path_(std::move(path)), settings_(std::move(settings)), recordPath_(ResumeRecord::PathFor(path_)),
      record_(recordPath_) {
    // A part is continued only for the digest it was written for: another digest means the
    // remote set changed since, and its bytes are of another file.
    const std::optional<ResumeRecord> record = ResumeRecord::Load(recordPath_);
    if (record && record->digest == settings_.expectedDigest && record->bytes > 0 &&
        (settings_.maxBytes == 0 || record->bytes < settings_.maxBytes) && file_.Reopen(path_, record->bytes).empty()) {
        resumeFrom_ = record->bytes;
        validator_ = record->validator;
        recorded_ = record->validator;
        recordedBytes_ = record->bytes;
    } else {
        record_.Remove();
        if (auto error = file_.Open(path_); !error.empty()) {
            throw IOException(error);
        }
    }
    file_.SetSpaceMargin(settings_.spaceMargin);
    BlockPool::Shared().Join();
    try {
        worker_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        inline_ = true;
        HashKept();
    }
}

DownloadSink::~DownloadSink() {
    restart_.store(true, std::memory_order_relaxed); // a long re-hash is not waited for
    {
        std::lock_guard lock(mutex_);
        abandoned_ = true; // nobody waits for the result any more
        closed_ = true;
    }
    wake_.notify_one();
    if (worker_.joinable()) {
        worker_.join();
    }
    for (Item& item : queue_) {
        if (item.counted) {
            BlockPool::Shared().Release();
        }
    }
    queue_.clear();
    BlockPool::Shared().Give(std::move(pending_));
    BlockPool::Shared().Leave();
    if (!settled_) {
        Keep(); // the helper is gone: its state is ours to read
    }
}

void DownloadSink::Update(std::string_view chunk, const Engine::WebRequest& answer) {
    if (!decided_) {
        Decide(answer);
    }
    if (ignore_) {
        return;
    }
    // The file's error text is set once, before the flag, and never changes after: it can be
    // read here while the helper goes on.
    if (failed_.load(std::memory_order_acquire)) {
        throw IOException(file_.Error());
    }
    if (inline_) {
        Consume(chunk);
        return;
    }
    // Whole blocks: a chunk larger than the room left fills this one and starts the next.
    while (!chunk.empty()) {
        if (pending_.capacity() < kBlock) {
            pending_ = BlockPool::Shared().Take();
        }
        const size_t taken = std::min(kBlock - std::min(kBlock, pending_.size()), chunk.size());
        pending_.append(chunk.substr(0, taken));
        chunk.remove_prefix(taken);
        if (pending_.size() >= kBlock) {
            Hand();
        }
    }
}

// The answer's status and headers say what its body is to the part.
void DownloadSink::Decide(const Engine::WebRequest& answer) {
    decided_ = true;
    const long status = answer.ResponseCode(); // 0: a file URL, whose body is the whole file
    if (status != 0 && (status < 200 || status >= 300)) {
        // An error page is not the package; a range the server cannot serve means the part is
        // not what it has.
        ignore_ = true;
        unusable_ = status == 416;
        return;
    }
    Start start;
    if (status == 206) {
        const std::optional<std::string> range = answer.GetResponseHeader("Content-Range");
        std::uint64_t first = 0, last = 0, total = 0;
        if (resumeFrom_ == 0 || !range || !ParseContentRange(*range, first, last, total) || first != resumeFrom_ ||
            last + 1 != total) {
            unusable_ = true;
            throw IOException("the answer's range (" + range.value_or("none") + ") does not continue the " +
                              std::to_string(resumeFrom_) + " bytes kept");
        }
        start.size = total;
    } else {
        // The whole body (the server ignored the range, or the validator changed).
        start.restart = resumeFrom_ > 0;
        if (const auto length = answer.GetResponseHeader("Content-Length")) {
            start.size = Number(*length);
        }
    }
    if (settings_.maxBytes > 0 && start.size && *start.size > settings_.maxBytes) {
        unusable_ = true;
        throw IOException("Response body larger than " + std::to_string(settings_.maxBytes) + " bytes");
    }
    start.validator = ValidatorOf(answer);
    if (start.validator.empty() && status == 206) {
        start.validator = validator_; // the range was served on it
    }
    validator_ = start.validator;
    if (start.restart) {
        restart_.store(true, std::memory_order_relaxed);
    }
    Enqueue(Item{std::move(start), {}});
}

void DownloadSink::Close(const Engine::WebRequest& answer) {
    if (!decided_) {
        // No body came: a finished answer still says what the file is (an empty body), a
        // failed one nothing.
        if (answer.GetResult() == Engine::WebRequest::Result::Success) {
            try {
                Decide(answer);
            } catch (const Exception&) {
                // unusable_ says it
            }
        } else {
            decided_ = true;
            ignore_ = true;
        }
    }
    if (inline_) {
        FinishFile();
        done_ = true;
        return;
    }
    Hand();
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    wake_.notify_one();
}

bool DownloadSink::Ready(std::chrono::microseconds time) {
    std::unique_lock lock(mutex_);
    return finished_.wait_for(lock, time, [this] { return done_; });
}

std::string DownloadSink::Commit() {
    settled_ = true;
    std::string error = file_.Commit();
    record_.Remove();
    return error;
}

void DownloadSink::Discard() {
    settled_ = true;
    file_.Abandon();
    record_.Remove();
}

void DownloadSink::Keep() {
    settled_ = true;
    if (!unusable_ && !recorded_.empty() && !failed_.load() && writeError_.empty()) {
        file_.Keep();
    } else {
        file_.Abandon();
        record_.Remove();
    }
}

void DownloadSink::Hand() {
    if (pending_.empty()) {
        return;
    }
    BlockPool::Shared().Acquire(queued_);
    queued_.fetch_add(1);
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(Item{std::nullopt, std::move(pending_), true});
    }
    pending_ = std::string(); // the next chunk takes a block from the pool
    wake_.notify_one();
}

void DownloadSink::Enqueue(Item item) {
    if (inline_) {
        Process(item);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(item));
    }
    wake_.notify_one();
}

// Helper thread (or inline) from here on.
void DownloadSink::Process(Item& item) {
    if (item.start) {
        BeginBody(*item.start);
    }
    if (!item.bytes.empty()) {
        Consume(item.bytes);
    }
}

// The kept bytes count in the digest as if they had just arrived, so it covers the whole file.
void DownloadSink::HashKept() {
    if (file_.Kept() == 0) {
        return;
    }
    const bool read = file_.ReadKept([this](std::string_view block) {
        if (restart_.load(std::memory_order_relaxed)) {
            return false; // dropped anyway
        }
        md5_.Update(block);
        return true;
    });
    if (!read) {
        failed_.store(true, std::memory_order_release);
    }
}

void DownloadSink::BeginBody(const Start& start) {
    if (failed_.load(std::memory_order_relaxed)) {
        return;
    }
    if (start.restart) {
        (void)md5_.Finish(); // starts over
        if (!file_.Restart()) {
            failed_.store(true, std::memory_order_release);
            return;
        }
        recordedBytes_ = 0;
    }
    if (start.validator.empty()) {
        // Nothing to ask a later range on: the part is not continued.
        if (!recorded_.empty()) {
            record_.Remove();
        }
        recorded_.clear();
    } else {
        recorded_ = start.validator;
        Record(file_.Flushed());
    }
    if (start.size && !file_.Reserve(*start.size)) {
        failed_.store(true, std::memory_order_release);
    }
}

void DownloadSink::Consume(std::string_view block) {
    md5_.Update(block);
    if (!file_.Append(block)) {
        failed_.store(true, std::memory_order_release);
        return;
    }
    // Counted only once handed to the system, so a killed process never leaves a record that
    // claims bytes the part lacks.
    if (!recorded_.empty() && file_.Flushed() > recordedBytes_) {
        Record(file_.Flushed());
    }
}

void DownloadSink::Record(std::uint64_t bytes) {
    // A record that cannot be written only costs the resume.
    record_.Write(ResumeRecord{recorded_, settings_.expectedDigest, bytes});
    recordedBytes_ = bytes;
}

void DownloadSink::FinishFile() {
    writeError_ = file_.Finish();
    if (writeError_.empty() && !recorded_.empty() && file_.Size() > recordedBytes_) {
        Record(file_.Size());
    }
    digest_ = md5_.Finish();
}

void DownloadSink::Run() {
    HashKept();
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return !queue_.empty() || closed_; });
        if (abandoned_) {
            return;
        }
        if (queue_.empty()) {
            break; // closed and drained
        }
        Item item = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        Process(item);
        BlockPool::Shared().Give(std::move(item.bytes));
        if (item.counted) {
            queued_.fetch_sub(1);
            BlockPool::Shared().Release();
        }
        lock.lock();
    }
    lock.unlock();
    FinishFile();
    lock.lock();
    done_ = true;
    lock.unlock();
    finished_.notify_one();
}

} // namespace Fenwix::Package::Detail
