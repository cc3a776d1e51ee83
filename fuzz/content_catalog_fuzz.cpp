// Reads arbitrary bytes as a content catalog: it parses or throws std::runtime_error, and what
// parses holds together (every asset depends on one bundle with size data; every key locates).
#include "fenwix/engine/content/ResourceLocation.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Engine::ResourceLocatorPtr locator;
    try {
        locator = Engine::ParseCatalog(text, "/nonexistent");
    } catch (const std::runtime_error&) {
        return 0;
    }
    std::vector<Engine::ResourceLocationPtr> found;
    for (const auto& key : locator->Keys()) {
        if (!locator->Locate(key, found)) __builtin_trap();
        for (const auto& loc : found) {
            if (loc->IsBundle() ? !loc->data || loc->data->sha256.size() != 64
                                : loc->dependencies.size() != 1 || !loc->dependencies[0]->IsBundle()) {
                __builtin_trap();
            }
            const std::string& entry = loc->internalId;
            if (!loc->IsBundle() && (entry.empty() || entry.front() == '/' || entry == ".." ||
                                     entry.rfind("../", 0) == 0 || entry.find("/../") != std::string::npos ||
                                     entry.ends_with("/.."))) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
