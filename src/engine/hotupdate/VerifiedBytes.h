// Bytes that came out of a verified bundle of a signed catalog. Only the content system makes
// them (through detail/VerifiedBytesFactory.h, after the bundle's hash check against its
// catalog passed), so a function that takes VerifiedBytes cannot be handed bytes read from just
// anywhere: the module loader takes nothing else.
#pragma once

#include "fenwix/Export.h"

#include <cstdint>
#include <string>
#include <utility>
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

    // The asset's name in its bundle (e.g. "Game.so"), for messages.
    const std::string& Name() const { return name_; }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

private:
    friend struct Detail::VerifiedBytesFactory;
    VerifiedBytes(std::string name, std::vector<std::uint8_t> bytes)
        : name_(std::move(name)), bytes_(std::move(bytes)) {}

    std::string name_;
    std::vector<std::uint8_t> bytes_;
};

} // namespace Engine::HotUpdate
