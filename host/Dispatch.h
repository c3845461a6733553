// The component model's view of a control class: its members with their
// member ids, its events, and the binding of each member id to the class's
// property procedures. Containers and composite controls reach a control
// only through `invoke` by member id (or an id looked up by name).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/Error.h"
#include "host/Object.h"
#include "host/Variant.h"

namespace host {

class UserControl;
class Object;
using DISPID = int32_t;

enum class MemberKind { GetPut, GetOnly, GetPutRef, Method };
enum class InvokeKind { Get, Put, PutRef, Call };

std::string_view kindName(MemberKind);

struct MemberInfo {
    std::string_view name;
    MemberKind kind;
    VarType type;  // Empty for the method
    DISPID id;
    std::string_view help;
};

struct EventInfo {
    std::string_view name;
    int id;
    std::string_view help;
};

// The procedures behind one member id. A getter receives the member's declared
// type, so that a 16-bit field comes back as Boolean or Integer as declared.
struct MemberBinding {
    DISPID id;
    Variant (*get)(Object&, VarType);
    void (*put)(Object&, const Variant&);  // put by value, or putref
    void (*call)(Object&);
};

// One design-time child of a composite control, restored from its settings
// with ReadProperties when the composite is made.
struct ChildDesign {
    std::string name;       // "Slider11"
    std::string progId;     // "TovraCtl.Slider1"
    std::string container;  // empty for the composite's own surface, else an earlier child's name
    int left, top, width, height;  // twips, from the container's top left
    std::vector<std::pair<std::string, Variant>> settings;
};

// A handler of the composite bound to one event of one child.
struct HandlerDesign {
    std::string_view child;
    int eventId;
    void (*handler)(UserControl& owner);
};

namespace detail {
struct DispatchIndex;
}

struct ClassInfo {
    std::string_view name = {};      // "Slider1"
    std::string_view progId = {};    // "TovraCtl.Slider1"
    std::string_view clsid = {};     // "{...}"
    std::string_view iid = {};       // the default dispatch interface
    std::string_view eventIid = {};  // the event interface
    int toolboxBitmap = 0;
    uint32_t miscStatus = 0;
    std::span<const MemberInfo> members = {};
    std::span<const EventInfo> events = {};
    std::span<const MemberBinding> bindings = {};
    bool paints = false;  // the class has a painting procedure
    std::unique_ptr<UserControl> (*create)() = nullptr;  // null for intrinsic elements
    std::span<const ChildDesign> children = {};          // back to front
    std::span<const HandlerDesign> handlers = {};
    // Finds the classes of the children (the library's catalogue).
    const ClassInfo* (*findClass)(std::string_view progId) = nullptr;
    // The member and procedures of each member id in a table without
    // collisions, made by the first call by id (left unset here).
    mutable std::atomic<const detail::DispatchIndex*> dispatchIndex{nullptr};
};

const MemberInfo* findMember(const ClassInfo& cls, DISPID id);
const MemberInfo* findMember(const ClassInfo& cls, std::string_view name);  // without regard to case
const EventInfo* findEvent(const ClassInfo& cls, int id);

// Member id of a name, without regard to case; error 438 when there is none.
DISPID idOfName(const ClassInfo& cls, std::string_view name);

// Invokes one member of a control by member id. A member that lacks the form
// asked for (a put of a read-only property, a put by value of an object
// property, an unknown id) fails with error 438 and touches nothing.
// A put converts its argument to the member's type first (errors 6 and 13).
Variant invoke(Object& control, DISPID id, InvokeKind kind, const Variant& argument = {});

// ---- Building binding tables from member functions ------------------------

namespace detail {

template <class T> struct MemberFn;
template <class C, class R> struct MemberFn<R (C::*)() const> {
    using Class = C;
    using Value = R;
};
template <class C, class R> struct MemberFn<R (C::*)()> {
    using Class = C;
    using Value = R;
};
template <class C, class A> struct MemberFn<void (C::*)(A)> {
    using Class = C;
    using Value = std::decay_t<A>;
};

template <class T> Variant toVariant(const T& v, VarType declared)
{
    if constexpr (std::is_same_v<T, int16_t>)
        return declared == VarType::Boolean ? Variant::Boolean(v) : Variant::Integer(v);
    else if constexpr (std::is_same_v<T, int32_t>) return Variant::Long(v);
    else if constexpr (std::is_same_v<T, float>) return Variant::Single(v);
    else if constexpr (std::is_same_v<T, double>) return Variant::Double(v);
    else if constexpr (std::is_same_v<T, uint32_t>) return Variant::Color(v);
    else if constexpr (std::is_same_v<T, std::string>) return Variant::String(v);
    else if constexpr (std::is_same_v<T, FontRef>) return Variant::Font(v);
    else if constexpr (std::is_same_v<T, PictureRef>) return Variant::Picture(v);
    else static_assert(!sizeof(T), "no Variant form for this type");
}

// The argument has been converted to the member's declared type already.
template <class T> T fromVariant(const Variant& v)
{
    if constexpr (std::is_same_v<T, int16_t>) return v.toInteger();
    else if constexpr (std::is_same_v<T, int32_t>) return v.toLong();
    else if constexpr (std::is_same_v<T, float>) return v.toSingle();
    else if constexpr (std::is_same_v<T, double>) return v.toDouble();
    else if constexpr (std::is_same_v<T, uint32_t>) return v.toColor();
    else if constexpr (std::is_same_v<T, std::string>) return v.toString();
    else if constexpr (std::is_same_v<T, FontRef>) return v.toFont();
    else if constexpr (std::is_same_v<T, PictureRef>) return v.toPicture();
    else static_assert(!sizeof(T), "no Variant form for this type");
}

template <auto Get> Variant callGet(Object& c, VarType declared)
{
    using F = MemberFn<decltype(Get)>;
    return toVariant((static_cast<typename F::Class&>(c).*Get)(), declared);
}

template <auto Put> void callPut(Object& c, const Variant& v)
{
    using F = MemberFn<decltype(Put)>;
    (static_cast<typename F::Class&>(c).*Put)(fromVariant<typename F::Value>(v));
}

template <auto Call> void callMethod(Object& c)
{
    using F = MemberFn<decltype(Call)>;
    (static_cast<typename F::Class&>(c).*Call)();
}

}  // namespace detail

// A property with a getter and, optionally, a put or putref procedure.
template <auto Get, auto Put = nullptr> constexpr MemberBinding property(DISPID id)
{
    if constexpr (std::is_null_pointer_v<decltype(Put)>)
        return {id, &detail::callGet<Get>, nullptr, nullptr};
    else
        return {id, &detail::callGet<Get>, &detail::callPut<Put>, nullptr};
}

template <auto Call> constexpr MemberBinding method(DISPID id) { return {id, nullptr, nullptr, &detail::callMethod<Call>}; }

// A composite's handler for an event of a child: on<&Owner::Child_Event>("Child", id).
template <auto Handler> constexpr HandlerDesign on(std::string_view child, int eventId)
{
    return {child, eventId, [](UserControl& owner) { detail::callMethod<Handler>(owner); }};
}

}  // namespace host
