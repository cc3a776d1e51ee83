/*
 * Gates the facade's log lines on one shared flag, turns banner positions into text and creates
 * the two hub scene objects on demand.
 */
#include "fenwix/mobile/OrvaneMobileBase.h"

#include "fenwix/engine/Console.h"
#include "fenwix/engine/Player.h"
#include "fenwix/mobile/OrvaneMobileManger.h"
#include "fenwix/mobile/OrvaneMobileServicesManger.h"

namespace Fenwix {

bool OrvaneMobileBase::isDebug = false;

void OrvaneMobileBase::OrvaneLog(std::string_view log) {
    if (isDebug) Engine::Console::Log("Orvane->" + std::string(log));
}

std::string OrvaneMobileBase::PositionName(AdPosition position) {
    switch (position) {
        case AdPosition::TopLeft: return "TopLeft";
        case AdPosition::TopCenter: return "TopCenter";
        case AdPosition::TopRight: return "TopRight";
        case AdPosition::Centered: return "Centered";
        case AdPosition::BottomLeft: return "BottomLeft";
        case AdPosition::BottomCenter: return "BottomCenter";
        case AdPosition::BottomRight: return "BottomRight";
    }
    // Reached only by a number cast to the enumeration from outside its list: 7 gives "7".
    return std::to_string(static_cast<int>(position));
}

void OrvaneMobileBase::InitManager() {
    Engine::Player* player = Engine::Player::Current();
    // A player that has ended counts as none, so a late operation leaves no new scene objects
    // behind.
    if (!player || player->HasEnded()) return;
    // Each hub is tested on its own, so a repeated call creates only the one that is absent.
    if (!OrvaneMobileManger::Instance()) {
        Engine::GameObject::Create("OrvaneMobile")->AddComponent<OrvaneMobileManger>();
    }
    if (!OrvaneMobileServicesManger::Instance()) {
        Engine::GameObject::Create("OrvaneMobileServices")->AddComponent<OrvaneMobileServicesManger>();
    }
}

} // namespace Fenwix
