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
// A routine can return a value: `Engine::RoutineOf<T>` (`Engine::Routine` is RoutineOf<void>).
//
//   Engine::RoutineOf<int> Count();
//   int n = co_await Count();          // runs nested; its error is raised here
//
// Pass a routine's state as parameters: they are copied into the coroutine frame. The captures
// of a lambda that is itself a coroutine are not, and die with the lambda object (see
// docs/ENGINE.md, "Compiler workarounds for routines", for this and the compilers' own limits).
//
// What a routine may wait for (co_yield or co_await; the frame each resumes in is written down
// in docs/ENGINE.md):
//   nullptr / NextFrame{}        the next frame
//   WaitForSeconds(s)            s seconds of scaled game time
//   WaitForEndOfFrame{}          the end-of-frame phase
//   another RoutineOf<T>         runs nested, to its end, before the outer one goes on; gives
//                                its result, and an error escaping it is raised at the outer
//                                co_yield/co_await
//   a Coroutine handle           a routine started separately, until it has ended
//   AsyncOperation& / handle     an engine operation, until it is done
//   IRoutineStep& / shared_ptr   the advance/current/reset protocol (see below), e.g.
//                                WaitUntil([&] { return ready; })
//   WhenAll(...) / WhenAny(...)  several of the above (engine/RoutineWhen.h)
//
// Each wait is an awaiter (a Detail::RoutineWait): it decides, when the routine suspends on it,
// whether the routine goes on at once or from which frame and phase, and whether it must be
// asked again each frame. A new kind of wait is one such class; the scheduler knows none by
// name.
#pragma once

#include "fenwix/Export.h"
#include "fenwix/engine/AsyncOperation.h"

#include <any>
#include <concepts>
#include <coroutine>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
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

class Object;
template <class T = void>
class RoutineOf;
using Routine = RoutineOf<void>;
class Coroutine;
template <class T>
class CoroutineOf;
class RoutineScheduler;

namespace Detail {

template <class T>
struct RoutinePromise;
struct FENWIX_API RoutinePromiseBase;
struct FENWIX_API RoutineAccess;

// The scheduler's clock, as waits read it when they arm and when they are asked again.
struct RoutineClock {
    long long frame = 0;
    double time = 0;
    bool inEndOfFrame = false;
};

// What every frame of one started routine shares with the scheduler that runs it.
struct RoutineContext {
    RoutineScheduler* scheduler = nullptr;
    const RoutineClock* clock = nullptr;
    const Object* owner = nullptr;
};

// The base of every awaiter a routine can suspend on. It lives in the waiting coroutine frame
// until the routine goes on.
class FENWIX_API RoutineWait {
public:
    // Asked in each routine phase from the armed frame on, when the wait armed as polled: true
    // once the routine may go on.
    virtual bool Poll(const RoutineClock&) { return true; }
    // The waiting list's text for this wait.
    virtual std::string Describe() const = 0;
    // The waiting routine ends while it waits here (stopped, owner gone): undo what arming
    // started. Must not throw.
    virtual void Abandon() noexcept {}

protected:
    RoutineWait() = default;
    RoutineWait(const RoutineWait&) = default;
    RoutineWait& operator=(const RoutineWait&) = default;
    ~RoutineWait() = default;
};

enum class ResumeWhen : std::uint8_t { Now, Later, Nested };
enum class RoutinePhase : std::uint8_t { Routines, EndOfFrame };

// How a suspended frame goes on; written by its awaiter, read by the scheduler.
struct Resumption {
    ResumeWhen when = ResumeWhen::Now;
    RoutinePhase phase = RoutinePhase::Routines;
    bool polled = false;      // Later: ask wait->Poll in each routine phase from `frame` on
    long long frame = 0;      // Later: the first frame it may go on in
    RoutineWait* wait = nullptr;
};

// One coroutine frame of any result type.
struct RoutineFrame {
    std::coroutine_handle<> handle;
    RoutinePromiseBase* promise = nullptr;
    explicit operator bool() const { return static_cast<bool>(handle); }
};

// Where a routine that others wait for leaves how it ended.
struct OutcomeBase {
    std::exception_ptr error;
    bool returned = false;
};
template <class T>
struct Outcome : OutcomeBase {
    std::optional<T> value;
};
template <>
struct Outcome<void> : OutcomeBase {};

// Shared between a running routine and the Coroutine handles to it.
struct FENWIX_API RoutineControl {
    bool finished = false;
    bool stopRequested = false;
};

class NextFrameWait;
class EndOfFrameWait;
class SecondsWait;
class StepWait;
class OperationWait;
class OtherRoutineWait;
template <class T>
class NestedWait;

// A type the promise takes as it is: an awaiter of our own kind that binds to its routine.
template <class W>
concept BindableWait = std::derived_from<std::remove_cvref_t<W>, RoutineWait> &&
                       requires(std::remove_cvref_t<W>& w, RoutinePromiseBase& p) { w.Bind(p); };

struct RoutinePromiseBase {
    Resumption next;
    const RoutineContext* context = nullptr;
    RoutineFrame child;      // a nested routine armed to run next, not yet on the stack
    RoutineFrame doneChild;  // the nested routine that just ended; its awaiter takes the result
    std::exception_ptr error;  // escaped the body
    // Set when a handle or a wait wants this routine's result when it ends.
    std::shared_ptr<OutcomeBase> outcome;
    // The error goes to whoever waits for the outcome, not to the console.
    bool errorHandedOn = false;
    std::string name;

    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept {
        error = std::current_exception();
        if (outcome) {
            outcome->error = error;
        }
    }

