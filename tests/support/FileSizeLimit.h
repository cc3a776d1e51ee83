// A full disk without filling one: caps the size of every file this process writes
// (RLIMIT_FSIZE), with SIGXFSZ ignored so a write past the cap fails with EFBIG instead of
// killing the test. Both come back as they were when the limit goes (or at Lift()).
//
//   TestSupport::FileSizeLimit full(1024 * 1024);   // writes past 1 MiB fail
//   EXPECT_EQ(Update(), false);
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace TestSupport {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_), 0);
        handler_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, saved_.rlim_max};
        set_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        EXPECT_TRUE(set_) << "cannot limit the file size";
    }
    ~FileSizeLimit() { Lift(); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // False when the limit could not be set; the test then checks nothing.
    bool IsSet() const { return set_; }

    // Puts the limit and the signal back now, for the part of a test that needs room again.
    void Lift() {
        if (lifted_) return;
        lifted_ = true;
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, handler_);
    }

private:
    rlimit saved_{};
    void (*handler_)(int) = SIG_DFL;
    bool set_ = false;
    bool lifted_ = false;
};

} // namespace TestSupport
