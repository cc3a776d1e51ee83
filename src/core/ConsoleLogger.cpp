#include "fenwix/core/ConsoleLogger.h"

#include "fenwix/engine/Console.h"

namespace Fenwix {

void ConsoleLogger::WriteLog(LogLevel level, std::string_view message) {
    Engine::LogType type;
    switch (level) {
    case LogLevel::Debug:
    case LogLevel::Info:
        type = Engine::LogType::Log;
        break;
    case LogLevel::Notice:
    case LogLevel::Warn:
        type = Engine::LogType::Warning;
        break;
    case LogLevel::Error:
    case LogLevel::Fatal:
        type = Engine::LogType::Error;
        break;
    default:
        return;
    }
    // The console applies no formatting, so braces in the line are shown as they are.
    Engine::Console::Write(type, message, Engine::LogOption::NoStacktrace);
}

} // namespace Fenwix
