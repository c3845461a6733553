// Object: anything a container can reach by dispatch: a control, or an
// intrinsic element such as the windowless label.
#pragma once

namespace host {

struct ClassInfo;

class Object {
public:
    virtual ~Object() = default;
    virtual const ClassInfo& classInfo() const = 0;
};

}  // namespace host
