#include "fenwix/mobile/OrvaneMobileBase.h"

#include "fenwix/engine/Console.h"
#include "fenwix/engine/Player.h"
#include "fenwix/engine/TypeRegistry.h"
#include "fenwix/mobile/OrvaneMobileManger.h"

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
    return std::to_string(static_cast<int>(position));
}

namespace {

// The services hub lives in its own files of this folder; it is found by its registered name, so the
// facade starts it whenever it is linked in and never needs its header.
std::shared_ptr<const Engine::ComponentType> ServicesHubType() {
    static constexpr std::string_view kName = "OrvaneMobileServicesManger";
    for (const auto& name : Engine::TypeRegistry::Names()) {
        const std::string_view view(name);
        if (view.size() >= kName.size() && view.substr(view.size() - kName.size()) == kName &&
            (view.size() == kName.size() || view[view.size() - kName.size() - 1] == '.')) {
            auto type = Engine::TypeRegistry::Find(name);
            return type && type->info ? type : nullptr;
        }
    }
    return nullptr;
}

} // namespace

void OrvaneMobileBase::InitManager() {
    Engine::Player* player = Engine::Player::Current();
    if (!player || player->HasEnded()) return;
    if (!OrvaneMobileManger::Instance()) {
        Engine::GameObject::Create("OrvaneMobile")->AddComponent<OrvaneMobileManger>();
    }
    if (auto services = ServicesHubType()) {
        if (Engine::Detail::FindComponents(*services->info, true).empty()) {
            Engine::GameObject::Create("OrvaneMobileServices")->AddComponent(services->name);
        }
    }
}

} // namespace Fenwix