    // For awaiters, from await_suspend.
    const RoutineClock& Clock() const { return *context->clock; }
    void ResumeNow(RoutineWait* wait) { next = {ResumeWhen::Now, RoutinePhase::Routines, false, 0, wait}; }
    void ResumeFrom(RoutineWait* wait, long long frame, bool polled, RoutinePhase phase = RoutinePhase::Routines) {
        next = {ResumeWhen::Later, phase, polled, frame, wait};
    }

    NextFrameWait yield_value(std::nullptr_t);
    NextFrameWait yield_value(NextFrame);
    EndOfFrameWait yield_value(WaitForEndOfFrame);
    SecondsWait yield_value(WaitForSeconds w);
    template <class T>
    NestedWait<T> yield_value(RoutineOf<T>&& nested);
    template <class T>
    NestedWait<T> yield_value(RoutineOf<T>& nested);
    OtherRoutineWait yield_value(const Coroutine& started);
    OperationWait yield_value(AsyncOperation& op);
    template <class Op>
        requires std::derived_from<Op, AsyncOperation>
    OperationWait yield_value(std::shared_ptr<Op> op);
    // A step object yielded by reference (a local or a temporary of the yield expression,
    // both of which live until the routine goes on).
    template <class S>
        requires std::derived_from<std::remove_cvref_t<S>, IRoutineStep>
    StepWait yield_value(S&& s);
    template <class S>
        requires std::derived_from<S, IRoutineStep>
    StepWait yield_value(std::shared_ptr<S> s);
    // Any other wait of our own kind (WhenAll, WhenAny, ...): it is the awaiter itself.
    template <class W>
        requires BindableWait<W>
    W&& yield_value(W&& wait) {
        wait.Bind(*this);
        return std::forward<W>(wait);
    }

    // co_await takes the same things as co_yield.
    template <class T>
    decltype(auto) await_transform(T&& value) {
        return yield_value(std::forward<T>(value));
    }
};

// The parts every awaiter shares: bound to the routine that suspends on it.
class FENWIX_API BoundWait : public RoutineWait {
public:
    void Bind(RoutinePromiseBase& p) { waiter_ = &p; }
    bool await_ready() const noexcept { return false; }

protected:
    explicit BoundWait(RoutinePromiseBase* p = nullptr) : waiter_(p) {}
    RoutinePromiseBase* waiter_;
};

// Reaches the private parts of routines and handles, for the scheduler and the waits.
struct RoutineAccess {
    template <class T>
    static RoutineFrame Release(RoutineOf<T>& r) {
        return std::exchange(r.frame_, {});
    }
    template <class T>
    static RoutinePromiseBase* Promise(RoutineOf<T>& r) {
        return r.frame_.promise;
    }
    static Routine MakeRoutine(RoutineFrame f);
    static const std::shared_ptr<RoutineControl>& Control(const Coroutine& c);
    static Coroutine MakeCoroutine(std::shared_ptr<RoutineControl> c);
    template <class T>
    static CoroutineOf<T> MakeCoroutineOf(Coroutine c, std::shared_ptr<Outcome<T>> outcome);
};

} // namespace Detail

