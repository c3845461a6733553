// Object: anything a container can reach by dispatch: a control, or an
// intrinsic element such as the windowless label.
#pragma once

namespace host {

struct ClassInfo;

class Object {
public:
    Object() noexcept;
    Object(const Object&) noexcept;
    Object& operator=(const Object&) = default;
    virtual ~Object();

    virtual const ClassInfo& classInfo() const = 0;

    // The objects alive in this copy of the platform. Each library file holds
    // its own copy, so this is the count that DllCanUnloadNow asks about.
    static int liveCount() noexcept;
};

}  // namespace host
