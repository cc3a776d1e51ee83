// Runs an action at most once per caller-owned flag.
//
//   static bool warned = false;
//   Fenwix::RunOnce::Invoke(warned, [] { Log::Warn("fallback locale in use"); });
#pragma once

#include "fenwix/Export.h"

#include <functional>

namespace Fenwix {

class FENWIX_API RunOnce {
public:
    RunOnce() = delete;

    // Does nothing when `onceFlag` is set. Otherwise calls `callback` (an empty one is
    // skipped) and then sets the flag; an error from the callback leaves the flag clear, so
    // the action is tried again next time, and reaches the caller.
    static void Invoke(bool& onceFlag, const std::function<void()>& callback) {
        if (onceFlag) {
            return;
        }
        if (callback) {
            callback();
        }
        onceFlag = true;
    }
};

} // namespace Fenwix
