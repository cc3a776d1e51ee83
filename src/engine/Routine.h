// Routines: C++20 coroutines that the player steps once per frame.
//
//   Engine::Routine Blink(Light* light) {
//       for (;;) {
//           light->on = !light->on;
//           co_yield Engine::WaitForSeconds(0.5f);   // or co_await
//       }
//   }
//   behaviour->StartCoroutine(Blink(light), "blink");
//
// Pass a routine's state as parameters: they are copied into the coroutine frame. The captures
// of a lambda that is itself a coroutine are not, and die with the lambda object.
//
// What a routine may wait for (co_yield or co_await; the frame each resumes in is written down
// in docs/ENGINE.md):
//   nullptr / NextFrame{}        the next frame
//   WaitForSeconds(s)            s seconds of scaled game time
//   WaitForEndOfFrame{}          the end-of-frame phase
//   another Routine              runs nested, to its end, before the outer one goes on;
//                                an error escaping it is raised at the outer co_yield/co_await
//   a Coroutine handle           a routine started separately, until it has ended
//   AsyncOperation& / handle     an engine operation, until it is done
//   IRoutineStep& / shared_ptr   the advance/current/reset protocol (see below), e.g.
//                                WaitUntil([&] { return ready; })
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/AsyncOperation.h"

#include <any>
#include <concepts>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace Engine {

// The advance/current/reset protocol. The scheduler calls MoveNext once when a routine yields
// the object and once per frame after that; the routine goes on in the call that returns false.
// Current is read after each MoveNext that returns true; any value there means "advance me
// again next frame" (nested waits are expressed by yielding a Routine instead).
class FENWIX_API IRoutineStep {
public:
    virtual ~IRoutineStep() = default;
    virtual bool MoveNext() = 0;
    virtual std::any Current() const { return {}; }
    virtual void Reset() {}
};

// Conditions written as step objects: checked at the yield and then once per frame.
class FENWIX_API WaitUntil : public IRoutineStep {
public:
    explicit WaitUntil(std::function<bool()> condition) : condition_(std::move(condition)) {}
    bool MoveNext() override { return condition_ && !condition_(); }

private:
    std::function<bool()> condition_;
};
class FENWIX_API WaitWhile : public IRoutineStep {
public:
    explicit WaitWhile(std::function<bool()> condition) : condition_(std::move(condition)) {}
    bool MoveNext() override { return condition_ && condition_(); }

private:
    std::function<bool()> condition_;
};

struct NextFrame {};
struct WaitForEndOfFrame {};
// A NaN wait would never end; it counts as no time at all.
struct WaitForSeconds {
    explicit WaitForSeconds(double s) : seconds(s == s ? s : 0.0) {}
    double seconds;
};

class Routine;
class Coroutine;
class RoutineScheduler;

namespace Detail {

enum class WaitKind : std::uint8_t { None, NextFrame, Seconds, EndOfFrame, Nested, Step, Operation, Other };

struct RoutineControl;

struct FENWIX_API RoutinePromise {
    WaitKind wait = WaitKind::None;
    double seconds = 0;
    IRoutineStep* step = nullptr;
    std::shared_ptr<IRoutineStep> ownedStep;
    AsyncOperation* operation = nullptr;
    AsyncOperationHandle ownedOperation;
    std::coroutine_handle<RoutinePromise> child;
    std::shared_ptr<RoutineControl> other;
    std::exception_ptr error;       // escaped this frame's body
    std::exception_ptr childError;  // escaped a nested routine; raised where it was awaited
    std::string name;

    Routine get_return_object();
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { error = std::current_exception(); }

    struct Awaiter {
        RoutinePromise* promise;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<>) const noexcept {}
        void await_resume() const {
            if (promise->childError) {
                auto e = std::exchange(promise->childError, nullptr);
                std::rethrow_exception(e);
            }
        }
    };

    Awaiter Wait(WaitKind kind) {
        wait = kind;
        return Awaiter{this};
    }

