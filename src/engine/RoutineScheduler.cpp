#include "fenwix/engine/RoutineScheduler.h"

#include "fenwix/engine/Console.h"

#include <algorithm>
#include <cstdio>

namespace Engine {

using Detail::RoutineHandle;
using Detail::WaitKind;

struct RoutineScheduler::Task {
    std::vector<RoutineHandle> stack;  // the outermost frame first; the running one last
    std::shared_ptr<Detail::RoutineControl> control;
    const Object* owner = nullptr;
    std::shared_ptr<Detail::Life> ownerLife;
    std::string ownerName;
    std::string name;
    long long readyFrame = 0;
    double until = 0;
    bool running = false;

    ~Task() { DestroyFrames(); }

    bool Finished() const { return control->finished; }
    bool OwnerGone() const { return ownerLife && !ownerLife->object; }
    Detail::RoutinePromise& Top() { return stack.back().promise(); }

    void DestroyFrames() {
        // Innermost first: an outer frame's locals may be what the inner one refers to.
        while (!stack.empty()) {
            auto h = stack.back();
            stack.pop_back();
            if (h.promise().child) {
                h.promise().child.destroy();
                h.promise().child = nullptr;
            }
            h.destroy();
        }
    }
};

RoutineScheduler::RoutineScheduler() = default;
RoutineScheduler::~RoutineScheduler() { StopAll(); }

Coroutine RoutineScheduler::Start(Routine routine, const Object* owner, std::string name) {
    if (!routine.Valid()) {
        return Coroutine();
    }
    auto task = std::make_unique<Task>();
    task->stack.push_back(routine.Release());
    task->control = std::make_shared<Detail::RoutineControl>();
    task->owner = owner;
    if (owner) {
        task->ownerLife = owner->LifeToken();
        task->ownerName = owner->Name();
    }
    task->name = name.empty() ? task->stack.front().promise().name : std::move(name);
    Coroutine handle(task->control);
    Task& ref = *task;
    if (owner) {
        owned_[owner].push_back(&ref);
    }
    tasks_.push_back(std::move(task));
    Drive(ref);
    return handle;
}

void RoutineScheduler::Drive(Task& task) {
    task.running = true;
    stepping_.push_back(task.owner);
    struct Unmark {
        std::vector<const Object*>& stepping;
        ~Unmark() { stepping.pop_back(); }
    } unmark{stepping_};
    for (;;) {
        if (task.control->stopRequested || task.OwnerGone()) {
            break;
        }
        RoutineHandle h = task.stack.back();
        auto& p = h.promise();
        p.wait = WaitKind::None;
        p.ownedStep.reset();
        p.step = nullptr;
        p.ownedOperation.reset();
        p.operation = nullptr;
        p.other.reset();
        h.resume();
        if (task.control->stopRequested) {
            break;
        }
        if (h.done()) {
            std::exception_ptr error = std::exchange(p.error, nullptr);
            task.stack.pop_back();
            h.destroy();
            if (task.stack.empty()) {
                if (error) {
                    Report(task, error);
                }
                break;
            }
            task.Top().childError = error;
            continue;
        }
        if (!Arm(task)) {
            task.running = false;
            return;
        }
    }
    task.running = false;
    MarkFinished(task);
    task.DestroyFrames();
}

void RoutineScheduler::MarkFinished(Task& task) {
    if (task.control->finished) {
        return;
    }
    task.control->finished = true;
    anyFinished_ = true;
    if (task.owner) {
        auto it = owned_.find(task.owner);
        if (it != owned_.end()) {
            std::erase(it->second, &task);
            if (it->second.empty()) {
                owned_.erase(it);
            }
        }
    }
}

namespace {
// Advances a step object; true when it is over. An error it throws is the waiting routine's.
bool StepOver(Detail::RoutinePromise& p) {
    try {
        return !p.step->MoveNext();
    } catch (...) {
        p.childError = std::current_exception();
        return true;
    }
}
} // namespace

bool RoutineScheduler::Arm(Task& task) {
    auto& p = task.Top();
    switch (p.wait) {
    case WaitKind::None:
    case WaitKind::NextFrame:
        p.wait = WaitKind::NextFrame;
        task.readyFrame = frame_ + 1;
        return false;
    case WaitKind::Seconds:
        task.readyFrame = frame_ + 1;
        task.until = time_ + p.seconds;
        return false;
    case WaitKind::EndOfFrame:
        task.readyFrame = inEndOfFrame_ ? frame_ + 1 : frame_;
        endOfFrameArmed_ = true;
        return false;
    case WaitKind::Nested: {
        RoutineHandle child = std::exchange(p.child, nullptr);
        if (child) {
            task.stack.push_back(child);
        }
        return true;
    }
    case WaitKind::Step:
        if (StepOver(p)) {
            return true;
        }
        task.readyFrame = frame_ + 1;
        return false;
    case WaitKind::Operation:
        return p.operation == nullptr || p.operation->IsDone();
    case WaitKind::Other:
        return !p.other || p.other->finished;
    }
    return false;
}

void RoutineScheduler::Finish(Task& task) {
    if (task.control->finished) {
        return;
    }
    MarkFinished(task);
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
    if (task.owner) {
        text += " on '" + task.ownerName + "'";
    }
    text += " ended with an error: " + what;
    Console::LogError(text);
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
        auto& p = t.Top();
        bool go = false;
        switch (p.wait) {
        case WaitKind::NextFrame:
            go = frame_ >= t.readyFrame;
            break;
        case WaitKind::Seconds:
            go = frame_ >= t.readyFrame && time_ >= t.until;
            break;
        case WaitKind::Step:
            go = frame_ >= t.readyFrame && StepOver(p);
            break;
        case WaitKind::Operation:
            go = p.operation == nullptr || p.operation->IsDone();
            break;
        case WaitKind::Other:
            go = !p.other || p.other->finished;
            break;
        default:
            break;
        }
        if (go) {
            Drive(t);
        }
    });
}

void RoutineScheduler::StepEndOfFrame() {
    if (!endOfFrameArmed_) {
        return;
    }
    endOfFrameArmed_ = false;
    inEndOfFrame_ = true;
    ForEachWaiting([this](Task& t) {
        if (t.Top().wait == WaitKind::EndOfFrame) {
            if (frame_ >= t.readyFrame) {
                Drive(t);
            } else {
                endOfFrameArmed_ = true;  // waits for a later frame's end
            }
        }
    });
    inEndOfFrame_ = false;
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
        info.owner = t->owner ? t->ownerName : "";
        const auto& p = t->stack.back().promise();
        char buf[64];
        switch (p.wait) {
        case WaitKind::NextFrame:
            info.waitingFor = "next frame";
            break;
        case WaitKind::Seconds:
            std::snprintf(buf, sizeof buf, "seconds until time %.3f", t->until);
            info.waitingFor = buf;
            break;
        case WaitKind::EndOfFrame:
            info.waitingFor = "end of frame";
            break;
        case WaitKind::Step:
            info.waitingFor = "step object";
            break;
        case WaitKind::Operation:
            info.waitingFor = "operation";
            break;
        case WaitKind::Other:
            info.waitingFor = "another routine";
            break;
        default:
            info.waitingFor = "running";
            break;
        }
        if (t->stack.size() > 1) {
            info.waitingFor += " (nested " + std::to_string(t->stack.size() - 1) + " deep)";
        }
        out.push_back(std::move(info));
    }
    return out;
}

} // namespace Engine
