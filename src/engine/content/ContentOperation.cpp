#include "fenwix/engine/content/ContentOperation.h"

#include "fenwix/engine/Console.h"

#include <algorithm>

namespace Engine {

int ContentOperationBase::Subscribe(CompletedHandler handler) {
    if (!handler || !IsValid()) {
        return 0;
    }
    if (IsDone()) {
        InvokeSafely([&] { handler(*this); }, DebugName() + " completion handler");
        return 0;
    }
    handlers_.emplace_back(++nextId_, std::move(handler));
    return nextId_;
}

void ContentOperationBase::Unsubscribe(int id) {
    std::erase_if(handlers_, [id](const auto& h) { return h.first == id; });
    if (running_) detached_.push_back(id);
}

DownloadStatus ContentOperationBase::GetDownloadStatus() const {
    return DownloadStatus{downloaded_, total_, IsDone()};
}

void ContentOperationBase::ReleaseReference() {
    if (references_ <= 0) {
        return;
    }
    if (--references_ == 0) {
        // Nobody holds the handle any more: whatever completes later must not reach anyone.
        handlers_.clear();
        kept_.clear();
        OnReleased();
        // Ends now for whoever waits on the engine operation; the work behind it (a download)
        // goes on for the cache, but its outcome has no one to reach.
        if (!IsDone()) {
            status_ = OperationStatus::Failed;
            error_ = "The handle was released before the operation completed";
            Complete();
        }
    }
}

void ContentOperationBase::Succeed() {
    if (IsDone()) return;
    status_ = OperationStatus::Succeeded;
    if (total_ > 0) downloaded_ = total_;
    Complete();
    RunHandlers();
}

void ContentOperationBase::Fail(std::string error) {
    if (IsDone()) return;
    status_ = OperationStatus::Failed;
    error_ = error.empty() ? "failed" : std::move(error);
    Complete();
    RunHandlers();
}

void ContentOperationBase::RunHandlers() {
    auto handlers = std::move(handlers_);
    handlers_.clear();
    running_ = true;
    for (auto& entry : handlers) {
        // A handler may release this handle or detach the ones after it.
        if (!IsValid()) break;
        if (std::find(detached_.begin(), detached_.end(), entry.first) != detached_.end()) continue;
        InvokeSafely([&] { entry.second(*this); }, DebugName() + " completion handler");
    }
    running_ = false;
    detached_.clear();
}

} // namespace Engine
