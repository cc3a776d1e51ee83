// Maps component type names to factories, field readers and message handlers. Scene files name
// component types; game-code modules register their own types here when they load.
//
//   ENGINE_REGISTER_TYPE(Mover, t) {
//       t.Field("speed", &Mover::speed).Field("target", &Mover::target).Message("Hit", &Mover::OnHit);
//   }
// or, from code that runs at load time:
//   Engine::TypeRegistry::Register<Mover>().Field("speed", &Mover::speed);
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/GameObject.h"

#include <nlohmann/json.hpp>

#include <concepts>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace Engine {

// What a field reader can ask about the file being read.
class FENWIX_API FieldContext {
public:
    virtual ~FieldContext() = default;
    // The object or component given that local id in the same file, or null.
    virtual Object* Resolve(long long localId) const = 0;
    virtual const std::string& File() const = 0;
};

// Readers raise (any std::exception) for a value they cannot take; the loader reports it with
// the file, object, component and field, and keeps everything else.
using FieldReader = std::function<void(Component&, const nlohmann::json&, const FieldContext&)>;
using MessageHandler = std::function<void(Component&, const std::string&)>;

struct ComponentType {
    std::string name;
    const TypeInfo* info = nullptr;
    std::function<std::unique_ptr<Component>()> create;
    std::map<std::string, FieldReader, std::less<>> fields;
    std::map<std::string, MessageHandler, std::less<>> messages;
};

namespace Detail {

template <class T>
struct IsRef : std::false_type {};
template <class U>
struct IsRef<Ref<U>> : std::true_type {
    using Target = U;
};
template <class T>
struct IsVector : std::false_type {};
template <class U, class A>
struct IsVector<std::vector<U, A>> : std::true_type {
    using Element = U;
};

// Converts one JSON value to a field of type M; raises std::runtime_error when it does not fit.
template <class M>
M ReadValue(const nlohmann::json& v, const FieldContext& ctx) {
    if constexpr (std::is_same_v<M, bool>) {
        if (!v.is_boolean()) throw std::runtime_error("expected true or false");
        return v.get<bool>();
    } else if constexpr (std::is_integral_v<M>) {
        if (!v.is_number_integer()) throw std::runtime_error("expected an integer");
        if (v.is_number_unsigned()) {
            auto u = v.get<unsigned long long>();
            if (u > static_cast<unsigned long long>(std::numeric_limits<M>::max()))
                throw std::runtime_error("integer out of range");
            return static_cast<M>(u);
        }
        auto i = v.get<long long>();
        if (i < static_cast<long long>(std::numeric_limits<M>::min()) ||
            (std::is_signed_v<M> && i > static_cast<long long>(std::numeric_limits<M>::max())))
            throw std::runtime_error("integer out of range");
        return static_cast<M>(i);
    } else if constexpr (std::is_floating_point_v<M>) {
        if (!v.is_number()) throw std::runtime_error("expected a number");
        return v.get<M>();
    } else if constexpr (std::is_same_v<M, std::string>) {
        if (!v.is_string()) throw std::runtime_error("expected a string");
        return v.get<std::string>();
    } else if constexpr (std::is_same_v<M, nlohmann::json>) {
        return v;
    } else if constexpr (IsRef<M>::value) {
        using U = typename IsRef<M>::Target;
        if (v.is_null()) return M();
        if (!v.is_object() || !v.contains("ref") || !v["ref"].is_number_integer())
            throw std::runtime_error("expected null or {\"ref\": <local id>}");
        long long id = v["ref"].get<long long>();
        Object* o = ctx.Resolve(id);
        if (!o) throw std::runtime_error("no object or component has local id " + std::to_string(id));
        if (!o->GetType().IsA(U::StaticType()))
            throw std::runtime_error("local id " + std::to_string(id) + " is a " + o->TypeName() + ", not a " +
                                     U::StaticType().name);
        return M(static_cast<U*>(o));
    } else if constexpr (requires { { M::ReadField(v) } -> std::same_as<M>; }) {
        return M::ReadField(v);
    } else if constexpr (IsVector<M>::value) {
        if (!v.is_array()) throw std::runtime_error("expected an array");
        M out;
        for (const auto& e : v) out.push_back(ReadValue<typename IsVector<M>::Element>(e, ctx));
        return out;
    } else {
        static_assert(sizeof(M) == 0, "no reader for this field type: pass a reader function to Field()");
    }
}

} // namespace Detail

