// Waiting for several things at once, and starting routines whose result is kept.
//
//   std::vector<Engine::RoutineOf<int>> parts = ...;
//   std::vector<int> sizes = co_await Engine::WhenAll(std::move(parts));
//   size_t first = co_await Engine::WhenAny(sceneLoad, Timeout(5.0));   // an operation, a routine
//
//   auto job = Engine::StartCoroutine(*runner, Fetch(url), "fetch");   // CoroutineOf<T>
//   std::vector<Engine::CoroutineOf<Bytes>> jobs{job, other};          // a local: see docs/ENGINE.md
//   co_await Engine::WhenAll(jobs);
//   if (job.Result()) ...
//
// What a wait may be given: routines (RoutineOf<T>, moved in), Coroutine / CoroutineOf<T>
// handles, and AsyncOperation references or handles; as several arguments or as one vector.
//
// Routines given to a wait are the wait's own: it starts each, in argument order, when the
// waiting routine suspends on it (each runs its first step at once, on the same owner as the
// waiter, side by side with the others); it returns their results, raises the first error
// found among them, and stops those still running when it goes on early (WhenAny's losers,
// WhenAll's others after an error) or when the waiting routine itself ends. Handles and
// operations given to a wait are only watched: the wait never stops them and never raises
// their errors (a separately started routine's error is logged as its own).
//
// WhenAll goes on once everything has finished, or once a routine it started failed (that
// error is raised). WhenAny goes on once one thing has finished and tells which: the first
// finished in argument order (raising its error when it is a started routine that failed);
// routines after it are not started. Both are checked when the routine suspends (all done: it
// goes on at once) and then in each routine phase, like a Coroutine handle: something that
// finishes in the routine phase of frame M, after the waiter was checked (a routine the wait
// started, or any started later than the waiter), is seen in M+1.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/GameObject.h"
#include "fenwix/engine/Routine.h"

#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace Engine {

// WhenAny over routines with results: which one finished first, and what it returned.
template <class T>
struct WhenAnyResult {
    size_t index;
    T value;
};

// Starts a routine with a result on `behaviour` (as MonoBehaviour::StartCoroutine does); the
// handle keeps what it returns. An empty handle when it could not be started.
template <class T>
CoroutineOf<T> StartCoroutine(MonoBehaviour& behaviour, RoutineOf<T> routine, std::string debugName = {}) {
    auto outcome = std::make_shared<Detail::Outcome<T>>();
    if (auto* promise = Detail::RoutineAccess::Promise(routine)) {
        promise->outcome = outcome;
    }
    Coroutine started = behaviour.StartCoroutine(
        Detail::RoutineAccess::MakeRoutine(Detail::RoutineAccess::Release(routine)), std::move(debugName));
    return Detail::RoutineAccess::MakeCoroutineOf<T>(std::move(started), std::move(outcome));
}

namespace Detail {

// One thing a WhenAll / WhenAny waits for.
struct FENWIX_API WhenEntry {
    AsyncOperation* operation = nullptr;
    AsyncOperationHandle ownedOperation;
    std::shared_ptr<RoutineControl> control;  // a handle given, or a routine the wait started
    RoutineFrame toStart;                     // a routine given, until the wait starts it
    std::shared_ptr<OutcomeBase> outcome;     // set for routines given to the wait
    bool given = false;                       // a handle or an operation: only watched

    bool Finished() const;
};

class FENWIX_API WhenWait : public BoundWait {
public:
    enum class Mode { All, Any };
    static constexpr size_t kNone = static_cast<size_t>(-1);

    explicit WhenWait(Mode mode) : mode_(mode) {}
    WhenWait(WhenWait&& other) noexcept;
    WhenWait& operator=(WhenWait&&) = delete;
    ~WhenWait();

    void Add(AsyncOperation& op);
    void Add(const AsyncOperationHandle& op);
    template <class Op>
        requires std::derived_from<Op, AsyncOperation>
    void Add(const std::shared_ptr<Op>& op) {
        Add(AsyncOperationHandle(op));
    }
    void Add(const Coroutine& started);
    template <class T>
    void Add(RoutineOf<T>&& routine) {
        WhenEntry e;
        e.outcome = std::make_shared<Outcome<T>>();
        e.toStart = RoutineAccess::Release(routine);
        entries_.push_back(std::move(e));
    }
    template <class Item>
    void AddAll(std::vector<Item>& items) {
        entries_.reserve(entries_.size() + items.size());
        for (auto& item : items) {
            Add(std::move(item));
        }
    }

