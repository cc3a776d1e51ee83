// Components that exist once per process.
//
//   class Audio final : public Fenwix::SingletonBehaviour<Audio> {
//       ENGINE_TYPE(Audio, Fenwix::SingletonBehaviour<Audio>, "Game.Audio")
//   protected:
//       void OnAwake() override { ... }   // not Awake: the base uses it
//   };
//   Audio::Instance()->Play("click");
//
// The first Instance() adopts a component of the kind found on an active object of the loaded
// scenes, or makes one. The instance's object is renamed "<type name> (Singleton)" (the
// registered type name, e.g. "Fenwix.CoroutineRunner (Singleton)") and hung under the object
// "SingletonBehaviour", which survives every scene load, so the instance and its routines do.
// A second component of the kind (say one placed in a scene loaded later) removes its own
// object with a warning. Once the instance is destroyed the kind is gone for the rest of the
// player's life: Instance() returns null and warns the first time it is asked. A player made
// after that one has ended starts afresh: its first Instance() makes a new instance.
//
// Main thread only; nothing here is locked.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/core/Log.h"
#include "fenwix/engine/GameObject.h"

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>

namespace Fenwix {

template <class T = void>
class SingletonBehaviour;

// The shared parent of every singleton: SingletonBehaviour<>::Parent().
template <>
class FENWIX_API SingletonBehaviour<void> {
public:
    SingletonBehaviour() = delete;

    // The transform of the object "SingletonBehaviour", made (and kept across scene loads) on
    // first use or when it has been destroyed. Null, with an error logged, when no player runs.
    static Engine::Ref<Engine::Transform> Parent();

    // Test support: every kind back to never made, so the next Instance() makes or adopts one
    // again (a test process runs many players, and a kind destroyed with one stays gone).
    static void ResetForTests();

private:
    template <class>
    friend class SingletonBehaviour;
    // Notes the reset of a kind whose state has been set, for ResetForTests.
    static void TrackForTests(void (*reset)());

    static Engine::Ref<Engine::Transform> parent_;
};

namespace Detail {
// Player::Generation() of the running player, or 0 when none runs.
FENWIX_API std::uint64_t PlayerGeneration();
// Whether `what` may be made now: a player exists and has not ended. Logs why not.
FENWIX_API bool CanMakeSingleton(std::string_view what);
// Logs an error that escaped OnAwake, so that adopting an instance never throws at the caller.
FENWIX_API void ReportOnAwakeError(const char* fullName, std::exception_ptr error);
} // namespace Detail

template <class T>
class FENWIX_API SingletonBehaviour : public Engine::MonoBehaviour {
public:
    // Each kind has its own base type record; the name only has to be unique per kind, and
    // must not come from T's own record (that one is being built when this is asked for).
    using ThisType = SingletonBehaviour;
    static const Engine::TypeInfo& StaticType() {
        static const std::string name = std::string("Fenwix.SingletonBehaviour<") + typeid(T).name() + ">";
        static const Engine::TypeInfo info{name.c_str(), &Engine::MonoBehaviour::StaticType()};
        return info;
    }
    const Engine::TypeInfo& GetType() const override { return StaticType(); }

    // The instance, made on demand; null once it has been destroyed (or when no player runs).
    static Engine::Ref<T> Instance() {
        static_assert(std::is_base_of_v<SingletonBehaviour<T>, T>,
                      "derive the kind from SingletonBehaviour of itself: class T : public SingletonBehaviour<T>");
        ForgetEarlierPlayer();
        if (destroyed_) {
            if (warnForDestroyed_) {
                Log::Warnf("{0} (Singleton) already destroyed, Returning null.", FullName());
                warnForDestroyed_ = false;
            }
            return nullptr;
        }
        if (!instance_) {
            TrackForTests();
            if (!Detail::CanMakeSingleton(std::string(FullName()) + " (Singleton)")) {
                return nullptr;
            }
            instance_ = Engine::FindObjectOfType<T>();
            if (T* found = instance_.Get()) {
                // Found before its own Awake ran (Instance asked from another component's Awake
                // during the same scene load): set it up now, so what Instance hands out is
                // always a finished instance. Its Awake then does nothing.
                SingletonBehaviour* base = found;
                if (!base->made_) {
                    base->Make();
                }
            } else {
                Engine::Ref<Engine::GameObject> object = Engine::GameObject::Create();
                object->AddComponent<T>();  // its Awake stores it in instance_
            }
        }
        return instance_;
    }

protected:
    SingletonBehaviour() = default;

    // Start-up work of the kind; runs once, when this component becomes the instance.
    virtual void OnAwake() {}

    void Awake() final {
        if (!made_) {
            Make();
        }
    }

    // A kind that extends this must call it.
    void OnDestroy() override {
        if (instance_.Get() == static_cast<Engine::Object*>(this)) {
            instance_ = nullptr;
            destroyed_ = true;
        }
    }

private:
    static const char* FullName() { return T::StaticType().name; }

    // The instance and its end belong to the player they were made in; when another player
    // runs (or none does), the kind starts afresh.
    static void ForgetEarlierPlayer() {
        const std::uint64_t now = Detail::PlayerGeneration();
        if (now != generation_) {
            generation_ = now;
            instance_ = nullptr;
            destroyed_ = false;
            warnForDestroyed_ = true;
        }
    }

    void Make() {
        TrackForTests();
        made_ = true;
        ForgetEarlierPlayer();
        // `class B : public SingletonBehaviour<A>` would pass a B off as an A.
        if (!GetType().IsA(T::StaticType())) {
            Log::Errorf("{0} is not a {1}: a singleton kind derives from SingletonBehaviour of itself", TypeName(),
                        FullName());
            return;
        }
        T* self = static_cast<T*>(this);
        if (instance_ && instance_.Get() != self) {
            Log::Warnf("{0} (Singleton) already exists", FullName());
            Engine::Destroy(&gameObject());
            return;
        }
        instance_ = self;
        gameObject().SetName(std::string(FullName()) + " (Singleton)");
        transform().SetParent(SingletonBehaviour<>::Parent());
        try {
            OnAwake();
        } catch (...) {
            Detail::ReportOnAwakeError(FullName(), std::current_exception());
        }
    }

    static void TrackForTests() {
        static const bool tracked = (SingletonBehaviour<>::TrackForTests([] {
                                         instance_ = nullptr;
                                         destroyed_ = false;
                                         warnForDestroyed_ = true;
                                     }),
                                     true);
        (void)tracked;
    }

    inline static Engine::Ref<T> instance_;
    inline static bool destroyed_ = false;
    inline static bool warnForDestroyed_ = true;
    inline static std::uint64_t generation_ = 0;  // of the player instance_ and destroyed_ belong to
    bool made_ = false;  // the creation step has run for this component
};

} // namespace Fenwix
