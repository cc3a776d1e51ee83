/*
 * Runs each started routine as a Task, a stack of coroutine frames of which the last is the one
 * resumed. Start builds the task and drives it at once to its first real wait; afterwards
 * StepFrame and StepEndOfFrame walk the list and drive the tasks whose wait is over. Awaiters
 * leave their decision in the promise's `next`, and Drive reads it after each resume to go on,
 * push a nested frame or park the task. Ending has separate steps: a task is marked finished, its
 * frames are destroyed once it is not running, and Compact erases it when no walk is under way.
 */
#include "fenwix/engine/RoutineScheduler.h"

#include "fenwix/engine/Console.h"

#include <algorithm>

namespace Engine {

using Detail::ResumeWhen;
using Detail::RoutineFrame;
using Detail::RoutinePhase;

struct RoutineScheduler::Task {
    std::vector<RoutineFrame> stack;  // the outermost frame first; the running one last
    std::shared_ptr<Detail::RoutineControl> control;
    // The promises of the frames point here, so a Task must keep its address while it has frames;
    // tasks_ holds it by unique_ptr for that.
    Detail::RoutineContext context;  // context.owner may be null
    std::shared_ptr<Detail::Life> ownerLife;
    // Copied at the start, so reports need not touch an owner that may be destroyed by then.
    std::string ownerName;
    std::string name;
    // The top frame's wait, copied from its promise when it suspended, so the per-frame walk
    // reads only the task.
    long long readyFrame = 0;
    Detail::RoutineWait* wait = nullptr;
    RoutinePhase phase = RoutinePhase::Routines;
    bool polled = false;
    bool running = false;

    ~Task() { DestroyFrames(); }

    bool Finished() const { return control->finished; }
    bool OwnerGone() const { return ownerLife && !ownerLife->object; }
    const Object* Owner() const { return context.owner; }

