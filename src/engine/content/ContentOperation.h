// The handle of a content operation: done, status, error text, download status, completion
// handlers that can be detached, and a reference count. Handles are released explicitly with
// Content::Release; once the count reaches 0 the handle is invalid, its result's resources are
// let go and its handlers are dropped, so a completion that comes later reaches nobody (an
// operation released before it completed is done at once, failed, for routines waiting on it).
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/AsyncOperation.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Engine {

enum class OperationStatus { None, Succeeded, Failed };

struct DownloadStatus {
    std::uint64_t downloadedBytes = 0;
    std::uint64_t totalBytes = 0;
    bool isDone = false;
    // downloaded / total; 1 when there is nothing to download or it is done.
    float Percent() const {
        if (isDone || totalBytes == 0) return 1.0f;
        return static_cast<float>(static_cast<double>(downloadedBytes) / static_cast<double>(totalBytes));
    }
};

class FENWIX_API ContentOperationBase : public AsyncOperation {
public:
    using CompletedHandler = std::function<void(ContentOperationBase&)>;

    explicit ContentOperationBase(std::string debugName) : debugName_(std::move(debugName)) {}

    // A name for log lines, e.g. "InitializeAsync" or "LoadAsset(hero)".
    const std::string& DebugName() const { return debugName_; }
    OperationStatus Status() const { return status_; }
    bool Succeeded() const { return status_ == OperationStatus::Succeeded; }
    // Empty unless it failed: one line saying why.
    const std::string& Error() const { return error_; }

    // False once released.
    bool IsValid() const { return references_ > 0; }
    int ReferenceCount() const { return references_; }
    // One more holder; each needs its own Content::Release.
    void Acquire() { if (references_ > 0) ++references_; }

    // Runs `handler` once on the main thread when the operation completes (at once when it has);
    // returns an id for Unsubscribe, 0 when it ran at once or the handle is released.
    int Subscribe(CompletedHandler handler);
    void Unsubscribe(int id);

    // Bytes of the downloads this operation waits for.
    virtual DownloadStatus GetDownloadStatus() const;

    // Internal: the content system drops the count (Content::Release), finishes and fails.
    void ReleaseReference();
    void Succeed();
    void Fail(std::string error);
    void SetDownload(std::uint64_t downloaded, std::uint64_t total) {
        downloaded_ = downloaded;
        total_ = total;
        if (total > 0) SetProgress(static_cast<float>(static_cast<double>(downloaded) / static_cast<double>(total)));
    }
    // What the handle keeps alive until it is released (an open bundle, a child operation).
    void Keep(std::shared_ptr<const void> resource) { kept_.push_back(std::move(resource)); }
    virtual void OnReleased() {}

private:
    void RunHandlers();

    std::string debugName_;
    OperationStatus status_ = OperationStatus::None;
    std::string error_;
    int references_ = 1;
    int nextId_ = 0;
    std::vector<std::pair<int, CompletedHandler>> handlers_;
    bool running_ = false;        // handlers are being run
    std::vector<int> detached_;   // detached while they run
    std::vector<std::shared_ptr<const void>> kept_;
    std::uint64_t downloaded_ = 0;
    std::uint64_t total_ = 0;
};

template <class T>
class ContentOperation : public ContentOperationBase {
public:
    using ContentOperationBase::ContentOperationBase;

    // The result once succeeded (a default value before, after a failure or a release).
    const T& Result() const { return result_; }
    void SetResult(T value) { result_ = std::move(value); }
    void OnReleased() override { result_ = T{}; }

private:
    T result_{};
};

template <class T>
using ContentHandle = std::shared_ptr<ContentOperation<T>>;
using ContentHandleBase = std::shared_ptr<ContentOperationBase>;

} // namespace Engine
