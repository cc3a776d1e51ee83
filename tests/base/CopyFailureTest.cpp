// A copy that cannot be written says why in the system's own words, not a generic I/O error.
#include "fenwix/base/File.h"

#include "Scratch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/resource.h>

namespace fs = std::filesystem;

using BaseTest::Scratch;
using ::testing::HasSubstr;
using ::testing::Not;

// Files may not grow past 1 MB while the test runs, so a 3 MB copy fails partway, as on a full
// disk (the same short write, told apart only by errno).
TEST(BaseCopyFailure, ACopyCutShortNamesTheCause) {
    Scratch dir;
    const fs::path from = dir.dir / "big.bin";
    {
        std::ofstream out(from, std::ios::binary);
        out << std::string(3 * 1024 * 1024, 'b');
    }
    const fs::path to = dir.dir / "copy.bin";
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct Restore {
        rlimit saved;
        void (*handler)(int);
        ~Restore() {
            ::setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, handler);
        }
    } restore{before, oldHandler};
    const rlimit limit{1024 * 1024, before.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);

    const std::string why = Base::CopyFileAtomically(from.string(), to.string());
    ::setrlimit(RLIMIT_FSIZE, &before);

    EXPECT_THAT(why, HasSubstr("File too large"));
    EXPECT_THAT(why, Not(HasSubstr("Input/output error")));
    EXPECT_FALSE(fs::exists(to));
    EXPECT_FALSE(fs::exists(to.string() + ".tmp"));
}
