// Engine objects and the handles that reach them. Every scene object and component derives
// from Object; code keeps a Ref<T> to one, never a raw pointer across frames. A Ref compares
// equal to nullptr once the engine has destroyed what it points at, so a stale handle is
// detectable instead of dangling.
#pragma once

#include "fenwix/Export.h"

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace Engine {

class Object;

// The identity of an engine type: its registered name and its base. Types are compared by
// name, not by the address of this record, because game-code modules loaded as shared
// libraries may carry their own copy of a type's record.
struct TypeInfo {
    const char* name;
    const TypeInfo* base;

    // True when this type is `other` or derives from it.
    bool IsA(const TypeInfo& other) const {
        for (const TypeInfo* t = this; t; t = t->base) {
            if (t == &other || std::strcmp(t->name, other.name) == 0) {
                return true;
            }
        }
        return false;
    }
};

// Raised when code goes through a Ref whose object is gone (or was never set). The frame loop
// catches it like any other error of a callback or routine.
class FENWIX_API MissingReferenceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace Detail {
class World;
// Shared between an object and every Ref to it; the engine clears `object` when it destroys it.
struct Life {
    Object* object = nullptr;
};
} // namespace Detail

// Declares an engine type. Put it first in the class body (it leaves the access public):
//   class Mover : public Engine::MonoBehaviour { ENGINE_TYPE(Mover, Engine::MonoBehaviour, "Game.Mover") ... };
// The name is what scene files, messages and GetComponent match on.
#define ENGINE_TYPE(Type, Base, Name)                                                            \
public:                                                                                          \
    using ThisType = Type;                                                                       \
    static const ::Engine::TypeInfo& StaticType() {                                              \
        static const ::Engine::TypeInfo info{Name, &Base::StaticType()};                          \
        return info;                                                                             \
    }                                                                                            \
    const ::Engine::TypeInfo& GetType() const override { return StaticType(); }

class FENWIX_API Object {
public:
    Object() : life_(std::make_shared<Detail::Life>(Detail::Life{this})), id_(NextId()) {}
    virtual ~Object() { life_->object = nullptr; }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    using ThisType = Object;
    static const TypeInfo& StaticType() {
        static const TypeInfo info{"Engine.Object", nullptr};
        return info;
    }
    virtual const TypeInfo& GetType() const { return StaticType(); }
    const char* TypeName() const { return GetType().name; }

    // Unique for the process; never reused.
    long long GetInstanceID() const { return id_; }
    virtual const std::string& Name() const = 0;

    // The token Ref<T> shares; cleared when the engine destroys the object.
    const std::shared_ptr<Detail::Life>& LifeToken() const { return life_; }
    bool IsAlive() const { return life_->object != nullptr; }

protected:
    friend class Detail::World;
    // Called by the engine once the destruction callbacks have run; from then on every Ref to
    // this object reads as null.
    void MarkDestroyed() { life_->object = nullptr; }

private:
    static long long NextId() {
        static long long next = 0;
        return ++next;
    }

    std::shared_ptr<Detail::Life> life_;
    long long id_;
};

// An engine-aware handle. Copyable, cheap, safe to keep across frames.
template <class T>
class FENWIX_API Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* object) : ptr_(object), life_(object ? object->LifeToken() : nullptr) {
        static_assert(std::is_base_of_v<Object, T>, "Ref<T> holds engine objects only");
    }
    template <class U>
        requires std::is_convertible_v<U*, T*>
    Ref(const Ref<U>& other) : ptr_(other.ptr_), life_(other.life_) {}

    // The object, or nullptr when it was destroyed or never set. Transient: do not store.
    T* Get() const { return life_ && life_->object ? ptr_ : nullptr; }

    T* operator->() const { return Checked(); }
    T& operator*() const { return *Checked(); }
    explicit operator bool() const { return Get() != nullptr; }

    // True when the handle was set and the engine has since destroyed its object.
    bool IsDestroyed() const { return life_ && !life_->object; }

    // Checked downcast by registered type; null when the object is not a U.
    template <class U>
    Ref<U> As() const {
        T* p = Get();
        if (!p || !p->GetType().IsA(U::StaticType())) {
            return nullptr;
        }
        return Ref<U>(static_cast<U*>(p));
    }

    friend bool operator==(const Ref& a, std::nullptr_t) { return a.Get() == nullptr; }
    template <class U>
    friend bool operator==(const Ref& a, const Ref<U>& b) {
        return static_cast<const Object*>(a.Get()) == static_cast<const Object*>(b.Get());
    }
    friend bool operator==(const Ref& a, const T* b) { return a.Get() == b; }

private:
    template <class U>
    friend class Ref;

    T* Checked() const {
        T* p = Get();
        if (!p) {
            throw MissingReferenceError(life_ ? "the object of this reference has been destroyed"
                                              : "the reference is not set to an object");
        }
        return p;
    }

    T* ptr_ = nullptr;
    std::shared_ptr<Detail::Life> life_;
};

// The engine-aware null test: true for an unset handle and for a destroyed object.
template <class T>
bool IsNull(const Ref<T>& ref) {
    return ref.Get() == nullptr;
}

} // namespace Engine
