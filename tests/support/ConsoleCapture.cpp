/*
 * Installs a console sink for the object's lifetime that appends each entry to a list, which the
 * queries scan or copy under the same mutex.
 */
#include "support/ConsoleCapture.h"

namespace Engine {

ConsoleCapture::ConsoleCapture(bool forward) : forward_(forward) {
    // The sink keeps a raw `this`, so it must not outlive the object.
    Console::SetSink([this](LogType type, std::string_view text) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            entries_.push_back({type, std::string(text)});
        }
        // The lock is already released here, so slow terminal output doesn't block the queries.
        if (forward_) {
            Console::WriteToTerminal(type, text);
        }
    });
}

ConsoleCapture::~ConsoleCapture() { Console::SetSink(nullptr); }

std::vector<ConsoleEntry> ConsoleCapture::Entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
}

size_t ConsoleCapture::Count(LogType type, std::string_view needle) const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const auto& e : entries_) {
        // An empty needle is found at position 0, so the default counts every entry of `type`.
        if (e.type == type && e.text.find(needle) != std::string::npos) {
            ++n;
        }
    }
    return n;
}

bool ConsoleCapture::Contains(std::string_view needle) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& e : entries_) {
        if (e.text.find(needle) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void ConsoleCapture::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
}

} // namespace Engine
