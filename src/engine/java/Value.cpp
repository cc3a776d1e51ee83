/*
 * Implements the values and object handles that cross the bridge. A Value's kind_ says which
 * member holds its content: int_ for booleans, chars and whole numbers, double_ for float and
 * double, text_ or object_ for the rest. The As readers follow Java's widening conversions and
 * throw a BridgeError built from Describe for other kinds. An Object pairs a ref with its back end
 * and forwards calls there, after checking for null.
 */
#include "fenwix/engine/java/Value.h"

#include "fenwix/engine/java/Bridge.h"

#include <cmath>

namespace Engine::Java {

// The base is initialised first, so the text is built before both strings are moved away. An empty
// message leaves the class name alone, without a colon.
JavaException::JavaException(std::string javaClass, std::string message)
    : BridgeError(message.empty() ? javaClass : javaClass + ": " + message),
      javaClass_(std::move(javaClass)),
      message_(std::move(message)) {}

Object::Object(std::shared_ptr<Backend> backend, RefPtr ref) : backend_(std::move(backend)), ref_(std::move(ref)) {
    // Keeps the rule that a set ref_ implies a set backend_, so the methods below test ref_ alone.
    if (!backend_) {
        ref_.reset();
    }
}

Value Object::CallWith(std::string_view method, std::span<const Value> args) const {
    if (!ref_) {
        throw NullObjectError("Java call '" + std::string(method) + "' on a null object");
    }
    return backend_->CallMethod(*ref_, method, args);
}

Class Object::GetClass() const {
    if (!ref_) {
        throw NullObjectError("Java class of a null object");
    }
    return Class(backend_, backend_->ClassOf(*ref_));
}

// Two nulls are the same. Back ends are compared first, so IsSameObject does not get a ref from
// another one.
bool Object::IsSame(const Object& other) const {
    if (!ref_ || !other.ref_) {
        return !ref_ && !other.ref_;
    }
    return backend_ == other.backend_ && backend_->IsSameObject(*ref_, *other.ref_);
}

std::string_view KindName(Kind kind) {
    switch (kind) {
    case Kind::Null: return "null";
    case Kind::Boolean: return "boolean";
    case Kind::Byte: return "byte";
    case Kind::Char: return "char";
    case Kind::Short: return "short";
    case Kind::Int: return "int";
    case Kind::Long: return "long";
    case Kind::Float: return "float";
    case Kind::Double: return "double";
    case Kind::String: return "String";
    case Kind::Object: return "object";
    }
    return "?";
}

// A null Object becomes kind Null, so kind Object implies a ref. kind_ must stay declared before
// object_, because it reads `v` before the move.
Value::Value(Object v) : kind_(v.IsNull() ? Kind::Null : Kind::Object), object_(std::move(v)) {}

Value Box(Value value) {
    if (value.IsPrimitive()) {
        value.boxed_ = true;
    }
    return value;
}

void Value::Mismatch(std::string_view wanted) const {
    throw BridgeError("Java value " + Describe() + " read as " + std::string(wanted));
}

// Long is refused because AsInt would cut it: long 5 read by AsInt throws "Java value long 5 read
// as int". AsLong and AsDouble handle Long before coming here.
std::int64_t Value::Integral(std::string_view wanted) const {
    switch (kind_) {
    case Kind::Byte:
    case Kind::Char:
    case Kind::Short:
    case Kind::Int:
        return int_;
    default:
        Mismatch(wanted);
    }
}

bool Value::AsBool() const {
    if (kind_ != Kind::Boolean) {
        Mismatch("bool");
    }
    return int_ != 0;
}

int Value::AsInt() const { return static_cast<int>(Integral("int")); }

char16_t Value::AsChar() const {
    if (kind_ != Kind::Char) {
        Mismatch("char");
    }
    return static_cast<char16_t>(int_);
}

std::int64_t Value::AsLong() const {
    if (kind_ == Kind::Long) {
        return int_;
    }
    return Integral("long");
}

double Value::AsDouble() const {
    if (kind_ == Kind::Float || kind_ == Kind::Double) {
        return double_;
    }
    if (kind_ == Kind::Long) {
        return static_cast<double>(int_);
    }
    return static_cast<double>(Integral("double"));
}

float Value::AsFloat() const {
    // Java does not narrow double to float implicitly, so neither does this.
    if (kind_ == Kind::Double) {
        Mismatch("float");
    }
    return static_cast<float>(AsDouble());
}

// The reference lives only as long as this Value. A null is refused too.
const std::string& Value::AsString() const {
    if (kind_ != Kind::String) {
        Mismatch("String");
    }
    return text_;
}

Object Value::AsObject() const {
    if (kind_ != Kind::Object && kind_ != Kind::Null) {
        Mismatch("object");
    }
    return object_;
}

std::string Value::Describe() const {
    std::string out = boxed_ ? "boxed " : "";
    switch (kind_) {
    case Kind::Null: return "null";
    case Kind::Boolean: return out + (int_ ? "true" : "false");
    case Kind::Char: return out + "char " + std::to_string(int_);
    case Kind::Byte:
    case Kind::Short:
    case Kind::Int:
    case Kind::Long: return out + std::string(KindName(kind_)) + " " + std::to_string(int_);
    case Kind::Float:
    case Kind::Double: {
        char buf[64];
        // Nine significant digits tell any two floats apart: float 0.1 shows as 0.100000001.
        std::snprintf(buf, sizeof buf, "%.9g", double_);
        return out + std::string(KindName(kind_)) + " " + buf;
    }
    case Kind::String: return "\"" + text_ + "\"";
    case Kind::Object: {
        std::string name = "?";
        try {
            name = object_.GetClass().Name();
        } catch (const std::exception&) {
            // a description must not fail; the class is only a hint
        }
        return "object of " + name;
    }
    }
    return "?";
}

// Kind and boxing count, so int 5 equals neither long 5 nor boxed int 5. NaN differs from itself.
bool Value::operator==(const Value& other) const {
    if (kind_ != other.kind_ || boxed_ != other.boxed_) {
        return false;
    }
    switch (kind_) {
    case Kind::Null: return true;
    case Kind::Float:
    case Kind::Double: return double_ == other.double_;
    case Kind::String: return text_ == other.text_;
    case Kind::Object: return object_.IsSame(other.object_);
    default: return int_ == other.int_;
    }
}

} // namespace Engine::Java
