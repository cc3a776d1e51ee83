// Overload resolution shared by both back ends, so a call picks the same method whether a JVM or
// the stand-in answers it. Only the library's own .cpp files use it.
#pragma once

#include "fenwix/engine/java/Value.h"

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Engine::Java::Detail {

// A Java parameter or result type, by its binary name ("int", "java.lang.Integer", "a.B").
struct JavaType {
    enum class Shape : std::uint8_t { Void, Primitive, Box, String, Reference };
    std::string name;
    Shape shape = Shape::Reference;
    Kind kind = Kind::Object;  // Primitive and Box: which primitive; String: String
    const void* native = nullptr;  // the back end's own handle on the type, if it keeps one

    static JavaType FromName(std::string_view name);
    bool IsObjectClass() const { return name == "java.lang.Object"; }
};

// How the back end places an object argument against a reference type: -1 not assignable, 0 the
// same class, 1 a supertype.
class Assignability {
public:
    virtual int Assignable(const Object& arg, const JavaType& param) const = 0;

protected:
    ~Assignability() = default;
};

// How well `arg` fits `param`: -1 not at all, else lower is closer (exact primitive 0, widening,
// boxing, a supertype, java.lang.Object last).
int Score(const JavaType& param, const Value& arg, const Assignability& objects);

// The candidate whose parameters fit `args` best. BridgeError naming `what` and the argument
// types when none fits or two fit equally well.
// `what` names the method for the message ("static method a.B.c"); only made on failure.
size_t Pick(std::span<const std::vector<JavaType>* const> candidates, std::span<const Value> args,
            const Assignability& objects, const std::function<std::string()>& what);

// The value as the method receives it: converted to a primitive parameter's type, boxed for a
// reference parameter.
Value Coerce(const JavaType& param, const Value& arg);

// "(String, int, boxed boolean)" for messages.
std::string DescribeArgs(std::span<const Value> args);
std::string DescribeParams(const std::vector<JavaType>& params);

} // namespace Engine::Java::Detail
