// The component model's view of a control class: its members, one row each
// with its member id and the class's procedures behind it, and its events.
// Containers, composite controls, `tovra describe` and other tools read the
// rows (ClassInfo::members, in declared order); they reach a control only
// through `invoke` by member id (or an id looked up by name).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/value/Error.h"
#include "host/value/Object.h"
#include "host/value/Variant.h"

namespace host {

class UserControl;
class Object;
using DISPID = int32_t;

enum class MemberKind { GetPut, GetOnly, GetPutRef, Method };
enum class InvokeKind { Get, Put, PutRef, Call };

std::string_view kindName(MemberKind);

// One published member of a class: the only place that names it, gives its
// member id, declared type and help string, and binds its procedures. Rows
// are made with `property`, `method` (below); the kind follows from the
// procedures: a getter alone is read-only, a put of an object (font,
// picture) assigns by reference, any other put by value. A getter receives
// the member's declared type, so that a 16-bit field comes back as Boolean
// or Integer as declared.
struct MemberInfo {
    using Get = Variant (*)(Object&, VarType);
    using Put = void (*)(Object&, const Variant&);  // put by value, or putref
    using Call = void (*)(Object&);

    // Rows are made by `property` and `method`, which give the kind from the
    // procedures they are handed.
    constexpr MemberInfo(std::string_view memberName, DISPID memberId, VarType declared, std::string_view helpText,
                         MemberKind memberKind, Get getter, Put putter, Call callee)
        : name(memberName), kind(memberKind), type(declared), id(memberId), help(helpText), get(getter), put(putter),
          call(callee)
    {
    }

