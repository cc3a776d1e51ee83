// The errors Fenwix raises to its callers. Header-only so that every layer, including the
// dependency-free fixed-point math, can throw them without linking anything.
#pragma once

#include "fenwix/Export.h"

#include <stdexcept>
#include <string>

namespace Fenwix {

// Base of every error Fenwix raises on purpose. what() is the message as worded for the user.
class FENWIX_API Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// A composite format that is malformed or names an argument that was not given.
class FENWIX_API FormatException : public Exception { using Exception::Exception; };

// A caller passed a value the operation cannot take.
class FENWIX_API ArgumentException : public Exception { using Exception::Exception; };
class FENWIX_API ArgumentNullException : public ArgumentException { using ArgumentException::ArgumentException; };
class FENWIX_API ArgumentOutOfRangeException : public ArgumentException { using ArgumentException::ArgumentException; };

// The call is not valid in the object's current state.
class FENWIX_API InvalidOperationException : public Exception { using Exception::Exception; };

// The operation does not apply to this kind of object.
class FENWIX_API NotImplementedException : public Exception { using Exception::Exception; };

// A key that must exist was not there (only where "not found" is an error, never for lookups
// whose answer may be none).
class FENWIX_API KeyNotFoundException : public Exception { using Exception::Exception; };

// A handle or reference that had to be set was not.
class FENWIX_API NullReferenceException : public Exception { using Exception::Exception; };

// Arithmetic that has no result.
class FENWIX_API ArithmeticException : public Exception { using Exception::Exception; };
class FENWIX_API DivideByZeroException : public ArithmeticException { using ArithmeticException::ArithmeticException; };
class FENWIX_API OverflowException : public ArithmeticException { using ArithmeticException::ArithmeticException; };

// A file or stream operation that failed.
class FENWIX_API IOException : public Exception { using Exception::Exception; };

} // namespace Fenwix
