// A component with no fields and no behaviour: scenes made for the SDK carry it.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/GameObject.h"

namespace Fenwix {

class FENWIX_API OrderAndroid final : public Engine::MonoBehaviour {
    ENGINE_TYPE(OrderAndroid, Engine::MonoBehaviour, "Fenwix.OrderAndroid")

protected:
    void Start() override;
    void Update() override;
};

} // namespace Fenwix