// The return type of a routine function. Owns its coroutine frame until it is started or
// yielded; move-only, so only one owner can ever resume it. T is what `co_return` gives to the
// routine that awaits it.
template <class T>
class [[nodiscard]] FENWIX_API RoutineOf {
public:
    using promise_type = Detail::RoutinePromise<T>;
    using result_type = T;

    RoutineOf() = default;
    RoutineOf(RoutineOf&& other) noexcept : frame_(std::exchange(other.frame_, {})) {}
    RoutineOf& operator=(RoutineOf&& other) noexcept {
        if (this != &other) {
            Reset();
            frame_ = std::exchange(other.frame_, {});
        }
        return *this;
    }
    ~RoutineOf() { Reset(); }

    // Gives the routine a debug name (shown in error reports and in the waiting list).
    RoutineOf&& Named(std::string name) && {
        if (frame_) {
            frame_.promise->name = std::move(name);
        }
        return std::move(*this);
    }
    bool Valid() const { return static_cast<bool>(frame_); }

private:
    template <class>
    friend struct Detail::RoutinePromise;
    friend struct Detail::RoutineAccess;
    explicit RoutineOf(Detail::RoutineFrame f) : frame_(f) {}
    void Reset() {
        if (frame_) {
            frame_.handle.destroy();
            frame_ = {};
        }
    }
    Detail::RoutineFrame frame_;
};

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
    friend struct Detail::RoutineAccess;
    explicit Coroutine(std::shared_ptr<Detail::RoutineControl> c) : control_(std::move(c)) {}
    std::shared_ptr<Detail::RoutineControl> control_;
};

// A handle to a started RoutineOf<T> that also keeps what it returned (Engine::StartCoroutine
// in engine/RoutineWhen.h, RoutineScheduler::Start). Waiting for it works as for a Coroutine.
template <class T>
class CoroutineOf : public Coroutine {
public:
    CoroutineOf() = default;

    // The value it returned; empty while it runs, and for good when it was stopped or failed.
    const std::optional<T>& Result() const
        requires(!std::is_void_v<T>)
    {
        static const std::optional<T> none;
        return outcome_ ? outcome_->value : none;
    }
    // True once it ran to its end without an error.
    bool Returned() const { return outcome_ && outcome_->returned; }
    // The error that ended it (it was also logged), or null.
    std::exception_ptr Error() const { return outcome_ ? outcome_->error : nullptr; }

private:
    friend struct Detail::RoutineAccess;
    CoroutineOf(Coroutine c, std::shared_ptr<Detail::Outcome<T>> outcome)
        : Coroutine(std::move(c)), outcome_(std::move(outcome)) {}
    std::shared_ptr<Detail::Outcome<T>> outcome_;
};

