// Class factories and the life of a library in the container's process: a
// factory per class of a library, the counts that tell whether the library
// file may be unloaded, and the work behind the library's four entry points
// (a library's own entry points forward here with its LibraryInfo).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/com/Library.h"
#include "host/runtime/UserControl.h"

namespace host {

class Runtime;

// Makes the instances of one class. While a factory exists the library
// counts as held and is not unloaded.
class ClassFactory {
public:
    explicit ClassFactory(const ClassInfo& cls);
    ~ClassFactory();
    ClassFactory(const ClassFactory&) = delete;
    ClassFactory& operator=(const ClassFactory&) = delete;

    const ClassInfo& classInfo() const { return cls_; }

    // A new instance on `runtime`: its design-time settings and children, then
    // Initialize. The container fires InitProperties or ReadProperties next.
    std::unique_ptr<UserControl> createInstance(Runtime& runtime, std::string name, int widthTwips = 0,
                                                int heightTwips = 0) const;

    // A lock keeps the library loaded without any instance; false undoes one
    // earlier lock and returns false when there was none. Locks belong to the
    // library, not to the factory that took them.
    bool lockServer(bool lock) const;

private:
    const ClassInfo& cls_;
};

// The factory of a class id from the library's table (without regard to
// case); null for any other id.
std::unique_ptr<ClassFactory> getClassObject(const LibraryInfo& lib, std::string_view clsid);

// What keeps this copy of the platform, and so the library file, loaded.
struct ServerCounts {
    int objects;    // controls and other dispatch objects alive
    int factories;  // class factories in existence
    int locks;      // lockServer(true) not yet undone
};
ServerCounts serverCounts();
bool canUnloadNow();

// The four entry points of a library file, with the status codes of
// host/com/ComponentAbi.h. None throws; the message of a failure is kept in
// lastError() for a caller in the same process that wants to show it.
namespace entry {
int32_t registerServer(const LibraryInfo& lib) noexcept;
int32_t unregisterServer(const LibraryInfo& lib) noexcept;
int32_t getClassObject(const LibraryInfo& lib, const char* clsid, const char* iid, void** factory) noexcept;
int32_t canUnloadNow(const LibraryInfo& lib) noexcept;
// The message of the last failed entry point call on this thread; empty
// after a success.
const std::string& lastError() noexcept;
}  // namespace entry

}  // namespace host
