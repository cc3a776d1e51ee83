// The one door to VerifiedBytes. The content system calls Make with an asset's bytes once the
// bundle holding them has passed its hash check against a signed catalog; nothing else in the
// library may. (Tests reach it through support/HotUpdateSupport.h.)
#pragma once

#include "fenwix/engine/hotupdate/VerifiedBytes.h"

namespace Engine::HotUpdate::Detail {

struct VerifiedBytesFactory {
    static VerifiedBytes Make(std::string name, std::vector<std::uint8_t> bytes) {
        return VerifiedBytes(std::move(name), std::move(bytes));
    }
};

} // namespace Engine::HotUpdate::Detail
