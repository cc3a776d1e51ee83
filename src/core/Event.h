// Event<Args...>: a list of handlers that can be subscribed to and raised from any thread.
//
//   Event<int, std::string_view> OnProgress;
//   EventToken t = OnProgress.Subscribe([](int done, std::string_view name) { ... });
//   OnProgress.Raise(3, "base.pkg");
//   OnProgress.Unsubscribe(t);
//
// The handler list is immutable; Subscribe and Unsubscribe build a new list and swap it in
// with a compare-and-swap loop, so they never lose each other's changes and never wait for
// a handler or for one another's list building (only for a pointer swap).
// Raise calls the handlers in subscription order on the list as it was when the raise began:
// a handler that subscribes or unsubscribes (itself or another) changes later raises only.
// Raising an event without handlers does nothing.
//
// A handler that throws ends the raise: the handlers after it are not called and the error
// reaches whoever raised the event. Raisers on the frame loop catch it there.
#pragma once

#include "fenwix/Export.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "fenwix/core/AtomicSharedPtr.h"

namespace Fenwix {

// Identifies one subscription. A default token identifies none.
struct EventToken {
    std::uint64_t value = 0;
    explicit operator bool() const noexcept { return value != 0; }
    friend bool operator==(EventToken, EventToken) = default;
};

template <class... Args>
class FENWIX_API Event {
public:
    using Handler = std::function<void(Args...)>;

    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // Adds a handler at the end of the list. An empty function is not added (default token).
    EventToken Subscribe(Handler handler) {
        if (!handler) {
            return {};
        }
        auto entry = std::make_shared<const Entry>(Entry{NextToken(), std::move(handler)});
        Update([&](const List& current) {
            auto next = std::make_shared<List>(current);
            next->push_back(entry);
            return next;
        });
        return {entry->token};
    }

    // Removes the subscription; false when the token is not (or no longer) subscribed.
    bool Unsubscribe(EventToken token) {
        bool removed = false;
        Update([&](const List& current) -> std::shared_ptr<const List> {
            removed = false;
            auto next = std::make_shared<List>();
            next->reserve(current.size());
            for (const auto& e : current) {
                if (e->token == token.value && !removed) {
                    removed = true;
                } else {
                    next->push_back(e);
                }
            }
            return removed ? next : nullptr;
        });
        return removed;
    }

    // Calls every handler subscribed when the raise begins, in subscription order.
    template <class... A>
    void Raise(A&&... args) const {
        const std::shared_ptr<const List> list = handlers_.load();
        if (!list) {
            return;
        }
        for (const auto& e : *list) {
            e->handler(args...);
        }
    }

    bool Empty() const {
        const auto list = handlers_.load();
        return !list || list->empty();
    }

    std::size_t Count() const {
        const auto list = handlers_.load();
        return list ? list->size() : 0;
    }

    // Removes every handler.
    void Clear() { handlers_.store(nullptr); }

private:
    struct Entry {
        std::uint64_t token;
        Handler handler;
    };
    // Entries are shared between successive lists, so a swap copies pointers, not handlers.
    using List = std::vector<std::shared_ptr<const Entry>>;

    static std::uint64_t NextToken() {
        static std::atomic<std::uint64_t> next{1};
        return next.fetch_add(1, std::memory_order_relaxed);
    }

    // `make` returns the list to swap in, or null to leave the list as it is.
    template <class Make>
    void Update(Make make) {
        static const List empty;
        std::shared_ptr<const List> current = handlers_.load();
        for (;;) {
            std::shared_ptr<const List> next = make(current ? *current : empty);
            if (!next) {
                return;
            }
            if (handlers_.compare_exchange(current, std::move(next))) {
                return;
            }
        }
    }

    AtomicSharedPtr<const List> handlers_;
};

} // namespace Fenwix
