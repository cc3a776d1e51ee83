// The listeners of a UI control (a button's clicks, a slider's value). Main thread only.
//
//   auto id = button->onClick().AddListener([] { ... });
//   button->onClick().RemoveListener(id);
//
// Invoke calls the listeners in the order they were added. One that throws is logged and the
// others still run, so a faulty listener never takes the frame loop down. The list is taken
// when an invocation starts: a listener added during it runs from the next invocation, and one
// removed during it (by a listener before it) is not called any more.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/Console.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Engine::UI {

// Identifies one listener; 0 identifies none.
using ListenerId = int;

template <class... Args>
class FENWIX_API UIEvent {
public:
    using Listener = std::function<void(Args...)>;

    UIEvent() = default;
    UIEvent(const UIEvent&) = delete;
    UIEvent& operator=(const UIEvent&) = delete;

    // Adds at the end; an empty function is not added (0 is returned).
    ListenerId AddListener(Listener listener) {
        if (!listener) {
            return 0;
        }
        entries_.push_back(std::make_shared<Entry>(Entry{++nextId_, std::move(listener), false}));
        return nextId_;
    }
    // False when no listener has that id (any more).
    bool RemoveListener(ListenerId id) {
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if ((*it)->id == id) {
                (*it)->removed = true;
                entries_.erase(it);
                return true;
            }
        }
        return false;
    }
    void RemoveAllListeners() {
        for (auto& entry : entries_) {
            entry->removed = true;
        }
        entries_.clear();
    }
    size_t ListenerCount() const { return entries_.size(); }

    void Invoke(Args... args) const { InvokeAs("A UI event listener", args...); }
    // As Invoke; a failing listener is logged as "<what> failed: <error>".
    void InvokeAs(std::string_view what, Args... args) const {
        // A copy of the list: listeners may add or remove listeners, or end the control's object.
        auto snapshot = entries_;
        const std::string label(what);
        for (const auto& entry : snapshot) {
            if (!entry->removed) {
                InvokeSafely([&] { entry->listener(args...); }, label);
            }
        }
    }

private:
    struct Entry {
        ListenerId id;
        Listener listener;
        bool removed;
    };
    std::vector<std::shared_ptr<Entry>> entries_;
    ListenerId nextId_ = 0;
};

} // namespace Engine::UI
