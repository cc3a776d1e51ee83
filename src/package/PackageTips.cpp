/*
 * Keeps one process-wide lookup and answers tip keys through it; with none installed, or when it
 * throws a std::exception, the answer is nullopt.
 */
#include "fenwix/package/PackageTips.h"

#include "fenwix/core/Log.h"

#include <exception>

namespace Fenwix::Package {

namespace {
PackageTips::Lookup& Slot() {
    // Built on first use, so an early SetLookup finds it ready.
    static PackageTips::Lookup lookup;
    return lookup;
}
} // namespace

void PackageTips::SetLookup(Lookup lookup) {
    Slot() = std::move(lookup);
}

std::optional<std::string> PackageTips::TryGet(std::string_view key) {
    const Lookup& lookup = Slot();
    if (!lookup) {
        return std::nullopt;
    }
    try {
        return lookup(key);
    } catch (const std::exception& e) {
        Log::Error("Tip " + std::string(key) + " lookup failed: " + e.what());
    }
    return std::nullopt;
}

} // namespace Fenwix::Package
