// The sink that writes lines to the engine console, with a severity chosen by level.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/core/Logger.h"

namespace Fenwix {

class FENWIX_API ConsoleLogger : public Logger {
public:
    // Debug and Info are plain entries, Notice and Warn warnings, Error and Fatal errors; a
    // level outside Debug..Fatal writes nothing. The line is shown exactly as given.
    void WriteLog(LogLevel level, std::string_view message) override;
};

} // namespace Fenwix
