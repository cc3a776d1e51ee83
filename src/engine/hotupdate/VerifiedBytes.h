// Bytes that came out of a verified bundle of a signed catalog. Only the content system makes
// them (through detail/VerifiedBytesFactory.h, after the bundle's hash check against its
// catalog passed), so a function that takes VerifiedBytes cannot be handed bytes read from just
// anywhere: the module loader takes nothing else.
//
// The bytes are placed once, when they are verified, into an anonymous memory file that is then
// sealed against writing, growing and shrinking: nothing can change them between the check and
// the load, and the loader opens that file as it is instead of copying them again. Copies share
// the one file (it never changes); it is closed with the last of them.
#pragma once

#include "fenwix/Export.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Engine::HotUpdate {

namespace Detail {
struct VerifiedBytesFactory;
}

class FENWIX_API VerifiedBytes {
public:
    VerifiedBytes(const VerifiedBytes&) = default;
    VerifiedBytes(VerifiedBytes&&) noexcept = default;
    VerifiedBytes& operator=(const VerifiedBytes&) = default;
    VerifiedBytes& operator=(VerifiedBytes&&) noexcept = default;

    // The asset's name in its bundle (e.g. "Game.so"), for messages and the memory file's name.
    const std::string& Name() const { return name_; }
    std::size_t Size() const;
    // The sealed memory file (read only; owned here, valid while this object or a copy lives;
    // -1 once moved from).
    int Descriptor() const;
    // A copy of the bytes, read back from the file.
    std::vector<std::uint8_t> Bytes() const;

private:
    friend struct Detail::VerifiedBytesFactory;
    struct File;
    VerifiedBytes(std::string name, std::shared_ptr<const File> file);

    std::string name_;
    std::shared_ptr<const File> file_;
};

} // namespace Engine::HotUpdate
