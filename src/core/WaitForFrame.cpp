/*
 * The first advance turns the count into an absolute end frame, so later advances only compare
 * frame numbers.
 */
#include "fenwix/core/WaitForFrame.h"

#include "fenwix/engine/Player.h"

namespace Fenwix {

bool WaitForFrame::MoveNext() {
    if (stopFrameCount_ < 0) {
        stopFrameCount_ = Engine::Time::FrameCount() + waitFrameCount_;
    }
    if (Engine::Time::FrameCount() >= stopFrameCount_) {
        stopFrameCount_ = -1;
        return false;
    }
    return true;
}

} // namespace Fenwix
