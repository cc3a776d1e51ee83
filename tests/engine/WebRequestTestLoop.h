// Drives web requests the way the frame loop does (one Poll() per "frame", a short sleep
// between), plus the scratch files the web tests share.
#pragma once

#include "fenwix/engine/WebRequest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace FenwixTest {

namespace fs = std::filesystem;

// A scratch folder named after the running test, removed afterwards.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "fenwix-web-") {
        path_ = fs::temp_directory_path() / (prefix + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

inline void WriteFile(const fs::path& p, const std::string& content) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
}

inline std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline std::string Pattern(size_t size, unsigned seed = 1) {
    std::string s(size, '\0');
    unsigned x = seed;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return s;
}

// Runs frames until `done()` holds. The frame cap only keeps a broken build from hanging the
// suite; no test depends on how many frames something takes.
inline bool RunFramesUntil(const std::function<bool()>& done, int maxFrames = 20000) {
    for (int frame = 0; frame < maxFrames; ++frame) {
        Engine::WebRequestManager::Poll();
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

inline bool RunUntilDone(const Engine::WebRequestHandle& request, int maxFrames = 20000) {
    return RunFramesUntil([&] { return request->IsDone(); }, maxFrames);
}

} // namespace FenwixTest
