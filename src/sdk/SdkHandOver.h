// The hand-over SdkFuc passes answers through: any thread puts a callable in, one thread takes
// all of them out at once, in the order they were put.
//
//   Fenwix::SdkHandOver handOver;
//   handOver.Put([] { ... });                 // any thread
//   for (auto& fn : handOver.TakeAll()) fn(); // the main loop
//
// The lock is held for one push or one swap of two vectors, so Java's answer threads never wait
// on the frame that runs what they handed over. The buffers go round (the taker's emptied one
// becomes the next one filled), so a steady flow of answers allocates nothing but the
// callables. A lock-free list was measured slower here (an allocation per answer and a walk
// over cold nodes on the take; docs/JAVA.md, bench/sdk_bench.cpp).
#pragma once

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace Fenwix {

class SdkHandOver {
public:
    using Action = std::function<void()>;

    SdkHandOver() = default;
    SdkHandOver(const SdkHandOver&) = delete;
    SdkHandOver& operator=(const SdkHandOver&) = delete;

    void Put(Action action) {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.push_back(std::move(action));
    }

    // Everything put so far, oldest first.
    std::vector<Action> TakeAll() {
        std::vector<Action> out;
        TakeInto(out);
        return out;
    }
    // Appends to `out`; an empty `out` (its capacity kept from an earlier frame) is swapped in
    // whole, and its buffer is the one filled next.
    void TakeInto(std::vector<Action>& out) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (out.empty()) {
            out.swap(pending_);
            return;
        }
        for (auto& action : pending_) {
            out.push_back(std::move(action));
        }
        pending_.clear();
    }

    bool Empty() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return pending_.empty();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Action> pending_;
};

} // namespace Fenwix
