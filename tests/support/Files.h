// Scratch folders and whole-file helpers shared by the tests (reached as "support/Files.h").
//
//   TestSupport::ScratchDir dir;                    // fresh, named after the running test
//   TestSupport::WriteFile(dir.path() / "a/b.txt", "bytes");   // makes a/ as needed
//   EXPECT_EQ(TestSupport::ReadFile(dir.path() / "a/b.txt"), "bytes");
//   auto before = TestSupport::Snapshot(dir.path());  // relative path -> content
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <unistd.h>

namespace TestSupport {

namespace fs = std::filesystem;

// A fresh folder under the system temp folder, named after the running test (plus the process
// and a counter, so parallel processes and several folders in one test never meet). Removed
// when it goes.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& prefix = "fenwix-") {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = prefix + (info ? info->test_suite_name() : "t") + "-" + (info ? info->name() : "t") +
                           "-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++);
        for (char& c : name) {
            if (c == '/') c = '_';  // parameterized test names
        }
        path_ = fs::temp_directory_path() / name;
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const fs::path& path() const { return path_; }
    std::string operator/(const std::string& relative) const { return (path_ / relative).string(); }

private:
    static inline int counter_ = 0;
    fs::path path_;
};

// Writes (replaces) the file with exactly `bytes`, making its folders as needed.
inline void WriteFile(const fs::path& path, const std::string& bytes) {
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path());
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The whole file; empty when it cannot be read.
inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every regular file below `root` with its content, by relative path ('/' separated). Empty
// when `root` does not exist.
inline std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    if (!fs::exists(root, ec)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files[entry.path().lexically_relative(root).generic_string()] = ReadFile(entry.path());
        }
    }
    return files;
}

} // namespace TestSupport
