/*
 * Writes a download to a ".part" file and computes its MD5 as it goes, with disk and digest work
 * on a helper thread. Update gathers bytes in pending_, Hand queues them as blocks, and Run takes
 * the blocks off and passes them to Consume. Close queues the rest; once Ready gives true the
 * digest and any write error are settled, and Commit renames the file into place. mutex_ guards
 * the queue, the spare blocks and the state flags. Without a helper thread the same steps run
 * inside the caller's own calls.
 */
#include "fenwix/package/DownloadSink.h"

#include "fenwix/core/Errors.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>

namespace Fenwix::Package::Detail {

DownloadSink::DownloadSink(std::string path) : path_(std::move(path)), partPath_(path_ + ".part") {
    file_ = std::fopen(partPath_.c_str(), "wb");
    if (!file_) {
        throw IOException("Cannot write download file " + path_ + " (" + std::strerror(errno) + ")");
    }
    try {
        worker_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        // No thread could be started, so Update and Close do the work themselves.
        inline_ = true;
    }
}

DownloadSink::~DownloadSink() {
    {
        // Run's wait looks at closed_ but not at abandoned_, so both are set; otherwise an idle
        // helper would sleep on and join would hang.
        std::lock_guard lock(mutex_);
        abandoned_ = true; // nobody waits for the result any more
        closed_ = true;
    }
    wake_.notify_one();
    if (worker_.joinable()) {
        worker_.join();
    }
    // Still open when FinishFile has not run, as when the helper left early on abandoned_.
    if (file_) {
        std::fclose(file_);
    }
    if (!committed_) {
        std::remove(partPath_.c_str());
    }
}

void DownloadSink::Update(std::string_view chunk) {
    // The flag is all that is read here; the detailed text stays in writeError_, which belongs to
    // the helper until done_.
    if (failed_.load(std::memory_order_relaxed)) {
        throw IOException("Cannot write download file " + path_);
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
    if (std::rename(partPath_.c_str(), path_.c_str()) != 0) {
        return "Cannot write download file " + path_ + " (" + std::strerror(errno) + ")";
    }
    committed_ = true;
    return {};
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
        // The moved-from string is replaced below, as its content and capacity are unspecified.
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
    if (!writeError_.empty()) {
        return;
    }
    if (std::fwrite(block.data(), 1, block.size(), file_) != block.size()) {
        Fail(errno);
        return;
    }
    written_ += block.size();
    if (written_ - writtenBack_ >= kWriteBackStep) {
        StartWriteBack();
    }
}

void DownloadSink::StartWriteBack() {
    if (std::fflush(file_) != 0) {
        Fail(errno);
        return;
    }
#ifdef __linux__
    ::sync_file_range(::fileno(file_), static_cast<off64_t>(writtenBack_),
                      static_cast<off64_t>(written_ - writtenBack_), SYNC_FILE_RANGE_WRITE);
#endif
    writtenBack_ = written_;
}

void DownloadSink::FinishFile() {
    if (writeError_.empty()) {
        StartWriteBack();
    }
    // fclose flushes what stdio still holds, so a full disk may show first here. The handle is
    // gone even on failure, hence the null.
    const bool closedWell = std::fclose(file_) == 0;
    const int err = errno;
    file_ = nullptr;
    if (!closedWell && writeError_.empty()) {
        Fail(err);
    }
    digest_ = md5_.Finish();
}

void DownloadSink::Fail(int err) {
    writeError_ = "Cannot write download file " + path_ + " (" + std::strerror(err ? err : EIO) + ")";
    failed_.store(true, std::memory_order_relaxed);
}

void DownloadSink::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return !queue_.empty() || closed_; });
        // Checked before the queue, so abandoned blocks are dropped unwritten.
        if (abandoned_) {
            return;
        }
        if (queue_.empty()) {
            break; // closed and drained
        }
        std::string block = std::move(queue_.front());
        queue_.pop_front();
        // Unlocked during the disk write, so Hand can queue more meanwhile.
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
    // Set under the lock after FinishFile, so whoever sees done_ also sees digest_ and
    // writeError_.
    done_ = true;
    lock.unlock();
    finished_.notify_one();
}

} // namespace Fenwix::Package::Detail