namespace Detail {

inline Routine RoutineAccess::MakeRoutine(RoutineFrame f) { return Routine(f); }
inline const std::shared_ptr<RoutineControl>& RoutineAccess::Control(const Coroutine& c) { return c.control_; }
inline Coroutine RoutineAccess::MakeCoroutine(std::shared_ptr<RoutineControl> c) { return Coroutine(std::move(c)); }
template <class T>
CoroutineOf<T> RoutineAccess::MakeCoroutineOf(Coroutine c, std::shared_ptr<Outcome<T>> outcome) {
    return CoroutineOf<T>(std::move(c), std::move(outcome));
}

// The built-in waits. Each knows when its routine may go on; the table in docs/ENGINE.md is
// what they implement.

class FENWIX_API NextFrameWait final : public BoundWait {
public:
    explicit NextFrameWait(RoutinePromiseBase* p) : BoundWait(p) {}
    void await_suspend(std::coroutine_handle<>) noexcept { waiter_->ResumeFrom(this, waiter_->Clock().frame + 1, false); }
    void await_resume() const noexcept {}
    std::string Describe() const override { return "next frame"; }
};

class FENWIX_API EndOfFrameWait final : public BoundWait {
public:
    explicit EndOfFrameWait(RoutinePromiseBase* p) : BoundWait(p) {}
    void await_suspend(std::coroutine_handle<>) noexcept {
        // Yielded in (or after) this frame's end-of-frame phase: the next frame's.
        const RoutineClock& clock = waiter_->Clock();
        waiter_->ResumeFrom(this, clock.inEndOfFrame ? clock.frame + 1 : clock.frame, false, RoutinePhase::EndOfFrame);
    }
    void await_resume() const noexcept {}
    std::string Describe() const override { return "end of frame"; }
};

class FENWIX_API SecondsWait final : public BoundWait {
public:
    SecondsWait(RoutinePromiseBase* p, double seconds) : BoundWait(p), seconds_(seconds) {}
    void await_suspend(std::coroutine_handle<>) noexcept {
        const RoutineClock& clock = waiter_->Clock();
        until_ = clock.time + seconds_;
        waiter_->ResumeFrom(this, clock.frame + 1, true);
    }
    void await_resume() const noexcept {}
    bool Poll(const RoutineClock& clock) override { return clock.time >= until_; }
    std::string Describe() const override {
        char buf[64];
        std::snprintf(buf, sizeof buf, "seconds until time %.3f", until_);
        return buf;
    }

private:
    double seconds_;
    double until_ = 0;
};

// Advanced at the yield and then once per routine phase; an error it throws is the waiting
// routine's, raised at the yield.
class FENWIX_API StepWait final : public BoundWait {
public:
    StepWait(RoutinePromiseBase* p, IRoutineStep* step, std::shared_ptr<IRoutineStep> owned = nullptr)
        : BoundWait(p), step_(step), owned_(std::move(owned)) {}
    void await_suspend(std::coroutine_handle<>) noexcept {
        if (Over()) {
            waiter_->ResumeNow(this);
        } else {
            waiter_->ResumeFrom(this, waiter_->Clock().frame + 1, true);
        }
    }
    void await_resume() const {
        if (error_) {
            std::rethrow_exception(error_);
        }
    }
    bool Poll(const RoutineClock&) override { return Over(); }
    std::string Describe() const override { return "step object"; }

private:
    bool Over() noexcept {
        try {
            return !step_->MoveNext();
        } catch (...) {
            error_ = std::current_exception();
            return true;
        }
    }
    IRoutineStep* step_;
    std::shared_ptr<IRoutineStep> owned_;
    std::exception_ptr error_;
};

// A wait for something outside the routine that says when it is done (Poll): checked at the
// yield, then in each routine phase from the frame it was armed in.
class FENWIX_API DoneWait : public BoundWait {
public:
    void await_suspend(std::coroutine_handle<>) noexcept {
        if (Poll(waiter_->Clock())) {
            waiter_->ResumeNow(this);
        } else {
            waiter_->ResumeFrom(this, waiter_->Clock().frame, true);
        }
    }
    void await_resume() const noexcept {}

protected:
    explicit DoneWait(RoutinePromiseBase* p) : BoundWait(p) {}
};

class FENWIX_API OperationWait final : public DoneWait {
public:
    OperationWait(RoutinePromiseBase* p, AsyncOperation* op, AsyncOperationHandle owned = nullptr)
        : DoneWait(p), op_(op), owned_(std::move(owned)) {}
    bool Poll(const RoutineClock&) override { return op_ == nullptr || op_->IsDone(); }
    std::string Describe() const override { return "operation"; }

private:
    AsyncOperation* op_;
    AsyncOperationHandle owned_;
};

class FENWIX_API OtherRoutineWait final : public DoneWait {
public:
    OtherRoutineWait(RoutinePromiseBase* p, std::shared_ptr<RoutineControl> other)
        : DoneWait(p), other_(std::move(other)) {}
    bool Poll(const RoutineClock&) override { return !other_ || other_->finished; }
    std::string Describe() const override { return "another routine"; }

private:
    std::shared_ptr<RoutineControl> other_;
};

// The inner routine goes on the scheduler's stack above the waiting one; when it ends the
// scheduler hands its frame back here, where its result or error is taken and the frame freed.
template <class T>
class FENWIX_API NestedWait final : public BoundWait {
public:
    NestedWait(RoutinePromiseBase* p, RoutineOf<T>&& nested) : BoundWait(p), nested_(std::move(nested)) {}
    void await_suspend(std::coroutine_handle<>) noexcept {
        if (!nested_.Valid()) {
            waiter_->ResumeNow(this);
            return;
        }
        waiter_->child = RoutineAccess::Release(nested_);
        waiter_->next = {ResumeWhen::Nested, RoutinePhase::Routines, false, 0, this};
    }
    T await_resume() {
        RoutineFrame done = std::exchange(waiter_->doneChild, {});
        if (!done) {
            if constexpr (std::is_void_v<T>) {
                return;
            } else {
                throw std::logic_error("awaited an empty routine that was to return a value");
            }
        }
        struct Release {
            RoutineFrame f;
            ~Release() { f.handle.destroy(); }
        } release{done};
        if (done.promise->error) {
            std::rethrow_exception(done.promise->error);
        }
        if constexpr (!std::is_void_v<T>) {
            return std::move(*static_cast<RoutinePromise<T>*>(done.promise)->result);
        }
    }
    std::string Describe() const override { return "nested routine"; }

private:
    RoutineOf<T> nested_;
};

template <class T>
struct RoutinePromise : RoutinePromiseBase {
    std::optional<T> result;

