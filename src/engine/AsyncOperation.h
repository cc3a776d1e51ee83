// An engine operation that finishes over later frames: a scene load, a web request, a content
// operation. Routines can wait for one; code that is not a routine polls IsDone() or asks to be
// called back. Everything here runs on the main thread.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/Console.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace Engine {

class FENWIX_API AsyncOperation {
public:
    virtual ~AsyncOperation() = default;

    bool IsDone() const { return done_; }

    // 0..1; reaches 1 when done.
    float Progress() const { return done_ ? 1.0f : progress_; }

    // Higher runs first where operations queue (scene loads). Default 0.
    int Priority() const { return priority_; }
    void SetPriority(int priority) { priority_ = priority; }

    // Called once, on the main thread, in the frame the operation completes; at once if it has
    // already completed.
    void OnCompleted(std::function<void(AsyncOperation&)> callback) {
        if (!callback) {
            return;
        }
        if (done_) {
            Run(callback);
        } else {
            callbacks_.push_back(std::move(callback));
        }
    }

protected:
    void SetProgress(float progress) { progress_ = progress; }

    // Marks the operation done and runs the completion callbacks; later calls do nothing.
    void Complete() {
        if (done_) {
            return;
        }
        done_ = true;
        auto callbacks = std::move(callbacks_);
        callbacks_.clear();
        for (auto& cb : callbacks) {
            Run(cb);
        }
    }

private:
    // A failing callback is logged; it must not stop the others or reach the frame loop.
    void Run(const std::function<void(AsyncOperation&)>& cb) {
        InvokeSafely([&] { cb(*this); }, "An operation's completion callback");
    }

    bool done_ = false;
    float progress_ = 0.0f;
    int priority_ = 0;
    std::vector<std::function<void(AsyncOperation&)>> callbacks_;
};

using AsyncOperationHandle = std::shared_ptr<AsyncOperation>;

} // namespace Engine
