// Convenience operations on engine objects, components and transforms. Declared outside any
// namespace so game code reaches them as plain Extension::Name(...).
//
//   auto mover = Extension::RequireComponent<Game::Mover>(gameObject);
//   Log::Error("No key on", Extension::GetFullPath(transform()));  // "Canvas/Panel/Label"
#pragma once

#include "fenwix/Export.h"

#include "fenwix/core/Errors.h"
#include "fenwix/engine/GameObject.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

class FENWIX_API Extension {
public:
    Extension() = delete;

    // The engine-aware null test: true for an unset handle and for a destroyed object.
    template <class T>
    static bool IsNull(const Engine::Ref<T>& obj) {
        return obj.Get() == nullptr;
    }
    static bool IsNull(std::nullptr_t) { return true; }

    // The component of kind `type` (a registered type name, e.g. "Engine.Demo.Greeter") on the
    // object, added when there is none. A null or destroyed object is a NullReferenceException;
    // a name that no registered, creatable type has is an ArgumentException.
    static Engine::Ref<Engine::Component> RequireComponent(const Engine::Ref<Engine::GameObject>& gameObject,
                                                           std::string_view type);
    static Engine::Ref<Engine::Component> RequireComponent(const Engine::Ref<Engine::GameObject>& gameObject,
                                                           const Engine::TypeInfo& type) {
        return RequireComponent(gameObject, std::string_view(type.name));
    }
    // The same on the component's object.
    static Engine::Ref<Engine::Component> RequireComponent(const Engine::Ref<Engine::Component>& component,
                                                           std::string_view type);
    static Engine::Ref<Engine::Component> RequireComponent(const Engine::Ref<Engine::Component>& component,
                                                           const Engine::TypeInfo& type) {
        return RequireComponent(component, std::string_view(type.name));
    }

    // Typed forms.
    template <class T>
    static Engine::Ref<T> RequireComponent(const Engine::Ref<Engine::GameObject>& gameObject) {
        static_assert(std::is_base_of_v<Engine::Component, T>, "RequireComponent<T> needs a component type");
        Engine::GameObject* object = gameObject.Get();
        if (!object) {
            throw Fenwix::NullReferenceException("RequireComponent: the game object is null or destroyed");
        }
        if constexpr (std::is_same_v<T, Engine::Transform>) {
            return &object->transform();
        } else {
            if (Engine::Ref<T> existing = object->GetComponent<T>()) {
                return existing;
            }
            return object->AddComponent<T>();
        }
    }
    template <class T>
    static Engine::Ref<T> RequireComponent(const Engine::Ref<Engine::Component>& component) {
        Engine::Component* c = component.Get();
        if (!c) {
            throw Fenwix::NullReferenceException("RequireComponent: the component is null or destroyed");
        }
        return RequireComponent<T>(Engine::Ref<Engine::GameObject>(&c->gameObject()));
    }

    // The names from the hierarchy root down to `transform`, joined with "/" ("Canvas/Panel/
    // Label"; a root gives its own name). A null or destroyed transform is a
    // NullReferenceException.
    static std::string GetFullPath(const Engine::Ref<Engine::Transform>& transform);
    static std::string GetFullPath(const Engine::Transform& transform);
};
