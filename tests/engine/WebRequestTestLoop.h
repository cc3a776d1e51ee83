// Drives web requests the way the frame loop does: one Poll() per "frame", a short sleep between.
#pragma once

#include "engine/WebRequest.h"

#include <chrono>
#include <functional>
#include <thread>

namespace FenwixTest {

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
