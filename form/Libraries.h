// The control libraries a process knows: TovraCtl's, always first, then
// each library added to it (a developer's own classes, in a library record
// of its own), in the order added. A form names a class of any of them by
// its ProgID ("MyLib.Meter") or its class id; the designer's toolbox lists
// all their classes; the accessibility tree reads a class's own
// AccessibleInfo where it has no row for it.
//
// A library is added once and stays for the life of the process: its record
// and its class tables must live as long (static tables, as TovraCtl's).
// Adding and looking up are safe from any thread.
#pragma once

#include <stdexcept>
#include <string_view>
#include <vector>

#include "host/com/Library.h"

namespace form {

// A library that cannot be added; the message says why.
class LibraryError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Adds a library after those added before. Refused (LibraryError, nothing
// added) when it has no name or no classes, when its name is TovraCtl's or
// another library's, or when one of its classes has no factory, a ProgID
// that is not NAME.CLASS, no class id in braces, or a ProgID or class id
// that another class has. The same record added again is left as it is.
void addLibrary(const host::LibraryInfo& library);

// TovraCtl's record, then the libraries added, in order.
std::vector<const host::LibraryInfo*> libraries();

// A class by ProgID or class id, without regard to case, in any library;
// TovraCtl's classes also by class name alone ("Slider1"). Null when none
// has it.
const host::ClassInfo* findClass(std::string_view name);

// The library whose table holds the class, or null.
const host::LibraryInfo* libraryOf(const host::ClassInfo& cls);

}  // namespace form
