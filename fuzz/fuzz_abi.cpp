// The binary face of the library (host/com/ComponentAbi.h) driven as a container
// in any language might drive it: random sequences of create, invoke,
// connect and release over a few instance slots, where the handlers of the
// events that calls raise invoke, create, connect and release too, their own
// instance among them, while the control that raised the event is still in
// its call. Nothing may crash or leak, a call on an instance released during
// it is refused, and once every instance and factory is given back the
// library may be unloaded.
#include <array>
#include <deque>
#include <string>

#include "ctl/TovraCtlServer.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr size_t Slots = 6;
// Handlers that call into instances raise more events; past this nesting a
// handler does nothing (a container whose handler puts the value that raised
// it would recurse without end).
constexpr int MaxHandlerDepth = 4;

struct Run;

// What one connected handler does, chosen when it was connected.
struct Action {
    Run* run;
    uint8_t slot;    // the instance the handler belongs to
    uint8_t op;      // see Run::act
    uint8_t target;  // another slot
    uint32_t seed;   // the member, kind and value of an invoke
};

struct Run {
    fuzz::Bytes& in;
    std::array<TovraInstance*, Slots> slots{};
    std::array<const host::ClassInfo*, Slots> classes{};
    std::deque<Action> actions;  // stable addresses: the handlers' contexts
    int depth = 0;

    explicit Run(fuzz::Bytes& bytes) : in(bytes) {}

    void create(size_t slot, uint8_t which)
    {
        if (slots[slot]) return;
        const auto all = TovraCtl::classes();
        const host::ClassInfo& cls = *all[which % all.size()];
        void* out = nullptr;
        FUZZ_CHECK(DllGetClassObject(std::string(cls.clsid).c_str(), TOVRA_IID_CLASSFACTORY, &out) == TOVRA_S_OK,
                   "no factory for " + std::string(cls.name));
        auto* f = static_cast<TovraFactory*>(out);
        TovraInstance* c = nullptr;
        const int32_t status = f->vtbl->createInstance(f, which & 0x80 ? std::string(cls.iid).c_str() : nullptr, &c);
        f->vtbl->release(f);
        FUZZ_CHECK(status == TOVRA_S_OK && c, "createInstance of " + std::string(cls.name) + " failed");
        slots[slot] = c;
        classes[slot] = &cls;
    }

    // A member of the slot's class (now and then any id), a kind, a value.
    void invoke(size_t slot, uint32_t seed)
    {
        TovraInstance* c = slots[slot];
        if (!c) return;
        const host::ClassInfo& cls = *classes[slot];
        const uint8_t pick = uint8_t(seed);
        const int32_t id = pick < 240 && !cls.members.empty() ? cls.members[pick % cls.members.size()].id
                                                              : int32_t(0x68030000u + (pick & 0x0F));
        const int32_t kind = int32_t(1 + (seed >> 8) % 4);
        TovraValue arg{};
        std::string text;
        arg.type = int32_t((seed >> 10) % 10);  // 9: an unknown type
        switch (arg.type) {
        case TOVRA_VT_BOOLEAN: arg.u.boolean = int16_t(in.u16()); break;
        case TOVRA_VT_INTEGER: arg.u.integer = int16_t(in.u16()); break;
        case TOVRA_VT_LONG: arg.u.long32 = int32_t(in.u32()); break;
        case TOVRA_VT_SINGLE: arg.u.single = in.single(); break;
        case TOVRA_VT_DOUBLE: arg.u.dbl = in.number(); break;
        case TOVRA_VT_COLOR: arg.u.color = in.u32(); break;
        case TOVRA_VT_STRING:
            text = fuzz::anyText(in);
            arg.u.string = (seed >> 14) & 1 ? nullptr : text.c_str();
            break;
        default: break;
        }
        TovraValue result{};
        TovraError error{};
        const int32_t status = c->vtbl->invoke(c, id, kind, &arg, (seed >> 15) & 1 ? nullptr : &result, &error);
        FUZZ_CHECK(status == TOVRA_S_OK || status == TOVRA_E_EXCEPTION || status == TOVRA_E_INVALIDARG,
                   "invoke gave status " + std::to_string(status));
        // What the call hands back is readable even when a handler released
        // the instance during it.
        if (status == TOVRA_S_OK && (seed >> 15 & 1) == 0 && result.type == TOVRA_VT_STRING)
            FUZZ_CHECK(result.u.string && std::string(result.u.string).size() < (1u << 20), "a string result");
        if (status == TOVRA_E_EXCEPTION)
            FUZZ_CHECK(error.message && std::string(error.message).size() < (1u << 20), "a message");
    }

