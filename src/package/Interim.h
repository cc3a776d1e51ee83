// TODO(log merge): stand-ins for Fenwix::Log (core/Log.h) and Fenwix::Event (core/Event.h),
// which are being written on another branch with exactly these names and signatures. Delete
// this file and include the real headers once they are on main.
#pragma once

#include "engine/Console.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

namespace Fenwix::Package::Interim {

struct Log {
    template <class... Args>
    static void Info(const Args&... values) { Engine::Console::Log(Join(values...)); }
    template <class... Args>
    static void Error(const Args&... values) { Engine::Console::LogError(Join(values...)); }

private:
    template <class... Args>
    static std::string Join(const Args&... values) {
        // Values are streamed in order with one space between them: ("size", 12) gives "size 12".
        // No values give an empty text.
        std::ostringstream out;
        bool first = true;
        ((out << (first ? "" : " ") << values, first = false), ...);
        return out.str();
    }
};

// Handlers live in a list that is replaced, not edited, once published. Raise can therefore walk
// its snapshot without the lock while others subscribe or unsubscribe.
template <class... Args>
class Event {
public:
    using Handler = std::function<void(Args...)>;
    using Token = std::uint64_t;

    Token Subscribe(Handler handler) {
        std::lock_guard lock(mutex_);
        auto next = std::make_shared<List>(list_ ? *list_ : List{});
        // Incremented before use, so the first token is 1 and 0 stands for no subscription.
        next->emplace_back(++lastToken_, std::move(handler));
        list_ = std::move(next);
        return lastToken_;
    }
    void Unsubscribe(Token token) {
        std::lock_guard lock(mutex_);
        // An unknown token leaves an equal list behind, without an error.
        if (!list_) return;
        auto next = std::make_shared<List>();
        for (auto& entry : *list_) {
            if (entry.first != token) next->push_back(entry);
        }
        list_ = std::move(next);
    }
    void Raise(Args... args) {
        std::shared_ptr<List> snapshot;
        {
            std::lock_guard lock(mutex_);
            snapshot = list_;
        }
        if (!snapshot) return;
        // Called outside the lock, so a handler may itself subscribe or unsubscribe. One removed
        // during the raise can still be called from this snapshot. An exception from a handler
        // stops the rest.
        for (auto& entry : *snapshot) entry.second(args...);
    }

private:
    using List = std::vector<std::pair<Token, Handler>>;
    std::mutex mutex_;
    std::shared_ptr<List> list_;
    Token lastToken_ = 0;
};

} // namespace Fenwix::Package::Interim
