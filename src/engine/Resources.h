// Built-in resources: templates that ship inside the program, found by path
// ("ThinkingAnalytics/ThinkingAnalytics"). A game folder can replace one with its own file,
// <data>/resources/<path>.json, so the built-in is only the default.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/GameObject.h"

#include <string>

namespace Engine {

struct FENWIX_API Resources {
    // Registers (or replaces) a built-in template: JSON text in the template format (exactly one
    // root object). Thread-safe; meant for static initializers of the code that owns it.
    static void AddBuiltIn(std::string path, std::string templateText);
    // Whether `path` names a resource: the game folder's file or a built-in.
    static bool Exists(const std::string& path);
    // Makes the resource at `path` in the active scene (or under `parent`): the game folder's
    // file when there is one, else the built-in. Null, with an error logged, when neither
    // exists or the text does not hold exactly one root object.
    static Ref<GameObject> Instantiate(const std::string& path, const Ref<Transform>& parent = nullptr);
};

} // namespace Engine
