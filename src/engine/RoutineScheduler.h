// Steps the started routines of one player. The player calls it in its routine phase and its
// end-of-frame phase; components reach it through MonoBehaviour::StartCoroutine.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/Object.h"
#include "fenwix/engine/Routine.h"

#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace Engine {

// One line of the waiting list: what a routine is and what it waits for.
struct RoutineInfo {
    std::string name;      // debug name, or "(unnamed)"
    std::string owner;     // name of the owning object, or "" when it has none
    std::string waitingFor;
};

class FENWIX_API RoutineScheduler {
public:
    RoutineScheduler();
    ~RoutineScheduler();
    RoutineScheduler(const RoutineScheduler&) = delete;
    RoutineScheduler& operator=(const RoutineScheduler&) = delete;

    // Runs the routine's first step at once and keeps it until it ends. `owner` may be null;
    // a routine whose owner is destroyed ends. An invalid routine gives an empty handle.
    Coroutine Start(Routine routine, const Object* owner, std::string name = {});
    // The same for a routine with a result, which the handle keeps.
    template <class T>
        requires(!std::is_void_v<T>)
    CoroutineOf<T> Start(RoutineOf<T> routine, const Object* owner, std::string name = {}) {
        auto outcome = std::make_shared<Detail::Outcome<T>>();
        if (auto* promise = Detail::RoutineAccess::Promise(routine)) {
            promise->outcome = outcome;
        }
        Coroutine started = Start(Detail::RoutineAccess::MakeRoutine(Detail::RoutineAccess::Release(routine)), owner,
                                  std::move(name));
        return Detail::RoutineAccess::MakeCoroutineOf<T>(std::move(started), std::move(outcome));
    }

    // Ends a routine where it waits; its frames are destroyed (locals run their destructors).
    // Stopping a routine from inside itself ends it when it next suspends.
    void Stop(const Coroutine& routine);
    void StopAllOwnedBy(const Object* owner);
    void StopAll();

    // The clock the waits are measured against; the player sets it at the start of each frame.
    void SetClock(long long frame, double time) {
        clock_.frame = frame;
        clock_.time = time;
    }

    // The routine phase: resumes every routine whose wait is over, in start order.
    void StepFrame();
    // The end-of-frame phase: resumes the routines waiting for the end of this frame.
    void StepEndOfFrame();

    // True while a step of a routine of `owner` is running (the owner's code is on the stack).
    bool IsStepping(const Object* owner) const;

    size_t RunningCount() const;
    size_t RunningCountOwnedBy(const Object* owner) const;
    std::vector<RoutineInfo> Describe() const;

private:
    struct Task;
    void Drive(Task& task);
    void Finish(Task& task);
    void Report(const Task& task, std::exception_ptr error) const;
    void Compact();
    // Visits, in start order, each routine that still waits; ends those whose owner is gone.
    template <class Visit>
    void ForEachWaiting(Visit visit);
    void MarkFinished(Task& task);

    std::vector<std::unique_ptr<Task>> tasks_;
    // Running routines per owner, so ending an owner's routines never walks everyone's.
    std::unordered_map<const Object*, std::vector<Task*>> owned_;
    Detail::RoutineClock clock_;
    // Let the frame skip walks that have nothing to do.
    bool endOfFrameArmed_ = false;
    bool anyFinished_ = false;
    int phaseDepth_ = 0;
    // Owners of the routines whose steps are running now, innermost last (a step may start
    // another routine, whose first step runs inside it).
    std::vector<const Object*> stepping_;
};

} // namespace Engine
