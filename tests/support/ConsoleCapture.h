// Collects the engine console's entries for a test. Test support, not part of the library.
#pragma once

#include "fenwix/engine/Console.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

struct ConsoleEntry {
    LogType type;
    std::string text;
};

// Collects every console entry while it lives (and also writes them to the terminal when
// asked to); the terminal sink is back once it goes. One at a time.
class ConsoleCapture {
public:
    explicit ConsoleCapture(bool forward = false);
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    std::vector<ConsoleEntry> Entries() const;
    // Entries of one severity whose text contains `needle`.
    size_t Count(LogType type, std::string_view needle = {}) const;
    bool Contains(std::string_view needle) const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<ConsoleEntry> entries_;
    bool forward_;
};

} // namespace Engine
