#include "fenwix/engine/Console.h"

#include <cstdio>
#include <memory>
#include <mutex>

namespace Engine {

namespace {

std::mutex& SinkMutex() {
    static std::mutex m;
    return m;
}

// Held as a shared_ptr so a sink can be swapped while another thread is inside the old one.
std::shared_ptr<Console::Sink>& CurrentSink() {
    static std::shared_ptr<Console::Sink> sink;
    return sink;
}

} // namespace

void Console::WriteToTerminal(LogType, std::string_view text) {
    // One fwrite per entry keeps lines from different threads whole.
    std::string line(text);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void Console::Write(LogType type, std::string_view text, LogOption) {
    std::shared_ptr<Sink> sink;
    {
        std::lock_guard<std::mutex> lock(SinkMutex());
        sink = CurrentSink();
    }
    if (sink && *sink) {
        (*sink)(type, text);
    } else {
        WriteToTerminal(type, text);
    }
}

void Console::SetSink(Sink sink) {
    std::lock_guard<std::mutex> lock(SinkMutex());
    CurrentSink() = sink ? std::make_shared<Sink>(std::move(sink)) : nullptr;
}

} // namespace Engine
