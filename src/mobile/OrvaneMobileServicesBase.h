// What both services facades share: the hub's scene object and the banner positions.
#pragma once

#include "fenwix/Export.h"

#include <cstdint>

namespace Fenwix {

class FENWIX_API OrvaneMobileServicesBase {
public:
    enum class AdPosition : std::int32_t {
        TopLeft = 0,
        TopCenter = 1,
        TopRight = 2,
        Centered = 3,
        BottomLeft = 4,
        BottomCenter = 5,
        BottomRight = 6,
    };

    // Makes the scene object "OrvaneMobileServices" with its hub when there is no hub yet.
    // Needs a running player.
    static void InitManager();
    // Nothing to do: the SDK starts itself.
    static void InitializeServices() {}
};

} // namespace Fenwix
