// Base of the sinks that Log hands its finished lines to.
#pragma once

#include "fenwix/Export.h"

#include <atomic>
#include <string_view>

#include "fenwix/core/LogLevel.h"

namespace Fenwix {

class FENWIX_API Logger {
public:
    Logger() = default;
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;
    virtual ~Logger() = default;

    // The lowest level this sink receives; set it directly. Atomic so that a game may change
    // it while another thread logs.
    std::atomic<LogLevel> Level{LogLevel::Debug};

    // Receives one finished line (timestamp, space, text; no line feed). Level filtering has
    // already been done by Log. `message` is valid only during the call.
    virtual void WriteLog(LogLevel level, std::string_view message) = 0;
};

} // namespace Fenwix
