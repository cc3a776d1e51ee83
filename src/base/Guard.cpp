#include "fenwix/base/Guard.h"

namespace Base {

std::string ErrorText(std::exception_ptr error, std::string_view otherwise) {
    if (!error) return "no error";
    return StandardErrorText(error).value_or(std::string(otherwise));
}

std::optional<std::string> StandardErrorText(std::exception_ptr error) {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return std::string(e.what());
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace Base
