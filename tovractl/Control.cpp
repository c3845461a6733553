/*
 * Passes class registration and lookup to the form library, turning its LibraryError into the
 * API's Error for callers.
 */
#include "tovractl/Control.h"

#include "form/Libraries.h"
#include "tovractl/Form.h"

namespace tovra {

void addLibrary(const LibraryInfo& library)
{
    try {
        form::addLibrary(library);
    } catch (const form::LibraryError& e) {
        throw Error(e.what());
    }
}

const ClassInfo* findClass(std::string_view name) { return form::findClass(name); }

}  // namespace tovra
