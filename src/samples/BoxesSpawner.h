// Scatters `num` copies of a box template around the origin when it starts: each within 5 units,
// coloured from the palette, scaled uniformly between minSize and maxSize. R reloads the boot
// scene. Scene files: "BoxesSpawner" {"num", "maxSize", "minSize", "boxPrefab": "templates/Box",
// "colors": [[r, g, b, a], ...]}.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/GameObject.h"
#include "fenwix/engine/ui/Color.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Samples {

class FENWIX_API BoxesSpawner : public Engine::MonoBehaviour {
    ENGINE_TYPE(BoxesSpawner, Engine::MonoBehaviour, "BoxesSpawner")

    std::int32_t num = 0;
    float maxSize = 1;
    float minSize = 1;
    std::string boxPrefab;
    std::vector<Engine::UI::Color> colors;

    // The boxes made by Start, in order (for whoever wants to look at them).
    const std::vector<Engine::Ref<Engine::GameObject>>& Spawned() const { return spawned_; }

protected:
    void Start() override;
    void Update() override;

private:
    std::vector<Engine::Ref<Engine::GameObject>> spawned_;
};

} // namespace Samples
