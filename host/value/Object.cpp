/*
 * Counts the live Objects in one atomic shared by all threads.
 */
#include "host/value/Object.h"

#include <atomic>

namespace host {

namespace {
std::atomic<int> live{0};
}  // namespace

Object::Object() noexcept { live.fetch_add(1, std::memory_order_relaxed); }
// Delegates so that a copy is counted too, matching the decrement in its destructor.
Object::Object(const Object&) noexcept : Object() {}
Object::~Object() { live.fetch_sub(1, std::memory_order_relaxed); }
int Object::liveCount() noexcept { return live.load(std::memory_order_relaxed); }

}  // namespace host
