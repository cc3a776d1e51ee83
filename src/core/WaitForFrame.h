// A wait of a number of frames, for routines:
//
//   co_yield Fenwix::WaitForFrame(3);   // yielded in frame 10, goes on in frame 13
//
// It arms itself on its first advance and disarms when the wait is over, so one object can be
// yielded again and waits the full count anew. A count of 0 or less goes on at once.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/Routine.h"

#include <any>
#include <cstdint>

namespace Fenwix {

class FENWIX_API WaitForFrame final : public Engine::IRoutineStep {
public:
    explicit WaitForFrame(std::int32_t frameCount) : waitFrameCount_(frameCount) {}

    // True while the routine must go on waiting.
    bool MoveNext() override;
    // Always empty: the engine advances the wait again next frame.
    std::any Current() const override { return {}; }
    void Reset() override { stopFrameCount_ = -1; }

private:
    std::int32_t waitFrameCount_;
    // The frame the wait ends in, or -1 while not armed. Frame numbers are 64-bit in the
    // engine; keeping this one 64-bit too means a long session never overflows the sum.
    long long stopFrameCount_ = -1;
};

} // namespace Fenwix