    void await_suspend(std::coroutine_handle<>);
    bool Poll(const RoutineClock&) override;
    std::string Describe() const override;
    void Abandon() noexcept override;

protected:
    // After the wait: raises the error it ended with.
    void RaiseError() const;
    template <class T>
    T ResultOf(size_t i) const {
        auto* outcome = static_cast<Outcome<T>*>(entries_[i].outcome.get());
        if (!outcome || !outcome->value) {
            throw std::logic_error("a routine of the wait ended without a result (it was stopped)");
        }
        return std::move(*outcome->value);
    }
    size_t first_ = kNone;
    std::vector<WhenEntry> entries_;

private:
    bool Over();
    void StopStarted() noexcept;

    Mode mode_;
    std::exception_ptr error_;
    RoutineScheduler* scheduler_ = nullptr;
};

// WhenAll of routines returning T: their results in argument order. Anything else: nothing.
template <class T>
class WhenAllWait final : public WhenWait {
public:
    WhenAllWait() : WhenWait(Mode::All) {}
    auto await_resume() {
        RaiseError();
        if constexpr (std::is_void_v<T>) {
            return;
        } else {
            std::vector<T> results;
            results.reserve(entries_.size());
            for (size_t i = 0; i < entries_.size(); ++i) {
                results.push_back(ResultOf<T>(i));
            }
            return results;
        }
    }
};

// WhenAny of routines returning T: the index and the value. Anything else: the index.
template <class T>
class WhenAnyWait final : public WhenWait {
public:
    WhenAnyWait() : WhenWait(Mode::Any) {}
    auto await_resume() {
        RaiseError();
        if constexpr (std::is_void_v<T>) {
            return first_;
        } else {
            return WhenAnyResult<T>{first_, ResultOf<T>(first_)};
        }
    }
};

template <class X>
inline constexpr bool kIsRoutine = false;
template <class T>
inline constexpr bool kIsRoutine<RoutineOf<T>> = true;

// What one argument of WhenAll / WhenAny may be.
template <class X>
concept WhenItem = kIsRoutine<std::remove_cvref_t<X>> || std::derived_from<std::remove_cvref_t<X>, Coroutine> ||
                   std::derived_from<std::remove_cvref_t<X>, AsyncOperation> ||
                   std::convertible_to<X, AsyncOperationHandle>;

template <class W, class... Items>
W Gather(Items&&... items) {
    static_assert(((!kIsRoutine<std::remove_cvref_t<Items>> || std::is_rvalue_reference_v<Items&&>) && ...),
                  "a routine given to WhenAll/WhenAny becomes the wait's own: pass it with std::move");
    W wait;
    (wait.Add(std::forward<Items>(items)), ...);
    return wait;
}

// What a wait over a list gives per item: a routine's result type, else nothing.
template <class Item>
struct ListResult {
    using type = void;
};
template <class T>
struct ListResult<RoutineOf<T>> {
    using type = T;
};
template <class Item>
using ListResultOf = typename ListResult<Item>::type;

template <class W, class Item>
W GatherList(std::vector<Item>& items) {
    W wait;
    wait.AddAll(items);
    return wait;
}

} // namespace Detail

// Waits for every item; see the top of this file.
template <class... Items>
    requires(sizeof...(Items) > 0 && (Detail::WhenItem<Items> && ...))
Detail::WhenAllWait<void> WhenAll(Items&&... items) {
    return Detail::Gather<Detail::WhenAllWait<void>>(std::forward<Items>(items)...);
}
// Waits for every item of the list; a list of routines returning T gives their results in
// order.
template <class Item>
    requires Detail::WhenItem<Item>
Detail::WhenAllWait<Detail::ListResultOf<Item>> WhenAll(std::vector<Item> items) {
    return Detail::GatherList<Detail::WhenAllWait<Detail::ListResultOf<Item>>>(items);
}

// Waits for the first item to finish and gives its index; see the top of this file.
template <class... Items>
    requires(sizeof...(Items) > 0 && (Detail::WhenItem<Items> && ...))
Detail::WhenAnyWait<void> WhenAny(Items&&... items) {
    return Detail::Gather<Detail::WhenAnyWait<void>>(std::forward<Items>(items)...);
}
// The first item of the list to finish: its index and, for routines returning T other than
// void, its value.
template <class Item>
    requires Detail::WhenItem<Item>
Detail::WhenAnyWait<Detail::ListResultOf<Item>> WhenAny(std::vector<Item> items) {
    return Detail::GatherList<Detail::WhenAnyWait<Detail::ListResultOf<Item>>>(items);
}

} // namespace Engine
