/*
 * Finds or adds components by type name and builds hierarchy paths, turning a null or destroyed
 * handle into an exception before it is dereferenced. The component overload of RequireComponent
 * looks up the owning object and hands over to the game object overload. GetFullPath likewise
 * checks the handle once, then lets the reference overload do the walk.
 */
#include "fenwix/core/Extension.h"

#include "fenwix/engine/TypeRegistry.h"

#include <algorithm>
#include <vector>

Engine::Ref<Engine::Component> Extension::RequireComponent(const Engine::Ref<Engine::GameObject>& gameObject,
                                                           std::string_view type) {
    Engine::GameObject* object = gameObject.Get();
    if (!object) {
        throw Fenwix::NullReferenceException("RequireComponent: the game object is null or destroyed");
    }
    if (Engine::Ref<Engine::Component> existing = object->GetComponent(type)) {
        return existing;
    }
    // Checked here rather than left to AddComponent, which would only log and hand back null.
    auto registered = Engine::TypeRegistry::Find(type);
    // An unknown name and a known type without a create function both end here, with the object
    // left unchanged.
    if (!registered || !registered->create) {
        throw Fenwix::ArgumentException("RequireComponent: '" + std::string(type) +
                                        "' is not a registered component type");
    }
    return object->AddComponent(type);
}

Engine::Ref<Engine::Component> Extension::RequireComponent(const Engine::Ref<Engine::Component>& component,
                                                           std::string_view type) {
    Engine::Component* c = component.Get();
    if (!c) {
        throw Fenwix::NullReferenceException("RequireComponent: the component is null or destroyed");
    }
    return RequireComponent(Engine::Ref<Engine::GameObject>(&c->gameObject()), type);
}

std::string Extension::GetFullPath(const Engine::Ref<Engine::Transform>& transform) {
    const Engine::Transform* t = transform.Get();
    if (!t) {
        throw Fenwix::NullReferenceException("GetFullPath: the transform is null or destroyed");
    }
    return GetFullPath(*t);
}

std::string Extension::GetFullPath(const Engine::Transform& transform) {
    // The walk climbs from leaf to root, so Canvas/Panel/Label is collected as Label, Panel,
    // Canvas and must be reversed before joining. Only pointers to the names are kept, which holds
    // because nothing here alters the hierarchy.
    std::vector<const std::string*> names;
    for (const Engine::Transform* t = &transform; t; t = t->Parent().Get()) {
        names.push_back(&t->Name());
    }
    std::reverse(names.begin(), names.end());
    std::string path;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            path += '/';
        }
        path += *names[i];
    }
    return path;
}
