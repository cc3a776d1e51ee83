// Drives web requests the way the frame loop does (one Poll() per "frame", a short sleep
// between); the scratch files the web tests share come from support/Files.h.
#pragma once

#include "fenwix/engine/WebRequest.h"
#include "support/Files.h"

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

// The web tests' scratch folders and files are the shared ones.
using TestSupport::ReadFile;
using TestSupport::ScratchDir;
using TestSupport::WriteFile;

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

// Sets the manager's poll budget for one test and puts the documented default back after it:
// the budget is process-wide.
class PollBudget {
public:
    static constexpr std::chrono::microseconds kDefault{4000};
    explicit PollBudget(std::chrono::microseconds budget) { Set(budget); }
    ~PollBudget() { Engine::WebRequestManager::SetPollBudget(kDefault); }
    PollBudget(const PollBudget&) = delete;
    PollBudget& operator=(const PollBudget&) = delete;
    void Set(std::chrono::microseconds budget) { Engine::WebRequestManager::SetPollBudget(budget); }
};

} // namespace FenwixTest
