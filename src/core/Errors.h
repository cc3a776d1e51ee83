// The errors Fenwix raises to its callers. Header-only so that every layer, including the
// dependency-free fixed-point math, can throw them without linking anything.
#pragma once

#include <stdexcept>
#include <string>

namespace Fenwix {

// Base of every error Fenwix raises on purpose. what() is the message as worded for the user.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// A composite format that is malformed or names an argument that was not given.
class FormatException : public Exception { using Exception::Exception; };

// A caller passed a value the operation cannot take.
class ArgumentException : public Exception { using Exception::Exception; };
class ArgumentNullException : public ArgumentException { using ArgumentException::ArgumentException; };
class ArgumentOutOfRangeException : public ArgumentException { using ArgumentException::ArgumentException; };

// The call is not valid in the object's current state.
class InvalidOperationException : public Exception { using Exception::Exception; };

// The operation does not apply to this kind of object.
class NotImplementedException : public Exception { using Exception::Exception; };

// A key that must exist was not there (only where "not found" is an error, never for lookups
// whose answer may be none).
class KeyNotFoundException : public Exception { using Exception::Exception; };

// A handle or reference that had to be set was not.
class NullReferenceException : public Exception { using Exception::Exception; };

// Arithmetic that has no result.
class ArithmeticException : public Exception { using Exception::Exception; };
class DivideByZeroException : public ArithmeticException { using ArithmeticException::ArithmeticException; };
class OverflowException : public ArithmeticException { using ArithmeticException::ArithmeticException; };

// A file or stream operation that failed.
class IOException : public Exception { using Exception::Exception; };

} // namespace Fenwix
