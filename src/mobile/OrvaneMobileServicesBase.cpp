/*
 * Creates the scene object that carries the services hub, unless Instance already finds one, in
 * which case it returns early.
 */
#include "fenwix/mobile/OrvaneMobileServicesBase.h"

#include "fenwix/mobile/OrvaneMobileServicesManger.h"

namespace Fenwix {

void OrvaneMobileServicesBase::InitManager() {
    if (OrvaneMobileServicesManger::Instance()) {
        return;
    }
    auto object = Engine::GameObject::Create("OrvaneMobileServices");
    object->AddComponent<OrvaneMobileServicesManger>();
}

} // namespace Fenwix
