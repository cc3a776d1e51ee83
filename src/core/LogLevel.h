// The six severities of a log message, lowest first.
#pragma once

#include <cstdint>

namespace Fenwix {

enum class LogLevel : std::int32_t {
    Debug = 0,
    Info = 1,
    Notice = 2,
    Warn = 3,
    Error = 4,
    Fatal = 5,
};

} // namespace Fenwix