class FENWIX_API TypeRegistry {
public:
    template <class T>
    class Builder {
    public:
        template <class M>
        Builder& Field(const std::string& name, M T::*member) {
            return Field(name, [member](T& c, const nlohmann::json& v, const FieldContext& ctx) {
                c.*member = Detail::ReadValue<M>(v, ctx);
            });
        }
        template <class F>
            requires std::is_invocable_v<F, T&, const nlohmann::json&, const FieldContext&>
        Builder& Field(const std::string& name, F reader) {
            TypeRegistry::AddField(T::StaticType().name, name,
                                   [reader](Component& c, const nlohmann::json& v, const FieldContext& ctx) {
                                       reader(static_cast<T&>(c), v, ctx);
                                   });
            return *this;
        }
        Builder& Message(const std::string& name, void (T::*method)(const std::string&)) {
            TypeRegistry::AddMessage(T::StaticType().name, name,
                                     [method](Component& c, const std::string& text) { (static_cast<T&>(c).*method)(text); });
            return *this;
        }
    };

    // Registers (or re-registers) T under its ENGINE_TYPE name. Fields and messages already
    // registered for that name are kept.
    template <class T>
    static Builder<T> Register() {
        static_assert(std::is_same_v<typename T::ThisType, T>,
                      "declare the component with ENGINE_TYPE(Type, Base, \"Name\")");
        ComponentType type;
        type.name = T::StaticType().name;
        type.info = &T::StaticType();
        if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
            type.create = [] { return std::unique_ptr<Component>(new T()); };
        }
        Add(std::move(type));
        return Builder<T>();
    }

    // The registered type as it stands (later registrations leave it as it is), or null.
    static std::shared_ptr<const ComponentType> Find(std::string_view name);
    static std::vector<std::string> Names();
    // Drops a type (a game-code module going away). False when it was not registered.
    static bool Unregister(std::string_view name);

    // The field reader of `type` or of one of its bases; null when none has the field.
    static FieldReader FindField(const TypeInfo& type, std::string_view field);
    // The message handler of `type` or of one of its bases; null when none has it.
    static MessageHandler FindMessage(const TypeInfo& type, std::string_view method);

    static void AddField(std::string_view type, const std::string& field, FieldReader reader);
    static void AddMessage(std::string_view type, const std::string& method, MessageHandler handler);

private:
    static void Add(ComponentType type);
};

#define ENGINE_REGISTER_TYPE_CAT2(a, b) a##b
#define ENGINE_REGISTER_TYPE_CAT(a, b) ENGINE_REGISTER_TYPE_CAT2(a, b)
// Registers Type when the translation unit is loaded; the block that follows gets a
// TypeRegistry::Builder<Type>& named `builder` to add fields and messages.
#define ENGINE_REGISTER_TYPE(Type, builder)                                                      \
    static void ENGINE_REGISTER_TYPE_CAT(EngineRegister_, __LINE__)(::Engine::TypeRegistry::Builder<Type>&); \
    static const bool ENGINE_REGISTER_TYPE_CAT(engineRegistered_, __LINE__) = [] {              \
        auto b = ::Engine::TypeRegistry::Register<Type>();                                      \
        ENGINE_REGISTER_TYPE_CAT(EngineRegister_, __LINE__)(b);                                 \
        return true;                                                                            \
    }();                                                                                        \
    static void ENGINE_REGISTER_TYPE_CAT(EngineRegister_, __LINE__)(::Engine::TypeRegistry::Builder<Type> & builder)

} // namespace Engine