    void DestroyFrames() {
        // Innermost first: an outer frame's locals may be what the inner one refers to. A wait
        // that started routines of its own ends them first.
        while (!stack.empty()) {
            RoutineFrame f = stack.back();
            stack.pop_back();
            auto& p = *f.promise;
            // A frame that ran to its end (stopped in its last step) left its waits behind.
            if (p.next.wait && !f.handle.done()) {
                p.next.wait->Abandon();
            }
            // A stop can fall between two steps of a nested wait: `child` is then armed but not
            // yet pushed, or `doneChild` has ended but its result was not taken. Neither is on the
            // stack, so they are freed here.
            for (RoutineFrame* nested : {&p.child, &p.doneChild}) {
                if (*nested) {
                    nested->handle.destroy();
                    *nested = {};
                }
            }
            f.handle.destroy();
        }
    }
};

RoutineScheduler::RoutineScheduler() = default;
RoutineScheduler::~RoutineScheduler() { StopAll(); }

// The routine's first part runs before this returns, so one that never has to wait is already
// finished when the caller gets the handle. An empty routine gives an empty handle.
Coroutine RoutineScheduler::Start(Routine routine, const Object* owner, std::string name) {
    if (!routine.Valid()) {
        return Coroutine();
    }
    auto task = std::make_unique<Task>();
    RoutineFrame root = Detail::RoutineAccess::Release(routine);
    task->context = {this, &clock_, owner};
    root.promise->context = &task->context;
    task->stack.push_back(root);
    task->control = std::make_shared<Detail::RoutineControl>();
    if (owner) {
        task->ownerLife = owner->LifeToken();
        task->ownerName = owner->Name();
    }
    task->name = name.empty() ? root.promise->name : std::move(name);
    Coroutine handle(task->control);
    Task& ref = *task;
    if (owner) {
        owned_[owner].push_back(&ref);
    }
    // The task is in both lists before it first runs, so StopAllOwnedBy or StopAll called from its
    // own body finds it.
    tasks_.push_back(std::move(task));
    Drive(ref);
    return handle;
}

void RoutineScheduler::Drive(Task& task) {
    task.running = true;
    stepping_.push_back(task.Owner());
    // Drive nests when a routine starts another, so stepping_ is a stack. The entry goes at the
    // return, after DestroyFrames, so IsStepping still holds while the frames' locals are
    // destroyed.
    struct Unmark {
        std::vector<const Object*>& stepping;
        ~Unmark() { stepping.pop_back(); }
    } unmark{stepping_};
    for (;;) {
        if (task.control->stopRequested || task.OwnerGone()) {
            break;
        }
        RoutineFrame f = task.stack.back();
        auto& p = *f.promise;
        f.handle.resume();
        // Tested before `next` is read: a routine that stopped itself must not be parked. Its
        // frame is still on the stack, so DestroyFrames below frees it.
        if (task.control->stopRequested) {
            break;
        }
        if (f.handle.done()) {
            task.stack.pop_back();
            if (task.stack.empty()) {
                // The error and the flag are taken out first because `p` lives in the frame
                // destroyed next.
                std::exception_ptr error = std::exchange(p.error, nullptr);
                const bool handedOn = p.errorHandedOn;
                f.handle.destroy();
                if (error && !handedOn) {
                    Report(task, error);
                }
                break;
            }
            // The awaiter in the outer frame takes the result (or error) and frees the frame.
            task.stack.back().promise->doneChild = f;
            continue;
        }
        switch (p.next.when) {
        case ResumeWhen::Now:
            continue;
        // With outer awaiting inner, the stack grows from [outer] to [outer, inner] and the next
        // turn resumes inner. When inner ends it is popped into outer's doneChild and outer is
        // resumed, all in one Drive if inner never waits.
        case ResumeWhen::Nested: {
            RoutineFrame child = std::exchange(p.child, {});
            child.promise->context = &task.context;
            task.stack.push_back(child);
            continue;
        }
        case ResumeWhen::Later:
            break;
        }
        task.readyFrame = p.next.frame;
        task.wait = p.next.wait;
        task.phase = p.next.phase;
        task.polled = p.next.polled;
        if (task.phase == RoutinePhase::EndOfFrame) {
            endOfFrameArmed_ = true;
        }
        task.running = false;
        return;
    }
    task.running = false;
    // Marked before the frames go, so a Stop made by a local's destructor returns early instead of
    // destroying them a second time.
    MarkFinished(task);
    task.DestroyFrames();
}

void RoutineScheduler::MarkFinished(Task& task) {
    if (task.control->finished) {
        return;
    }
    task.control->finished = true;
    anyFinished_ = true;
    if (task.Owner()) {
        auto it = owned_.find(task.Owner());
        if (it != owned_.end()) {
            std::erase(it->second, &task);
            if (it->second.empty()) {
                owned_.erase(it);
            }
        }
    }
}

void RoutineScheduler::Finish(Task& task) {
    if (task.control->finished) {
        return;
    }
    MarkFinished(task);
    // A running frame cannot be destroyed under its own code; Drive does it once the resume
    // returns.
    if (!task.running) {
        task.DestroyFrames();
    }
}

void RoutineScheduler::Report(const Task& task, std::exception_ptr error) const {
    std::string what = "unknown error";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    std::string text = "Routine";
    if (!task.name.empty()) {
        text += " '" + task.name + "'";
    }
    if (task.Owner()) {
        text += " on '" + task.ownerName + "'";
    }
    text += " ended with an error: " + what;
    Console::LogCaughtError(text);
}

void RoutineScheduler::Stop(const Coroutine& routine) {
    if (!routine.control_ || routine.control_->finished) {
        return;
    }
    for (auto& t : tasks_) {
        if (t->control == routine.control_) {
            t->control->stopRequested = true;
            Finish(*t);
            return;
        }
    }
}

void RoutineScheduler::StopAllOwnedBy(const Object* owner) {
    auto it = owned_.find(owner);
    if (it == owned_.end()) {
        return;
    }
    // A copy: finishing a routine takes it off the owner's list.
    const std::vector<Task*> owned = it->second;
    for (Task* t : owned) {
        if (!t->Finished()) {
            t->control->stopRequested = true;
            Finish(*t);
        }
    }
}

void RoutineScheduler::StopAll() {
    for (auto& t : tasks_) {
        if (!t->Finished()) {
            t->control->stopRequested = true;
            Finish(*t);
        }
    }
    if (phaseDepth_ == 0) {
        Compact();
    }
}

template <class Visit>
void RoutineScheduler::ForEachWaiting(Visit visit) {
    ++phaseDepth_;
    // Index loop: routines started during the phase append to the list.
    for (size_t i = 0; i < tasks_.size(); ++i) {
        // A reference to the Task, not to its list entry, since visiting may grow tasks_ and move
        // the entries.
        Task& t = *tasks_[i];
        if (t.Finished() || t.running) {
            continue;
        }
        if (t.OwnerGone()) {
            Finish(t);
            continue;
        }
        visit(t);
    }
    --phaseDepth_;
    if (phaseDepth_ == 0) {
        Compact();
    }
}

void RoutineScheduler::StepFrame() {
    ForEachWaiting([this](Task& t) {
        // The order matters, as Poll can advance a step object: it must not be asked before
        // readyFrame. A routine started in frame 7 that yields nullptr gets readyFrame 8, so this
        // same walk may reach it but leaves it waiting.
        if (t.phase == RoutinePhase::Routines && clock_.frame >= t.readyFrame && (!t.polled || t.wait->Poll(clock_))) {
            Drive(t);
        }
    });
}

void RoutineScheduler::StepEndOfFrame() {
    if (!endOfFrameArmed_) {
        return;
    }
    // Cleared before the walk so that Drive can set it again for a routine that yields another end
    // of frame. With inEndOfFrame set, such a wait armed in frame 7 is ready in frame 8, which
    // keeps a loop to one turn per frame.
    endOfFrameArmed_ = false;
    clock_.inEndOfFrame = true;
    ForEachWaiting([this](Task& t) {
        if (t.phase == RoutinePhase::EndOfFrame) {
            if (clock_.frame >= t.readyFrame) {
                Drive(t);
            } else {
                endOfFrameArmed_ = true;  // waits for a later frame's end
            }
        }
    });
    clock_.inEndOfFrame = false;
}

void RoutineScheduler::Compact() {
    if (!anyFinished_) {
        return;
    }
    anyFinished_ = false;
    std::erase_if(tasks_, [](const std::unique_ptr<Task>& t) { return t->Finished() && !t->running; });
}

bool RoutineScheduler::IsStepping(const Object* owner) const {
    return owner && std::find(stepping_.begin(), stepping_.end(), owner) != stepping_.end();
}

size_t RoutineScheduler::RunningCount() const {
    return std::count_if(tasks_.begin(), tasks_.end(), [](const auto& t) { return !t->Finished(); });
}

size_t RoutineScheduler::RunningCountOwnedBy(const Object* owner) const {
    auto it = owned_.find(owner);
    // MarkFinished takes ended tasks off this list, so its size is the running count.
    return it == owned_.end() ? 0 : it->second.size();
}

std::vector<RoutineInfo> RoutineScheduler::Describe() const {
    std::vector<RoutineInfo> out;
    for (const auto& t : tasks_) {
        if (t->Finished() || t->stack.empty()) {
            continue;
        }
        RoutineInfo info;
        info.name = t->name.empty() ? "(unnamed)" : t->name;
        info.owner = t->Owner() ? t->ownerName : "";
        const auto& p = *t->stack.back().promise;
        // While a task runs, `next.wait` may still point to an awaiter that is already gone, so
        // `running` is tested first.
        info.waitingFor = t->running || !p.next.wait ? "running" : p.next.wait->Describe();
        if (t->stack.size() > 1) {
            info.waitingFor += " (nested " + std::to_string(t->stack.size() - 1) + " deep)";
        }
        out.push_back(std::move(info));
    }
    return out;
}

} // namespace Engine