    RoutineOf<T> get_return_object() {
        return RoutineOf<T>(RoutineFrame{std::coroutine_handle<RoutinePromise>::from_promise(*this), this});
    }
    void return_value(T value) {
        if (outcome) {
            static_cast<Outcome<T>&>(*outcome).value.emplace(std::move(value));
            outcome->returned = true;
        } else {
            result.emplace(std::move(value));
        }
    }
};

template <>
struct RoutinePromise<void> : RoutinePromiseBase {
    RoutineOf<void> get_return_object() {
        return RoutineOf<void>(RoutineFrame{std::coroutine_handle<RoutinePromise>::from_promise(*this), this});
    }
    void return_void() noexcept {
        if (outcome) {
            outcome->returned = true;
        }
    }
};

inline NextFrameWait RoutinePromiseBase::yield_value(std::nullptr_t) { return NextFrameWait(this); }
inline NextFrameWait RoutinePromiseBase::yield_value(NextFrame) { return NextFrameWait(this); }
inline EndOfFrameWait RoutinePromiseBase::yield_value(WaitForEndOfFrame) { return EndOfFrameWait(this); }
inline SecondsWait RoutinePromiseBase::yield_value(WaitForSeconds w) { return SecondsWait(this, w.seconds); }
template <class T>
NestedWait<T> RoutinePromiseBase::yield_value(RoutineOf<T>&& nested) {
    return NestedWait<T>(this, std::move(nested));
}
template <class T>
NestedWait<T> RoutinePromiseBase::yield_value(RoutineOf<T>& nested) {
    return NestedWait<T>(this, std::move(nested));
}
inline OtherRoutineWait RoutinePromiseBase::yield_value(const Coroutine& started) {
    return OtherRoutineWait(this, RoutineAccess::Control(started));
}
inline OperationWait RoutinePromiseBase::yield_value(AsyncOperation& op) { return OperationWait(this, &op); }
template <class Op>
    requires std::derived_from<Op, AsyncOperation>
OperationWait RoutinePromiseBase::yield_value(std::shared_ptr<Op> op) {
    AsyncOperation* raw = op.get();
    return OperationWait(this, raw, std::move(op));
}
template <class S>
    requires std::derived_from<std::remove_cvref_t<S>, IRoutineStep>
StepWait RoutinePromiseBase::yield_value(S&& s) {
    return StepWait(this, &s);
}
template <class S>
    requires std::derived_from<S, IRoutineStep>
StepWait RoutinePromiseBase::yield_value(std::shared_ptr<S> s) {
    IRoutineStep* raw = s.get();
    return StepWait(this, raw, std::move(s));
}

} // namespace Detail

} // namespace Engine
