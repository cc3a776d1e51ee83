// A copy that cannot be written says why in the system's own words, not a generic I/O error.
#include "fenwix/base/File.h"

#include "Scratch.h"
#include "support/FileSizeLimit.h"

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
    TestSupport::FileSizeLimit full(1024 * 1024);
    ASSERT_TRUE(full.IsSet());

    const std::string why = Base::CopyFileAtomically(from.string(), to.string());
    full.Lift();

    EXPECT_THAT(why, HasSubstr("File too large"));
    EXPECT_THAT(why, Not(HasSubstr("Input/output error")));
    EXPECT_FALSE(fs::exists(to));
    EXPECT_FALSE(fs::exists(to.string() + ".tmp"));
}
