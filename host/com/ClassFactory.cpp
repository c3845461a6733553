#include "host/com/ClassFactory.h"

#include <atomic>
#include <new>

#include "host/com/ComponentAbi.h"
#include "host/com/Registry.h"
#include "host/runtime/Runtime.h"
#include "host/value/IgnoringCase.h"

namespace host {

namespace {

std::atomic<int> factories{0};
std::atomic<int> locks{0};

thread_local std::string lastErrorText;

// The runtime of the instances handed out through the binary face: the
// container that loads the library file brings none of its own.
Runtime& componentRuntime()
{
    static Runtime runtime;
    return runtime;
}

}  // namespace

// ---- Factories and counts ------------------------------------------------------

ClassFactory::ClassFactory(const ClassInfo& cls) : cls_(cls) { factories.fetch_add(1); }

ClassFactory::~ClassFactory() { factories.fetch_sub(1); }

std::unique_ptr<UserControl> ClassFactory::createInstance(Runtime& runtime, std::string name, int widthTwips,
                                                          int heightTwips) const
{
    return runtime.create(cls_, std::move(name), widthTwips, heightTwips);
}

bool ClassFactory::lockServer(bool lock) const
{
    if (lock) {
        locks.fetch_add(1);
        return true;
    }
    for (int n = locks.load(); n > 0;)
        if (locks.compare_exchange_weak(n, n - 1)) return true;
    return false;
}

std::unique_ptr<ClassFactory> getClassObject(const LibraryInfo& lib, std::string_view clsid)
{
    const ClassInfo* cls = findClassById(lib, clsid);
    return cls ? std::make_unique<ClassFactory>(*cls) : nullptr;
}

ServerCounts serverCounts() { return {Object::liveCount(), factories.load(), locks.load()}; }

bool canUnloadNow()
{
    const ServerCounts n = serverCounts();
    return n.objects == 0 && n.factories == 0 && n.locks == 0;
}

// ---- The binary face --------------------------------------------------------------

namespace {

Variant fromAbi(const TovraValue& v)
{
    switch (v.type) {
    case TOVRA_VT_EMPTY: return {};
    case TOVRA_VT_BOOLEAN: return Variant::Boolean(v.u.boolean);
    case TOVRA_VT_INTEGER: return Variant::Integer(v.u.integer);
    case TOVRA_VT_LONG: return Variant::Long(v.u.long32);
    case TOVRA_VT_SINGLE: return Variant::Single(v.u.single);
    case TOVRA_VT_DOUBLE: return Variant::Double(v.u.dbl);
    case TOVRA_VT_COLOR: return Variant::Color(v.u.color);
    case TOVRA_VT_STRING: return Variant::String(v.u.string ? v.u.string : "");
    case TOVRA_VT_NOTHING: return Variant::Nothing();
    }
    throw std::invalid_argument("unknown value type " + std::to_string(v.type));
}

// Where the string result and the failure message of a call whose instance
// was released during it are kept: the instance is gone when the call
// returns, its caller still reads them.
thread_local std::string orphanText;
thread_local std::string orphanMessage;

// An instance handed out through the binary face. A handler may call back into
// the instance and may release it; the control's code that raised the event
// is still running then. So a release during a call only marks the instance:
// it no longer raises events to its handlers nor takes calls, and the
// outermost call deletes it as it returns.
struct AbiInstance : TovraInstance {
    std::unique_ptr<UserControl> control;
    std::string text;     // the string of the last result
    std::string message;  // the message of the last failure
    int calls = 0;        // calls on this instance under way, nested ones included
    bool released = false;

