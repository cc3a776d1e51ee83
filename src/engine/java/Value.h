// Values crossing the Java bridge: arguments, results and static fields. A value is a Java
// primitive, its box, a text, a Java object (held by the bridge) or null. C++ numbers and texts
// convert on their own; the caller never writes a JNI signature:
//
//   Engine::Java::Class sdk = Engine::Java::Class::Find("com.example.Sdk");
//   sdk.CallStatic("Report", activity, "level", 3, Engine::Java::Box(true));
#pragma once

#include "fenwix/Export.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Engine::Java {

class Backend;
class Value;
class Class;

// What a back end holds for one Java object or class (a global reference, a scripted object).
struct Ref {
    virtual ~Ref() = default;
};
using RefPtr = std::shared_ptr<Ref>;

// Misuse of the bridge or a lookup that failed: no back end, class, method or field not found,
// no overload taking the arguments, a result read as the wrong type.
class FENWIX_API BridgeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A call on a null object.
class FENWIX_API NullObjectError : public BridgeError {
public:
    using BridgeError::BridgeError;
};

// An exception raised on the Java side; what() reads "<class>: <message>" like Java's toString.
class FENWIX_API JavaException : public BridgeError {
public:
    JavaException(std::string javaClass, std::string message);
    const std::string& JavaClass() const { return javaClass_; }
    const std::string& JavaMessage() const { return message_; }

private:
    std::string javaClass_;
    std::string message_;
};

// A Java object held by the bridge; copies share it, and it is released when the last copy goes.
// A default-made Object is null.
class FENWIX_API Object {
public:
    Object() = default;
    // Back ends make these; `ref` stays valid while the object lives.
    Object(std::shared_ptr<Backend> backend, RefPtr ref);

    bool IsNull() const { return !ref_; }
    explicit operator bool() const { return !IsNull(); }

    // Calls the instance method `method` with `args` (resolved by name and argument types).
    // Throws NullObjectError on a null object, BridgeError when nothing matches, JavaException
    // when the method throws.
    template <class... A>
    Value Call(std::string_view method, A&&... args) const;
    Value CallWith(std::string_view method, std::span<const Value> args) const;

    // The object's class: also the way to call a static method through an object.
    Class GetClass() const;
    // Same Java object (not only equal).
    bool IsSame(const Object& other) const;

    Backend* GetBackend() const { return backend_.get(); }
    const RefPtr& GetRef() const { return ref_; }

private:
    std::shared_ptr<Backend> backend_;
    RefPtr ref_;
};

enum class Kind : std::uint8_t { Null, Boolean, Byte, Char, Short, Int, Long, Float, Double, String, Object };
FENWIX_API std::string_view KindName(Kind kind);

class FENWIX_API Value {
public:
    Value() = default;  // null
    Value(std::nullptr_t) {}
    Value(bool v) : kind_(Kind::Boolean), int_(v ? 1 : 0) {}
    Value(int v) : kind_(Kind::Int), int_(v) {}
    Value(long v) : kind_(Kind::Long), int_(v) {}
    Value(long long v) : kind_(Kind::Long), int_(v) {}
    Value(float v) : kind_(Kind::Float), double_(v) {}
    Value(double v) : kind_(Kind::Double), double_(v) {}
    Value(const char* v) : kind_(v ? Kind::String : Kind::Null), text_(v ? v : "") {}
    Value(std::string v) : kind_(Kind::String), text_(std::move(v)) {}
    Value(std::string_view v) : kind_(Kind::String), text_(v) {}
    Value(Object v);

    // The Java types with no C++ type of their own.
    static Value Byte(std::int8_t v) { return Value(Kind::Byte, v); }
    static Value Char(char16_t v) { return Value(Kind::Char, v); }
    static Value Short(std::int16_t v) { return Value(Kind::Short, v); }
    static Value Long(std::int64_t v) { return Value(Kind::Long, v); }

    Kind GetKind() const { return kind_; }
    bool IsNull() const { return kind_ == Kind::Null; }
    // A primitive travelling as its box (java.lang.Integer ...): results of methods that return a
    // box, and arguments made with Box().
    bool IsBoxed() const { return boxed_; }
    bool IsPrimitive() const { return kind_ >= Kind::Boolean && kind_ <= Kind::Double; }

    // The value as a C++ type; a number reads as any wider one (an int as a long or a double),
    // anything else is a BridgeError naming what it held.
    bool AsBool() const;
    int AsInt() const;
    std::int64_t AsLong() const;
    float AsFloat() const;
    double AsDouble() const;
    char16_t AsChar() const;
    // A Java text (null is an error: check IsNull first where null is an answer).
    const std::string& AsString() const;
    // A Java object; null reads as a null Object. A text or a number is not an Object here.
    Object AsObject() const;
    template <class T>
    T As() const;

    // For logs and records: 3, true, "text" (quoted), null, object of <class>.
    std::string Describe() const;

    // Same kind, box and contents (objects: the same Java object).
    bool operator==(const Value& other) const;

private:
    friend Value Box(Value value);
    Value(Kind kind, std::int64_t v) : kind_(kind), int_(v) {}
    std::int64_t Integral(std::string_view wanted) const;
    [[noreturn]] void Mismatch(std::string_view wanted) const;

    Kind kind_ = Kind::Null;
    bool boxed_ = false;
    std::int64_t int_ = 0;
    double double_ = 0;
    std::string text_;
    Object object_;
};

// `value` as its Java box (java.lang.Integer for an int ...); other values are left as they are.
FENWIX_API Value Box(Value value);

template <class T>
T Value::As() const {
    if constexpr (std::is_same_v<T, bool>) {
        return AsBool();
    } else if constexpr (std::is_same_v<T, int>) {
        return AsInt();
    } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, long long>) {
        return static_cast<T>(AsLong());
    } else if constexpr (std::is_same_v<T, float>) {
        return AsFloat();
    } else if constexpr (std::is_same_v<T, double>) {
        return AsDouble();
    } else if constexpr (std::is_same_v<T, std::string>) {
        return AsString();
    } else if constexpr (std::is_same_v<T, Object>) {
        return AsObject();
    } else if constexpr (std::is_same_v<T, Value>) {
        return *this;
    } else {
        static_assert(sizeof(T) == 0, "Value::As<T>: use bool, int, int64_t, float, double, std::string, Object or Value");
    }
}

template <class... A>
Value Object::Call(std::string_view method, A&&... args) const {
    const std::array<Value, sizeof...(A)> values = {Value(std::forward<A>(args))...};
    return CallWith(method, values);
}

} // namespace Engine::Java
