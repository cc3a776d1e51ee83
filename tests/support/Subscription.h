// A subscription that ends with its scope, so a test never leaves a handler (holding its
// locals) on a process-wide event for the tests after it.
//
//   TestSupport::Subscription s(PackageNotify::OnProgressChanged, [&](float v) { seen.push_back(v); });
//
// Works with anything that has Subscribe(handler) -> token and Unsubscribe(token): Fenwix
// events and the engine's signals.
#pragma once

#include <utility>

namespace TestSupport {

template <class Source>
class Subscription {
public:
    template <class Handler>
    Subscription(Source& source, Handler&& handler)
        : source_(&source), token_(source.Subscribe(std::forward<Handler>(handler))) {}
    ~Subscription() { Cancel(); }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    // Unsubscribes now; later calls do nothing.
    void Cancel() {
        if (source_) {
            source_->Unsubscribe(token_);
            source_ = nullptr;
        }
    }

private:
    Source* source_;
    decltype(std::declval<Source&>().Subscribe({})) token_;
};

template <class Source, class Handler>
Subscription(Source&, Handler&&) -> Subscription<Source>;

} // namespace TestSupport
