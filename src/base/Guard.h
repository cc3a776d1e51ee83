// The call-and-log guard: code that runs on behalf of someone else (a callback, a subscriber,
// a routine step) must not let an error escape into the frame loop, where it would end the game.
#pragma once

#include "fenwix/Export.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace Base {

// what() of a standard exception; `otherwise` for anything else thrown.
FENWIX_API std::string ErrorText(std::exception_ptr error, std::string_view otherwise = "unknown error");

// what() of a standard exception; none for anything else thrown (or no error).
FENWIX_API std::optional<std::string> StandardErrorText(std::exception_ptr error);

// Calls `fn`. An error escaping it goes to `onError` and no further: as ErrorText when
// `onError` takes text, else as the std::exception_ptr (for callers whose wording depends on
// what was thrown). The result says whether `fn` returned normally.
// `onError` must not throw.
template <class F, class OnError>
bool CallGuarded(F&& fn, OnError&& onError) {
    try {
        std::forward<F>(fn)();
        return true;
    } catch (...) {
        if constexpr (std::is_invocable_v<OnError&, std::string>) {
            onError(ErrorText(std::current_exception()));
        } else {
            onError(std::current_exception());
        }
        return false;
    }
}

} // namespace Base