    // A result as a value of the binary face; its string stays in `text`.
    TovraValue toAbi(const Variant& v)
    {
        TovraValue r{};
        switch (v.type()) {
        case VarType::Empty: r.type = TOVRA_VT_EMPTY; break;
        case VarType::Boolean:
            r.type = TOVRA_VT_BOOLEAN;
            r.u.boolean = v.toBoolean();
            break;
        case VarType::Integer:
            r.type = TOVRA_VT_INTEGER;
            r.u.integer = v.toInteger();
            break;
        case VarType::Long:
            r.type = TOVRA_VT_LONG;
            r.u.long32 = v.toLong();
            break;
        case VarType::Single:
            r.type = TOVRA_VT_SINGLE;
            r.u.single = v.toSingle();
            break;
        case VarType::Double:
            r.type = TOVRA_VT_DOUBLE;
            r.u.dbl = v.toDouble();
            break;
        case VarType::Color:
            r.type = TOVRA_VT_COLOR;
            r.u.color = v.toColor();
            break;
        case VarType::String:
            text = v.toString();
            r.type = TOVRA_VT_STRING;
            r.u.string = text.c_str();
            break;
        case VarType::Font:
        case VarType::Picture:
        case VarType::Object:
            if ((v.type() == VarType::Font && v.toFont()) || (v.type() == VarType::Picture && v.toPicture()))
                throw Error(err::TypeMismatch,
                            std::string(typeName(v.type())) + " objects do not cross the component boundary");
            r.type = TOVRA_VT_NOTHING;
            break;
        }
        return r;
    }

    int32_t call(int32_t memberId, int32_t kind, const TovraValue* argument, TovraValue* result, TovraError* error)
    {
        const bool assigns = kind == TOVRA_INVOKE_PUT || kind == TOVRA_INVOKE_PUTREF;
        try {
            const Variant arg = assigns ? fromAbi(*argument) : Variant{};
            static constexpr InvokeKind kinds[] = {InvokeKind::Get, InvokeKind::Put, InvokeKind::PutRef,
                                                   InvokeKind::Call};
            const Variant r = host::invoke(*control, memberId, kinds[kind - TOVRA_INVOKE_GET], arg);
            if (result) *result = toAbi(r);
            return TOVRA_S_OK;
        } catch (const Error& e) {
            message = e.what();
            if (error) *error = {e.number(), message.c_str()};
            return TOVRA_E_EXCEPTION;
        } catch (const std::invalid_argument&) {
            return TOVRA_E_INVALIDARG;
        } catch (const std::exception& e) {
            message = e.what();
            if (error) *error = {0, message.c_str()};
            return TOVRA_E_FAIL;
        }
    }

    static int32_t invoke(TovraInstance* self, int32_t memberId, int32_t kind, const TovraValue* argument,
                          TovraValue* result, TovraError* error)
    {
        if (result) *result = TovraValue{};
        if (!self || kind < TOVRA_INVOKE_GET || kind > TOVRA_INVOKE_CALL) return TOVRA_E_INVALIDARG;
        if ((kind == TOVRA_INVOKE_PUT || kind == TOVRA_INVOKE_PUTREF) && !argument) return TOVRA_E_INVALIDARG;
        auto* me = static_cast<AbiInstance*>(self);
        if (me->released) return TOVRA_E_INVALIDARG;  // a handler's call after the release
        ++me->calls;
        const int32_t status = me->call(memberId, kind, argument, result, error);
        if (--me->calls > 0 || !me->released) return status;
        // Released during this call, which is the outermost: what the caller
        // reads outlives the instance.
        if (result && result->type == TOVRA_VT_STRING) {
            orphanText = me->text;
            result->u.string = orphanText.c_str();
        }
        if (error && (status == TOVRA_E_EXCEPTION || status == TOVRA_E_FAIL)) {
            orphanMessage = me->message;
            error->message = orphanMessage.c_str();
        }
        delete me;
        return status;
    }

    static int32_t connect(TovraInstance* self, int32_t eventId, TovraEventHandler handler, void* context)
    {
        if (!self || !handler) return TOVRA_E_INVALIDARG;
        auto* me = static_cast<AbiInstance*>(self);
        if (me->released) return TOVRA_E_INVALIDARG;
        UserControl& c = *me->control;
        if (!findEvent(c.classInfo(), eventId)) return TOVRA_E_INVALIDARG;
        try {
            // The handler lives in the control, which the instance owns.
            c.connect(eventId, [me, handler, context, eventId] {
                if (!me->released) handler(context, eventId);
            });
            return TOVRA_S_OK;
        } catch (const std::exception&) {
            return TOVRA_E_FAIL;
        }
    }