    std::string_view name;
    MemberKind kind;
    VarType type;  // Empty for a method
    DISPID id;
    std::string_view help;
    Get get;
    Put put;
    Call call;
};

struct EventInfo {
    std::string_view name = {};
    int id = 0;
    std::string_view help = {};
};

// One design-time child of a composite control, restored from its settings
// with ReadProperties when the composite is made.
struct ChildDesign {
    std::string name;              // "Slider11"
    std::string progId;            // "TovraCtl.Slider1"
    std::string container;         // empty for the composite's own surface, else an earlier child's name
    int left, top, width, height;  // twips, from the container's top left
    std::vector<std::pair<std::string, Variant>> settings;
};

// A handler of the composite bound to one event of one child.
struct HandlerDesign {
    std::string_view child;
    int eventId;
    void (*handler)(UserControl& owner);
};

// What a class is to a screen reader. The accessibility tree has a row of
// its own for each class of TovraCtl; a class of another library says it
// here: its role by AT-SPI's name for it ("level bar", "slider", "push
// button", "toggle button", "label", "image", "dial", "progress bar",
// "check box", "panel"), the member whose text is its accessible name, and
// for a value the members it is read from (a screen reader sets `value`
// through its put): the value, its range, its grid (Gran: steps per unit)
// and the text that reads it out. Left empty: an unnamed panel.
struct AccessibleInfo {
    std::string_view role = {};
    std::optional<DISPID> name = {};
    std::optional<DISPID> value = {}, min = {}, max = {}, gran = {}, valueText = {};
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
    bool paints = false;                                 // the class has a painting procedure
    std::unique_ptr<UserControl> (*create)() = nullptr;  // null for intrinsic elements
    std::span<const ChildDesign> children = {};          // back to front
    std::span<const HandlerDesign> handlers = {};
    // Finds the classes of the children (the library's catalogue).
    const ClassInfo* (*findClass)(std::string_view progId) = nullptr;
    AccessibleInfo accessible = {};
    // The platform's own cache, which a class leaves unset: the members by
    // id in a table without collisions, made from the rows by the first call
    // by id.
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

// ---- Building member rows from member functions and fields -----------------

namespace detail {

// The class and value type of a getter (`R (C::*)() const`), a put
// (`void (C::*)(A)`), a method (`void (C::*)()`) or a field (`R C::*`).
template <class T> struct MemberFn;
template <class C, class R> struct MemberFn<R (C::*)() const> {
    using Class = C;
    using Value = std::decay_t<R>;
};
template <class C, class R> struct MemberFn<R (C::*)()> {
    using Class = C;
    using Value = std::decay_t<R>;
};
template <class C, class A> struct MemberFn<void (C::*)(A)> {
    using Class = C;
    using Value = std::decay_t<A>;
};
template <class C, class R>
requires(!std::is_function_v<R>) struct MemberFn<R C::*> {
    using Class = C;
    using Value = R;
};

template <class T> Variant toVariant(const T& v, VarType declared)
{
    if constexpr (std::is_same_v<T, int16_t>)
        return declared == VarType::Boolean ? Variant::Boolean(v) : Variant::Integer(v);
    else if constexpr (std::is_same_v<T, int32_t>)
        return Variant::Long(v);
    else if constexpr (std::is_same_v<T, float>)
        return Variant::Single(v);
    else if constexpr (std::is_same_v<T, double>)
        return Variant::Double(v);
    else if constexpr (std::is_same_v<T, uint32_t>)
        return Variant::Color(v);
    else if constexpr (std::is_same_v<T, std::string>)
        return Variant::String(v);
    else if constexpr (std::is_same_v<T, FontRef>)
        return Variant::Font(v);
    else if constexpr (std::is_same_v<T, PictureRef>)
        return Variant::Picture(v);
    else
        static_assert(!sizeof(T), "no Variant form for this type");
}

// The argument has been converted to the member's declared type already.
template <class T> T fromVariant(const Variant& v)
{
    if constexpr (std::is_same_v<T, int16_t>)
        return v.toInteger();
    else if constexpr (std::is_same_v<T, int32_t>)
        return v.toLong();
    else if constexpr (std::is_same_v<T, float>)
        return v.toSingle();
    else if constexpr (std::is_same_v<T, double>)
        return v.toDouble();
    else if constexpr (std::is_same_v<T, uint32_t>)
        return v.toColor();
    else if constexpr (std::is_same_v<T, std::string>)
        return v.toString();
    else if constexpr (std::is_same_v<T, FontRef>)
        return v.toFont();
    else if constexpr (std::is_same_v<T, PictureRef>)
        return v.toPicture();
    else
        static_assert(!sizeof(T), "no Variant form for this type");
}

// Whether a value of C++ type T can be declared as `declared`.
template <class T> constexpr bool declarable(VarType declared)
{
    if constexpr (std::is_same_v<T, int16_t>)
        return declared == VarType::Boolean || declared == VarType::Integer;
    else if constexpr (std::is_same_v<T, int32_t>)
        return declared == VarType::Long;
    else if constexpr (std::is_same_v<T, float>)
        return declared == VarType::Single;
    else if constexpr (std::is_same_v<T, double>)
        return declared == VarType::Double;
    else if constexpr (std::is_same_v<T, uint32_t>)
        return declared == VarType::Color;
    else if constexpr (std::is_same_v<T, std::string>)
        return declared == VarType::String;
    else if constexpr (std::is_same_v<T, FontRef>)
        return declared == VarType::Font;
    else if constexpr (std::is_same_v<T, PictureRef>)
        return declared == VarType::Picture;
    else
        return false;
}

template <class T> constexpr bool isObjectType = std::is_same_v<T, FontRef> || std::is_same_v<T, PictureRef>;

template <auto Get> Variant callGet(Object& c, VarType declared)
{
    using F = MemberFn<decltype(Get)>;
    auto& self = static_cast<typename F::Class&>(c);
    if constexpr (std::is_member_object_pointer_v<decltype(Get)>)
        return toVariant(self.*Get, declared);
    else
        return toVariant((self.*Get)(), declared);
}

template <auto Put> void callPut(Object& c, const Variant& v)
{
    using F = MemberFn<decltype(Put)>;
    auto& self = static_cast<typename F::Class&>(c);
    if constexpr (std::is_member_object_pointer_v<decltype(Put)>)
        self.*Put = fromVariant<typename F::Value>(v);
    else
        (self.*Put)(fromVariant<typename F::Value>(v));
}

template <auto Call> void callMethod(Object& c)
{
    using F = MemberFn<decltype(Call)>;
    (static_cast<typename F::Class&>(c).*Call)();
}

// Stops the compilation of a row whose procedures do not fit its declared
// type (it is not a constant expression).
inline void declaredTypeDoesNotFitTheProcedures() {}

}  // namespace detail

// A property row: its getter and, optionally, its put (an object-typed put is
// a putref). Getter and put are member functions or fields.
template <auto Get, auto Put = nullptr>
constexpr MemberInfo property(std::string_view name, DISPID id, VarType type, std::string_view help = {})
{
    using Value = typename detail::MemberFn<decltype(Get)>::Value;
    if (!detail::declarable<Value>(type)) detail::declaredTypeDoesNotFitTheProcedures();
    if constexpr (std::is_null_pointer_v<decltype(Put)>) {
        return {name, id, type, help, MemberKind::GetOnly, &detail::callGet<Get>, nullptr, nullptr};
    } else {
        static_assert(std::is_same_v<Value, typename detail::MemberFn<decltype(Put)>::Value>,
                      "the put takes another type than the getter gives");
        constexpr MemberKind kind = detail::isObjectType<Value> ? MemberKind::GetPutRef : MemberKind::GetPut;
        return {name, id, type, help, kind, &detail::callGet<Get>, &detail::callPut<Put>, nullptr};
    }
}

template <auto Call> constexpr MemberInfo method(std::string_view name, DISPID id, std::string_view help = {})
{
    return {name, id, VarType::Empty, help, MemberKind::Method, nullptr, nullptr, &detail::callMethod<Call>};
}

// A composite's handler for an event of a child: on<&Owner::Child_Event>("Child", id).
template <auto Handler> constexpr HandlerDesign on(std::string_view child, int eventId)
{
    return {child, eventId, [](UserControl& owner) { detail::callMethod<Handler>(owner); }};
}

}  // namespace host
