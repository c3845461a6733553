// The TovraCtl library file as a container sees it: the library record and
// the four entry points of an in-process control server. The entry points
// only forward to the platform (host/com/ClassFactory.h) with the record; their
// status codes and the objects they hand out are those of host/com/ComponentAbi.h.
#pragma once

#include <cstdint>

#include "host/com/ComponentAbi.h"
#include "host/com/Library.h"

namespace TovraCtl {

// Name "TovraCtl", description "Tovra Control Screen", its library id,
// version 23.0, locale 0x409, a control library of apartment-threaded
// classes: those of classes(), with their toolbox bitmaps.
const host::LibraryInfo& library();

}  // namespace TovraCtl

extern "C" {

// Writes the library, its classes and their ProgIDs into the registry
// (host/com/Registry.h): TOVRA_S_OK, or TOVRA_E_REGISTRY when the registry cannot
// be read or written (a damaged one is left as it was).
TOVRA_EXPORT int32_t DllRegisterServer(void);

// Removes exactly this library's registry entries: TOVRA_S_OK or
// TOVRA_E_REGISTRY.
TOVRA_EXPORT int32_t DllUnregisterServer(void);

// *factory receives the TovraFactory* of a class id of the library when iid is
// TOVRA_IID_CLASSFACTORY; otherwise NULL and TOVRA_E_CLASSNOTAVAILABLE,
// TOVRA_E_NOINTERFACE or TOVRA_E_INVALIDARG.
TOVRA_EXPORT int32_t DllGetClassObject(const char* clsid, const char* iid, void** factory);

// TOVRA_S_OK when no instance is alive and no factory held or locked, so that
// the library file may be closed; TOVRA_S_FALSE otherwise.
TOVRA_EXPORT int32_t DllCanUnloadNow(void);

}  // extern "C"
