// The call-and-log guard: code that runs on behalf of someone else (a callback, a subscriber,
// a routine step) must not let an error escape into the frame loop, where it would end the game.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace Base {

// what() of a standard exception; "unknown error" for anything else thrown.
std::string ErrorText(std::exception_ptr error);

// Calls `fn`. An error escaping it goes to `onError(text)` as ErrorText and no further; the
// result says whether `fn` returned normally. `onError` must not throw.
template <class F, class OnError>
bool CallGuarded(F&& fn, OnError&& onError) {
    try {
        std::forward<F>(fn)();
        return true;
    } catch (...) {
        onError(ErrorText(std::current_exception()));
        return false;
    }
}

} // namespace Base
