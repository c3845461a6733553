/*
 * Builds an error's message from its number, with any detail after the standard text, and keeps
 * the number beside it.
 */
#include "host/value/Error.h"

namespace host {

std::string_view standardMessage(int number)
{
    switch (number) {
    case err::InvalidProcedureCall: return "Invalid procedure call or argument";
    case err::Overflow: return "Overflow";
    case err::OutOfMemory: return "Out of memory";
    case err::DivisionByZero: return "Division by zero";
    case err::TypeMismatch: return "Type mismatch";
    case err::InvalidPropertyValue: return "Invalid property value";
    case err::SetNotSupportedAtRuntime: return "Set not supported at runtime";
    case err::SetNotPermitted: return "Set not permitted";
    case err::ObjectRequired: return "Object required";
    case err::NotSupported: return "Object doesn't support this property or method";
    // Unlisted numbers get a text too, so an Error can be made from any int.
    default: return "Application-defined or object-defined error";
    }
}

Error::Error(int number) : std::runtime_error(std::string(standardMessage(number))), number_(number) {}

// The detail is copied into the message, so its view need only last through this call. An empty
// detail still leaves ": " at the end.
Error::Error(int number, std::string_view detail)
    : std::runtime_error(std::string(standardMessage(number)) + ": " + std::string(detail)), number_(number)
{
}

}  // namespace host
