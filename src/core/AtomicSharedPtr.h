// A shared_ptr that threads may load, store and compare-and-swap at once.
//
// std::atomic<std::shared_ptr> would do, but libstdc++ 12 releases its internal guard with
// relaxed order after a load, which makes a load and a following swap a data race in the
// memory model (ThreadSanitizer reports it). This is the same design with the orders right:
// a one-word guard held only while the pointer is copied or replaced, never while user code
// runs, so no thread waits for longer than a reference-count update.
#pragma once

#include "fenwix/Export.h"

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

namespace Fenwix {

template <class T>
class FENWIX_API AtomicSharedPtr {
public:
    AtomicSharedPtr() = default;
    explicit AtomicSharedPtr(std::shared_ptr<T> value) : value_(std::move(value)) {}
    AtomicSharedPtr(const AtomicSharedPtr&) = delete;
    AtomicSharedPtr& operator=(const AtomicSharedPtr&) = delete;

    std::shared_ptr<T> load() const {
        Guard guard(busy_);
        return value_;
    }

    void store(std::shared_ptr<T> desired) {
        {
            Guard guard(busy_);
            value_.swap(desired);
        }
        // The old value is released outside the guard: its destructor may run user code.
    }

    // Replaces the value with `desired` if it still is `expected`; otherwise loads the
    // current value into `expected` and returns false.
    bool compare_exchange(std::shared_ptr<T>& expected, std::shared_ptr<T> desired) {
        std::shared_ptr<T> old;
        {
            Guard guard(busy_);
            if (value_ != expected) {
                old = std::move(expected);
                expected = value_;
                // `old` (the caller's stale copy) is released after the guard.
            } else {
                old = std::exchange(value_, std::move(desired));
                return true;
            }
        }
        return false;
    }

private:
    class Guard {
    public:
        explicit Guard(std::atomic_flag& flag) : flag_(flag) {
            for (int spins = 0; flag_.test_and_set(std::memory_order_acquire); ++spins) {
                if (spins > 64) {
                    std::this_thread::yield();
                }
            }
        }
        ~Guard() { flag_.clear(std::memory_order_release); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        std::atomic_flag& flag_;
    };

    mutable std::atomic_flag busy_;
    std::shared_ptr<T> value_;
};

} // namespace Fenwix
