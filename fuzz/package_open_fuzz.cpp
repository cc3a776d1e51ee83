// Opens arbitrary bytes as a deciphered package and reads every entry: damaged packages must
// give an IOException, never a crash, a hang or unbounded memory.
#include "fenwix/core/Errors.h"
#include "fenwix/package/PackageArchive.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    using Fenwix::Package::PackageArchive;
    std::unique_ptr<PackageArchive> archive;
    try {
        archive = PackageArchive::Open(std::vector<std::uint8_t>(data, data + size));
    } catch (const Fenwix::IOException&) {
        return 0;
    }
    for (const auto& entry : archive->Entries()) {
        const PackageArchive::Entry* found = archive->Find(entry.name);
        if (found == nullptr) {
            __builtin_trap(); // every listed name must be found
        }
        if (entry.isFolder) {
            continue;
        }
        try {
            auto bytes = archive->Read(entry);
            if (bytes.size() != entry.size) {
                __builtin_trap();
            }
        } catch (const Fenwix::IOException&) {
        }
    }
    return 0;
}
