// Parses arbitrary text as a manifest; what parses must survive a write and re-read unchanged.
#include "fenwix/core/Errors.h"
#include "fenwix/package/PackageManifest.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    using Fenwix::Package::PackageManifest;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    PackageManifest manifest;
    try {
        manifest = PackageManifest::Parse(text);
    } catch (const Fenwix::FormatException&) {
        return 0;
    }
    std::string json;
    try {
        json = manifest.ToJson();
    } catch (const std::exception&) {
        return 0; // texts that are not UTF-8 cannot be written back as JSON
    }
    PackageManifest again = PackageManifest::Parse(json);
    if (!(again == manifest)) {
        __builtin_trap();
    }
    return 0;
}
