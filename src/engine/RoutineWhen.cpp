/*
 * Lets a routine wait on several things at once by keeping a list of entries and asking, when the
 * routine suspends and at each later poll, whether the wait is over. The Add calls fill the list;
 * await_suspend then starts the routines among the entries, testing Over before each. Over records
 * the deciding entry or error once and stops the wait's own routines that still run. RaiseError
 * turns that record into an exception when the waiter resumes, so it must run before a result is
 * taken.
 */
#include "fenwix/engine/RoutineWhen.h"

#include "fenwix/engine/RoutineScheduler.h"

#include <algorithm>
#include <stdexcept>

namespace Engine::Detail {

bool WhenEntry::Finished() const {
    // Tested first because an unstarted routine has no control yet, and the last line would take
    // it for finished.
    if (toStart) {
        return false;
    }
    if (operation) {
        return operation->IsDone();
    }
    // An empty handle, or a routine that could not be started, counts as finished.
    return !control || control->finished;
}

WhenWait::WhenWait(WhenWait&& other) noexcept
    : BoundWait(other), first_(other.first_), entries_(std::move(other.entries_)), mode_(other.mode_),
      error_(std::move(other.error_)), scheduler_(other.scheduler_) {
    other.entries_.clear();
}

WhenWait::~WhenWait() {
    // Routines never started (the wait was not awaited, or went on before their turn).
    for (auto& e : entries_) {
        if (e.toStart) {
            e.toStart.handle.destroy();
            e.toStart = {};
        }
    }
}

void WhenWait::Add(AsyncOperation& op) {
    WhenEntry e;
    // Held as a bare pointer, so the caller's operation must outlive the wait.
    e.operation = &op;
    e.given = true;
    entries_.push_back(std::move(e));
}

void WhenWait::Add(const AsyncOperationHandle& op) {
    WhenEntry e;
    e.operation = op.get();
    e.ownedOperation = op;
    e.given = true;
    entries_.push_back(std::move(e));
}

void WhenWait::Add(const Coroutine& started) {
    WhenEntry e;
    e.control = RoutineAccess::Control(started);
    e.given = true;
    entries_.push_back(std::move(e));
}

void WhenWait::await_suspend(std::coroutine_handle<>) {
    const RoutineContext& context = *waiter_->context;
    scheduler_ = context.scheduler;
    for (auto& e : entries_) {
        if (!e.toStart) {
            continue;
        }
        // WhenAny decided, or WhenAll failed: the rest are not started.
        if (Over()) {
            // With a handle already done at index 1, a WhenAny does not start a routine at index 0
            // either.
            break;
        }
        // Emptied before Start takes the frame, so the destructor does not destroy it a second
        // time.
        RoutineFrame frame = std::exchange(e.toStart, {});
        // Set before Start, because the first step runs inside it and may already return or throw.
        frame.promise->outcome = e.outcome;
        frame.promise->errorHandedOn = true;
        Coroutine started = scheduler_->Start(RoutineAccess::MakeRoutine(frame), context.owner);
        e.control = RoutineAccess::Control(started);
    }
    if (Over()) {
        waiter_->ResumeNow(this);
    } else {
        waiter_->ResumeFrom(this, waiter_->Clock().frame, true);
    }
}

bool WhenWait::Over() {
    if (error_ || first_ != kNone) {
        return true;
    }
    bool all = true;
    for (size_t i = 0; i < entries_.size(); ++i) {
        const WhenEntry& e = entries_[i];
        if (!e.Finished()) {
            all = false;
            continue;
        }
        if (mode_ == Mode::Any) {
            // The lowest index wins, not the earliest finish: if entries 1 and 2 both ended since
            // the last poll, first_ is 1.
            first_ = i;
            break;
        }
        if (e.outcome && e.outcome->error) {
            error_ = e.outcome->error;
            break;
        }
    }
    // An empty list ends the wait too; for WhenAny first_ then stays kNone, which RaiseError
    // reports.
    const bool over = error_ || first_ != kNone || (mode_ == Mode::All && all) || entries_.empty();
    if (over) {
        StopStarted();
    }
    return over;
}

bool WhenWait::Poll(const RoutineClock&) { return Over(); }

void WhenWait::RaiseError() const {
    if (error_) {
        std::rethrow_exception(error_);
    }
    if (mode_ == Mode::Any) {
        if (first_ == kNone) {
            throw std::invalid_argument("WhenAny was given nothing to wait for");
        }
        if (const auto& outcome = entries_[first_].outcome; outcome && outcome->error) {
            std::rethrow_exception(outcome->error);
        }
    }
}

std::string WhenWait::Describe() const {
    const size_t done = static_cast<size_t>(
        std::count_if(entries_.begin(), entries_.end(), [](const WhenEntry& e) { return e.Finished(); }));
    const std::string count = std::to_string(entries_.size());
    if (mode_ == Mode::Any) {
        return "any of " + count;
    }
    return "all of " + count + " (" + std::to_string(done) + " done)";
}

void WhenWait::Abandon() noexcept { StopStarted(); }

void WhenWait::StopStarted() noexcept {
    if (!scheduler_) {
        return;
    }
    for (auto& e : entries_) {
        if (!e.given && e.control && !e.control->finished) {
            scheduler_->Stop(RoutineAccess::MakeCoroutine(e.control));
        }
    }
}

} // namespace Engine::Detail
