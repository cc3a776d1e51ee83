#include "fenwix/package/detail/DownloadSink.h"

#include "fenwix/core/Errors.h"

#include <system_error>

namespace Fenwix::Package::Detail {

DownloadSink::DownloadSink(std::string path) : path_(std::move(path)) {
    if (auto error = file_.Open(path_); !error.empty()) {
        throw IOException(error);
    }
    try {
        worker_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        inline_ = true;
    }
}

DownloadSink::~DownloadSink() {
    {
        std::lock_guard lock(mutex_);
        abandoned_ = true; // nobody waits for the result any more
        closed_ = true;
    }
    wake_.notify_one();
    if (worker_.joinable()) {
        worker_.join();
    }
    // file_ goes after this: a part file not committed is closed and removed.
}

void DownloadSink::Update(std::string_view chunk) {
    // The file's error text is set once, before the flag, and never changes after: it can be
    // read here while the helper goes on.
    if (failed_.load(std::memory_order_acquire)) {
        throw IOException(file_.Error());
    }
    if (inline_) {
        Consume(chunk);
        return;
    }
    pending_.append(chunk);
    if (pending_.size() >= kBlock) {
        Hand();
    }
}

void DownloadSink::Close() {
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
    return file_.Commit();
}

void DownloadSink::Hand() {
    if (pending_.empty()) {
        return;
    }
    {
        std::unique_lock lock(mutex_);
        // A disk slower than the network must not pile the download up in memory: past
        // this much the frame waits for the helper, as it would for a direct write.
        drained_.wait(lock, [this] { return queue_.size() < kMaxQueuedBlocks; });
        queue_.push_back(std::move(pending_));
        // Blocks go round: fresh ones would cost page faults for every megabyte.
        if (!spare_.empty()) {
            pending_ = std::move(spare_.back());
            spare_.pop_back();
        } else {
            pending_ = std::string();
        }
    }
    pending_.clear();
    pending_.reserve(kBlock);
    wake_.notify_one();
}

// Helper thread (or inline): digest and write one block.
void DownloadSink::Consume(std::string_view block) {
    md5_.Update(block);
    if (!file_.Append(block)) {
        failed_.store(true, std::memory_order_release);
    }
}

void DownloadSink::FinishFile() {
    writeError_ = file_.Finish();
    digest_ = md5_.Finish();
}

void DownloadSink::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return !queue_.empty() || closed_; });
        if (abandoned_) {
            return;
        }
        if (queue_.empty()) {
            break; // closed and drained
        }
        std::string block = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        drained_.notify_one();
        Consume(block);
        lock.lock();
        if (spare_.size() < kSpareBlocks) {
            spare_.push_back(std::move(block));
        }
    }
    lock.unlock();
    FinishFile();
    lock.lock();
    done_ = true;
    lock.unlock();
    finished_.notify_one();
}

} // namespace Fenwix::Package::Detail
