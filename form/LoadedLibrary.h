// A shared library loaded when it is first needed rather than with the
// program, its functions looked up into a table of pointers: the program
// starts without mapping it, nor what it brings, and a command that needs it
// says so when it is missing.
#pragma once

#include <filesystem>
#include <span>
#include <string>

namespace form {

// A function of the library and the table's pointer that receives it.
struct LibrarySymbol {
    const char* name;
    void* slot;  // the address of a pointer to a function
};

// Loads `file` (it stays loaded) and fills every slot; false, with the
// reason, when the file or one of the names cannot be found.
bool loadLibrary(const char* file, std::span<const LibrarySymbol> symbols, std::string& why);

// A file beside the running program (the one /proc/self/exe names); `name`
// alone when that cannot be read.
std::filesystem::path besideProgram(const char* name);

}  // namespace form