    Awaiter yield_value(std::nullptr_t) { return Wait(WaitKind::NextFrame); }
    Awaiter yield_value(NextFrame) { return Wait(WaitKind::NextFrame); }
    Awaiter yield_value(WaitForEndOfFrame) { return Wait(WaitKind::EndOfFrame); }
    Awaiter yield_value(WaitForSeconds w) {
        seconds = w.seconds;
        return Wait(WaitKind::Seconds);
    }
    Awaiter yield_value(Routine&& nested);
    Awaiter yield_value(Routine& nested);
    Awaiter yield_value(const Coroutine& started);
    Awaiter yield_value(AsyncOperation& op) {
        operation = &op;
        return Wait(WaitKind::Operation);
    }
    template <class Op>
        requires std::derived_from<Op, AsyncOperation>
    Awaiter yield_value(std::shared_ptr<Op> op) {
        ownedOperation = op;
        operation = op.get();
        return Wait(WaitKind::Operation);
    }
    // A step object yielded by reference (a local or a temporary of the yield expression,
    // both of which live until the routine goes on).
    template <class S>
        requires std::derived_from<std::remove_cvref_t<S>, IRoutineStep>
    Awaiter yield_value(S&& s) {
        step = &s;
        return Wait(WaitKind::Step);
    }
    template <class S>
        requires std::derived_from<S, IRoutineStep>
    Awaiter yield_value(std::shared_ptr<S> s) {
        ownedStep = s;
        step = s.get();
        return Wait(WaitKind::Step);
    }

    // co_await takes the same things as co_yield.
    template <class T>
    Awaiter await_transform(T&& value) {
        return yield_value(std::forward<T>(value));
    }
};

using RoutineHandle = std::coroutine_handle<RoutinePromise>;

} // namespace Detail

// The return type of a routine function. Owns its coroutine frame until it is started or
// yielded; move-only, so only one owner can ever resume it.
class [[nodiscard]] FENWIX_API Routine {
public:
    using promise_type = Detail::RoutinePromise;

    Routine() = default;
    Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Routine& operator=(Routine&& other) noexcept {
        if (this != &other) {
            Reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    ~Routine() { Reset(); }

    // Gives the routine a debug name (shown in error reports and in the waiting list).
    Routine&& Named(std::string name) && {
        if (handle_) {
            handle_.promise().name = std::move(name);
        }
        return std::move(*this);
    }
    bool Valid() const { return static_cast<bool>(handle_); }

    Detail::RoutineHandle Release() { return std::exchange(handle_, nullptr); }

private:
    friend struct Detail::RoutinePromise;
    explicit Routine(Detail::RoutineHandle h) : handle_(h) {}
    void Reset() {
        if (handle_) {
            handle_.destroy();
            handle_ = nullptr;
        }
    }
    Detail::RoutineHandle handle_;
};

namespace Detail {

// Shared between a running routine and the Coroutine handles to it.
struct FENWIX_API RoutineControl {
    bool finished = false;
    bool stopRequested = false;
};

inline Routine RoutinePromise::get_return_object() {
    return Routine(RoutineHandle::from_promise(*this));
}
inline RoutinePromise::Awaiter RoutinePromise::yield_value(Routine&& nested) {
    child = nested.Release();
    return Wait(WaitKind::Nested);
}
inline RoutinePromise::Awaiter RoutinePromise::yield_value(Routine& nested) {
    return yield_value(std::move(nested));
}

} // namespace Detail

// A handle to a started routine: ask whether it is still running, stop it, or wait for it.
// Copyable; it never keeps the routine alive.
class FENWIX_API Coroutine {
public:
    Coroutine() = default;
    bool IsRunning() const { return control_ && !control_->finished; }
    explicit operator bool() const { return static_cast<bool>(control_); }
    friend bool operator==(const Coroutine& a, const Coroutine& b) { return a.control_ == b.control_; }

private:
    friend class RoutineScheduler;
    friend struct Detail::RoutinePromise;
    explicit Coroutine(std::shared_ptr<Detail::RoutineControl> c) : control_(std::move(c)) {}
    std::shared_ptr<Detail::RoutineControl> control_;
};

namespace Detail {
inline RoutinePromise::Awaiter RoutinePromise::yield_value(const Coroutine& started) {
    other = started.control_;
    return Wait(WaitKind::Other);
}
} // namespace Detail

} // namespace Engine
