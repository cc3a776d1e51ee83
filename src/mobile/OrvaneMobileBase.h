// What both implementations of the mobile SDK facade share: the debug flag and its log, the
// enumerations of the operations, and the start of the event hubs.
#pragma once

#include "fenwix/Export.h"

#include <string>
#include <string_view>

namespace Fenwix {

class FENWIX_API OrvaneMobileBase {
public:
    OrvaneMobileBase() = delete;

    enum class AdPosition : int { TopLeft = 0, TopCenter = 1, TopRight = 2, Centered = 3, BottomLeft = 4, BottomCenter = 5, BottomRight = 6 };
    // The value is the banner height the name carries.
    enum class AdSize : int { H_50 = 50, H_90 = 90, H_250 = 250, H_280 = 280 };
    // A leaderboard's period.
    enum class TimeSpan : int { TIME_SPAN_DAILY = 0, TIME_SPAN_WEEKLY = 1, TIME_SPAN_ALL_TIME = 2 };

    // Written only while isDebug is set: "Orvane->" and the message, on the engine console.
    static void OrvaneLog(std::string_view log);
    static bool isDebug;

    // Does nothing: there is no Apple sign-in on these platforms.
    static void _LoginUseAppleSign() {}

    // "BottomCenter" for AdPosition::BottomCenter; the number for a value outside the list.
    static std::string PositionName(AdPosition position);

protected:
    // The event hub (scene object "OrvaneMobile") and the services hub (scene object
    // "OrvaneMobileServices"), each made when there is none yet. Needs a running player; without
    // one it does nothing, and the next operation tries again.
    static void InitManager();
};

} // namespace Fenwix
