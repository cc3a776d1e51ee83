// The one door to VerifiedBytes. The content system calls Make with an asset's bytes once the
// bundle holding them has passed its hash check against a signed catalog; nothing else in the
// library may. (Tests reach it through support/HotUpdateSupport.h.)
#pragma once

#include "fenwix/Export.h"
#include "fenwix/engine/hotupdate/VerifiedBytes.h"

#include <fcntl.h>

#include <optional>
#include <span>
#include <string>

namespace Engine::HotUpdate::Detail {

struct FENWIX_API VerifiedBytesFactory {
    // Writes `bytes` into a new memory file named `name` and seals it; nullopt, with `error`
    // set, when the system gives no memory file (out of descriptors or memory).
    static std::optional<VerifiedBytes> Make(std::string name, std::span<const std::uint8_t> bytes,
                                             std::string& error);
};

// The seals a verified file carries: no write, no size change, no further change of seals.
inline constexpr int kVerifiedSeals = F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL;

} // namespace Engine::HotUpdate::Detail