    static void release(TovraInstance* self)
    {
        if (!self) return;
        auto* me = static_cast<AbiInstance*>(self);
        if (me->released) return;  // a second release from another handler of the same call
        me->released = true;
        if (me->calls == 0) delete me;
    }

    static constexpr TovraInstanceVtbl vtbl{&invoke, &connect, &release};

    explicit AbiInstance(std::unique_ptr<UserControl> c) : TovraInstance{&vtbl}, control(std::move(c)) {}
};

struct AbiFactory : TovraFactory {
    ClassFactory factory;

    static int32_t createInstance(TovraFactory* self, const char* iid, TovraInstance** instance)
    {
        if (instance) *instance = nullptr;
        if (!self || !instance) return TOVRA_E_INVALIDARG;
        const ClassFactory& f = static_cast<AbiFactory*>(self)->factory;
        if (iid && !equalsIgnoringCase(iid, f.classInfo().iid)) return TOVRA_E_NOINTERFACE;
        try {
            // A new instance as a designer places one: Initialize, InitProperties.
            Runtime& runtime = componentRuntime();
            std::unique_ptr<UserControl> c = f.createInstance(runtime, std::string(f.classInfo().name));
            runtime.initProperties(*c);
            *instance = new AbiInstance(std::move(c));
            return TOVRA_S_OK;
        } catch (const std::exception& e) {
            lastErrorText = e.what();
            return TOVRA_E_FAIL;
        }
    }

    static int32_t lockServer(TovraFactory* self, int32_t lock)
    {
        if (!self) return TOVRA_E_INVALIDARG;
        return static_cast<AbiFactory*>(self)->factory.lockServer(lock != 0) ? TOVRA_S_OK : TOVRA_E_INVALIDARG;
    }

    static void release(TovraFactory* self) { delete static_cast<AbiFactory*>(self); }

    static constexpr TovraFactoryVtbl vtbl{&createInstance, &lockServer, &release};

    explicit AbiFactory(const ClassInfo& cls) : TovraFactory{&vtbl}, factory(cls) {}
};

// Runs one entry point's work, turning a failure into its status.
template <class F> int32_t guarded(int32_t failure, F&& work) noexcept
{
    try {
        lastErrorText.clear();
        return work();
    } catch (const std::exception& e) {
        lastErrorText = e.what();
        return failure;
    }
}

}  // namespace

namespace entry {

int32_t registerServer(const LibraryInfo& lib) noexcept
{
    return guarded(TOVRA_E_REGISTRY, [&] {
        registerLibrary(lib, registryPath(), moduleFileOf(&lib));
        return TOVRA_S_OK;
    });
}

int32_t unregisterServer(const LibraryInfo& lib) noexcept
{
    return guarded(TOVRA_E_REGISTRY, [&] {
        unregisterLibrary(lib, registryPath());
        return TOVRA_S_OK;
    });
}

int32_t getClassObject(const LibraryInfo& lib, const char* clsid, const char* iid, void** factory) noexcept
{
    if (factory) *factory = nullptr;
    if (!clsid || !iid || !factory) {
        lastErrorText = "DllGetClassObject: a null argument";
        return TOVRA_E_INVALIDARG;
    }
    return guarded(TOVRA_E_FAIL, [&] {
        const ClassInfo* cls = findClassById(lib, clsid);
        if (!cls) {
            lastErrorText = std::string(lib.name) + " has no class " + clsid;
            return TOVRA_E_CLASSNOTAVAILABLE;
        }
        if (std::string_view(iid) != TOVRA_IID_CLASSFACTORY) {
            lastErrorText = std::string("a class factory has no interface ") + iid;
            return TOVRA_E_NOINTERFACE;
        }
        *factory = static_cast<TovraFactory*>(new AbiFactory(*cls));
        return TOVRA_S_OK;
    });
}

int32_t canUnloadNow(const LibraryInfo&) noexcept { return host::canUnloadNow() ? TOVRA_S_OK : TOVRA_S_FALSE; }

const std::string& lastError() noexcept { return lastErrorText; }

}  // namespace entry

}  // namespace host