    void connect(size_t slot, uint8_t event, Action a)
    {
        TovraInstance* c = slots[slot];
        if (!c) return;
        const host::ClassInfo& cls = *classes[slot];
        const int32_t id = event < 250 && !cls.events.empty() ? cls.events[event % cls.events.size()].id : event;
        actions.push_back(a);
        const int32_t status = c->vtbl->connect(c, id, &handler, &actions.back());
        FUZZ_CHECK(status == (host::findEvent(cls, id) ? TOVRA_S_OK : TOVRA_E_INVALIDARG),
                   "connect of event " + std::to_string(id) + " gave " + std::to_string(status));
    }

    void release(size_t slot)
    {
        TovraInstance* c = slots[slot];
        if (!c) return;
        slots[slot] = nullptr;  // given back: this container never touches it again
        c->vtbl->release(c);
    }

    // A handler's work. Its own instance raised the event, so it is inside a
    // call: a release only marks it, and a call after that is refused.
    void act(Action& a)
    {
        TovraInstance* self = slots[a.slot];
        FUZZ_CHECK(self, "a handler of a released instance was called");
        switch (a.op % 6) {
        case 0: release(a.slot); break;
        case 1: {
            release(a.slot);
            TovraValue r{};
            FUZZ_CHECK(self->vtbl->invoke(self, classes[a.slot]->members.empty() ? 0 : classes[a.slot]->members[0].id,
                                          TOVRA_INVOKE_GET, nullptr, &r, nullptr) == TOVRA_E_INVALIDARG,
                       "a call on an instance released by its handler was not refused");
            break;
        }
        case 2: release(a.target % Slots); break;
        case 3: invoke(a.target % Slots, a.seed); break;
        case 4: create(a.target % Slots, uint8_t(a.seed)); break;
        default:
            connect(a.target % Slots, uint8_t(a.seed),
                    Action{this, uint8_t(a.target % Slots), uint8_t(a.seed >> 8), a.slot, a.seed >> 3});
            break;
        }
    }

    static void handler(void* context, int32_t)
    {
        Action& a = *static_cast<Action*>(context);
        Run& run = *a.run;
        if (run.depth >= MaxHandlerDepth) return;
        ++run.depth;
        run.act(a);
        --run.depth;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Bytes in(data, size);
    {
        Run run(in);
        for (int steps = 0; !in.empty() && steps < 256; ++steps) {
            const uint8_t op = in.u8();
            const size_t slot = (op >> 2) % Slots;
            switch (op & 3) {
            case 0: run.create(slot, in.u8()); break;
            case 1: run.invoke(slot, in.u32()); break;
            case 2: {
                const uint8_t event = in.u8();
                const uint8_t what = in.u8();
                run.connect(slot, event, Action{&run, uint8_t(slot), what, uint8_t(what >> 3), in.u32()});
                break;
            }
            default: run.release(slot); break;
            }
        }
        for (size_t s = 0; s < Slots; ++s) run.release(s);
    }
    FUZZ_CHECK(DllCanUnloadNow() == TOVRA_S_OK, "objects are left after every instance and factory was released");
    return 0;
}
