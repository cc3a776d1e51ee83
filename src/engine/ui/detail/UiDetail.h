// What the UI components share inside the engine.
#pragma once

#include "fenwix/engine/GameObject.h"

#include <string>

namespace Engine::UI::Detail {

// The object's names from its root down, joined by "/", as log lines name it.
std::string PathOf(const GameObject& object);

// Registers the UI components and their scene-file fields. The type registry calls it when it
// is set up: the UI types are built in, named by scene files where no code of a program names
// them (and a static part's unreferenced members would never register themselves).
void RegisterTypes();

} // namespace Engine::UI::Detail
