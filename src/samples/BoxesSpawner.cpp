/*
 * Start fills the scene once with randomly placed, coloured and sized copies of a template, and
 * Update then polls one key that loads scene 0. The random values all come from the shared
 * SampleRandom generator, so a layout repeats only with the same seed, the same fields and the
 * same order of draws.
 */
#include "fenwix/samples/BoxesSpawner.h"

#include "fenwix/engine/Console.h"
#include "fenwix/engine/Input.h"
#include "fenwix/engine/SceneManager.h"
#include "fenwix/engine/SpriteRenderer.h"
#include "fenwix/engine/TypeRegistry.h"
#include "fenwix/samples/SampleRandom.h"

namespace Samples {

void BoxesSpawner::Start() {
    if (num > 0 && colors.empty()) {
        // An empty palette is a broken scene; the boxes keep the template's colour.
        Engine::Console::LogError("BoxesSpawner: the colour palette is empty; boxes keep their template's colour");
    }
    // Each box draws position, then colour index, then size; reordering or adding a draw changes
    // the boxes that follow for a given seed.
    for (std::int32_t i = 0; i < num; ++i) {
        Engine::Vector2 at = SampleRandom::InsideUnitCircle() * 5.0f;
        auto box = Engine::Instantiate(boxPrefab);
        if (!box) {
            return;  // Instantiate said why; more tries would only say it again
        }
        box->transform().SetPosition({at.x, at.y, 0});
        box->transform().SetRotation(0);
        if (!colors.empty()) {
            // The upper bound is exclusive, so three colours give an index of 0 to 2. The draw
            // happens even when the box has no SpriteRenderer.
            int index = SampleRandom::Range(0, static_cast<int>(colors.size()));
            if (auto sprite = box->GetComponent<Engine::SpriteRenderer>()) {
                sprite->SetColor(colors[static_cast<size_t>(index)]);
            }
        }
        float size = SampleRandom::Range(minSize, maxSize);
        box->transform().SetLocalScale({size, size, size});
        spawned_.push_back(box);
    }
}

void BoxesSpawner::Update() {
    if (Engine::Input::GetKeyDown("r")) {
        Engine::SceneManager::LoadScene(0);
    }
}

ENGINE_REGISTER_TYPE(BoxesSpawner, t) {
    t.Field("num", &BoxesSpawner::num)
        .Field("maxSize", &BoxesSpawner::maxSize)
        .Field("minSize", &BoxesSpawner::minSize)
        .Field("boxPrefab", &BoxesSpawner::boxPrefab)
        .Field("colors", [](BoxesSpawner& s, const nlohmann::json& v, const Engine::FieldContext&) {
            if (!v.is_array()) throw std::runtime_error("expected an array of colours");
            std::vector<Engine::UI::Color> out;
            for (const auto& c : v) out.push_back(Engine::UI::Color::Read(c));
            // Assigned only after every entry was read, so a bad entry leaves the previous palette
            // in place.
            s.colors = std::move(out);
        });
}

} // namespace Samples
