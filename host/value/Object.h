// Object: anything a container can reach by dispatch: a control, or an
// intrinsic element such as the windowless label.
#pragma once

#include <atomic>

namespace host {

struct ClassInfo;

class Object {
public:
    Object() noexcept { live_.fetch_add(1, std::memory_order_relaxed); }
    Object(const Object&) noexcept : Object() {}
    Object& operator=(const Object&) = default;
    virtual ~Object() { live_.fetch_sub(1, std::memory_order_relaxed); }

    virtual const ClassInfo& classInfo() const = 0;

    // The objects alive in this copy of the platform. Each library file holds
    // its own copy, so this is the count that DllCanUnloadNow asks about.
    static int liveCount() noexcept { return live_.load(std::memory_order_relaxed); }

private:
    static inline std::atomic<int> live_{0};
};

}  // namespace host
