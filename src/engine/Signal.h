// A main-thread event: handlers run in subscription order; an error escaping one is logged and
// the others still run. Subscribe returns the id that Unsubscribe takes.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/Console.h"

#include <functional>
#include <utility>
#include <vector>

namespace Engine {

template <class... Args>
class FENWIX_API Signal {
public:
    using Handler = std::function<void(Args...)>;

    int Subscribe(Handler handler) {
        handlers_.emplace_back(++nextId_, std::move(handler));
        return nextId_;
    }
    void Unsubscribe(int id) {
        std::erase_if(handlers_, [id](const auto& h) { return h.first == id; });
    }
    size_t Count() const { return handlers_.size(); }

    void Raise(Args... args) const {
        // A copy, so handlers may subscribe or unsubscribe while it is raised.
        auto handlers = handlers_;
        for (auto& entry : handlers) {
            InvokeSafely([&] { entry.second(args...); }, "An event handler");
        }
    }

private:
    std::vector<std::pair<int, Handler>> handlers_;
    int nextId_ = 0;
};

} // namespace Engine
