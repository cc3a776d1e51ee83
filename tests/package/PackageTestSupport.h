// Helpers for package tests: a scratch folder per test, file I/O, and zip archives written by
// Python's zipfile module (an outside zip tool, not ours).
#pragma once

#include "fenwix/core/RC4.h"
#include "fenwix/package/PackageConfig.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace PackageTest {

namespace fs = std::filesystem;

// A fresh folder under the system temp folder, removed at the end of the test.
class ScratchDir {
public:
    ScratchDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("fenwix-") + (info ? info->test_suite_name() : "t") + "-" +
                           (info ? info->name() : "t") + "-" + std::to_string(::getpid()) + "-" +
                           std::to_string(counter_++);
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        path_ = fs::temp_directory_path() / name;
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    std::string operator/(const std::string& rel) const { return (path_ / rel).string(); }

private:
    static inline int counter_ = 0;
    fs::path path_;
};

inline void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// Runs a Python script; `out` is bound to the output path inside it.
inline void RunPython(const std::string& script, const fs::path& scratch) {
    fs::path file = scratch / "make_zip.py";
    WriteFile(file, script);
    std::string command = "python3 '" + file.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << "python3 failed for\n" << script;
}

// Enciphers a plain zip as the package `packageName` would be, into `packageDir`.
inline void InstallAsPackage(const fs::path& zipFile, const fs::path& packageDir, const std::string& packageName) {
    std::string bytes = ReadFile(zipFile);
    std::string key = Fenwix::Package::PackageConfig::PackagePassword(packageName);
    Fenwix::Crypto::RC4 rc4({reinterpret_cast<const std::uint8_t*>(key.data()), key.size()});
    std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
    rc4.XORKeyStream(data, data);
    WriteFile(packageDir / packageName, std::string(data.begin(), data.end()));
}

} // namespace PackageTest
