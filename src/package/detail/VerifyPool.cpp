/*
 * Computes MD5 digests for a list of files on a few threads and hands the results over in groups.
 * Workers claim jobs through one atomic counter, run Check on each and append to a list under the
 * mutex; Take swaps that list out, or checks one file itself per call when no thread could start.
 * A job whose known identity still matches the opened file gets its known digest without a read.
 * Results arrive in the order they finish, not in job order.
 */
#include "fenwix/package/detail/VerifyPool.h"

#include "fenwix/package/Hash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <system_error>

namespace Fenwix::Package::Detail {

namespace {

constexpr size_t kBlock = 1 << 20;
constexpr size_t kAlignment = 4096;  // whole pages: the kernel's copy to an unaligned buffer is slower

// Memory from std::aligned_alloc has to go back through std::free; the default deleter of
// unique_ptr would use delete.
struct FreeBuffer {
    void operator()(char* p) const { std::free(p); }
};

std::function<void(const std::string&)>& BeforeHash() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

} // namespace

VerifyPool::VerifyPool(std::vector<Job> jobs, int threads) : jobs_(std::move(jobs)) {
    // With 3 jobs and threads 8 this gives 3; threads of 0 or less counts as 1; an empty job list
    // gives 0, so no thread starts.
    const size_t count = std::min(jobs_.size(), static_cast<size_t>(std::max(1, threads)));
    for (size_t i = 0; i < count; ++i) {
        try {
            threads_.emplace_back([this] { Run(); });
        } catch (const std::system_error&) {
            break; // fewer helpers; with none, Take() does the work
        }
    }
}

VerifyPool::~VerifyPool() {
    // Set before the joins: Run tests it before each job and Check before each block, so a join
    // does not wait for the remaining files.
    stop_.store(true);
    for (std::thread& t : threads_) {
        t.join();
    }
}

std::vector<VerifyPool::Result> VerifyPool::Take() {
    std::vector<Result> results;
    if (threads_.empty()) {
        const size_t i = next_.fetch_add(1);
        if (i < jobs_.size()) {
            results.push_back(Check(jobs_[i], stop_));
        }
    } else {
        std::lock_guard lock(mutex_);
        // The swap keeps the lock short and leaves finished_ empty, so no result is handed over
        // twice.
        results.swap(finished_);
    }
    taken_ += results.size();
    return results;
}

void VerifyPool::Run() {
    for (;;) {
        // Each index goes to one caller, so no job is checked twice. The counter runs past the end
        // once the jobs are used up, hence the range check.
        const size_t i = next_.fetch_add(1);
        if (i >= jobs_.size() || stop_.load()) {
            return;
        }
        // Runs without the mutex, so the helpers hash side by side and Take never waits for a
        // file.
        Result result = Check(jobs_[i], stop_);
        std::lock_guard lock(mutex_);
        finished_.push_back(std::move(result));
    }
}

void VerifyPool::SetBeforeHashForTests(std::function<void(const std::string&)> hook) {
    BeforeHash() = std::move(hook);
}

VerifyPool::Result VerifyPool::Check(const Job& job, const std::atomic<bool>& stop) {
    Result result;
    result.name = job.name;
    result.path = job.path;
    try {
        Descriptor file;
        file.fd = ::open(job.path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat before {};
        if (file.fd < 0 || ::fstat(file.fd, &before) != 0) {
            result.error = "cannot open " + job.path + ": " + std::strerror(errno);
            return result;
        }
        if (!S_ISREG(before.st_mode)) {
            result.error = "cannot read " + job.path + ": not a regular file";
            return result;
        }
        // Taken from the open descriptor rather than the path, so it describes the very file that
        // is read even if the path is replaced meanwhile.
        const FileIdentity identity = FileIdentity::Of(before);
        if (job.known && job.known->identity == identity) {
            result.digest = job.known->digest;
            result.identity = identity;
            return result;
        }
        if (const auto& hook = BeforeHash()) {
            hook(job.path);
        }
        (void)::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        // The size must be a multiple of the alignment: 1048576 is 256 times 4096.
        std::unique_ptr<char, FreeBuffer> buffer(static_cast<char*>(std::aligned_alloc(kAlignment, kBlock)));
        if (!buffer) {
            result.error = "cannot read " + job.path + ": out of memory";
            return result;
        }
        Hash::MD5Stream md5;
        for (;;) {
            if (stop.load(std::memory_order_relaxed)) {
                result.error = "the check of " + job.path + " was stopped";
                return result;
            }
            const ssize_t got = ::read(file.fd, buffer.get(), kBlock);
            // A signal interrupted the read before any byte arrived; nothing is lost by asking
            // again.
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                result.error = "cannot read " + job.path + ": " + std::strerror(errno);
                return result;
            }
            if (got == 0) {
                break;
            }
            md5.Update(std::string_view(buffer.get(), static_cast<size_t>(got)));
        }
        result.digest = md5.Finish();
        result.hashed = true;
        // A file written while it was read: its digest belongs to no identity worth keeping.
        struct stat after {};
        if (::fstat(file.fd, &after) == 0 && FileIdentity::Of(after) == identity) {
            result.identity = identity;
        }
    } catch (const std::exception& e) {
        result.digest.clear();
        result.error = "cannot check " + job.path + ": " + e.what();
    }
    return result;
}

} // namespace Fenwix::Package::Detail
