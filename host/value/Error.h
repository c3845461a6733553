// Errors of the platform: a number and a message, thrown as host::Error.
//
// No control catches them; a failing step ends the running call and the steps
// before it stay done. The dispatch boundary turns them into a status.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace host {

// The error numbers the controls and the platform use.
namespace err {
constexpr int Overflow = 6;
constexpr int OutOfMemory = 7;
constexpr int DivisionByZero = 11;
constexpr int TypeMismatch = 13;
constexpr int InvalidProcedureCall = 5;
constexpr int InvalidPropertyValue = 380;
constexpr int SetNotSupportedAtRuntime = 382;
constexpr int SetNotPermitted = 387;
constexpr int ObjectRequired = 424;
constexpr int NotSupported = 438;
}  // namespace err

// The standard text of an error number ("Overflow" for 6, ...).
std::string_view standardMessage(int number);

class Error : public std::runtime_error {
public:
    // An error with its standard message.
    explicit Error(int number);
    // An error with the standard message followed by ": " and the detail.
    Error(int number, std::string_view detail);

    int number() const { return number_; }

private:
    int number_;
};

}  // namespace host
