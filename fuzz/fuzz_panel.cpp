// Input to a shown TovraPanel: a sequence of operations decoded from the bytes
// (pointer presses, moves and releases in and around the panel, keys, Tab,
// focus changes, puts by member id on its children with values of any type,
// waits of the clock), with these checked after every step:
//
//  - Right after a release (a pointer up that leaves no button held) no
//    window holds the capture but, through the hover hand-off, the window
//    under the pointer: a slider or button that the pointer enters with no
//    button held takes the capture to see the pointer leave.
//  - The labelled slider's value lies in [Min, Max] while its range is the
//    default one (no put of Min, Max, Value or Step1 on it or its slider in
//    the sequence). Step1 is among those because a key step checks only the
//    bound on its own side: with a Step1 of the wrong sign a key takes the
//    value out of the range by the slider's rules.
//  - The read-out ValueText of DSPSlider11 is singleToText(Value) + "%",
//    unless a step put the read-out text directly (ValueText, or Caption of
//    the LabelValue label) and no UpdateValue has come since.
//
// At the end, every instance's saved set survives a restore (fuzz_support.h).
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/runtime/Label.h"
#include "host/value/IgnoringCase.h"

namespace {

using host::UserControl;

// Notes the UpdateValue events of the labelled slider.
struct Watcher : host::Observer {
    const UserControl* dsp = nullptr;
    bool updated = false;
    void eventRaised(UserControl& c, const host::EventInfo& e) override
    {
        if (&c == dsp && e.id == TovraCtl::DSPSlider1Ids::UpdateValue) updated = true;
    }
};

// Something dispatch reaches: a child of the panel or an intrinsic label.
struct Target {
    host::Object* object;
    std::string path;
};

void addTargets(UserControl& c, std::vector<Target>& out)
{
    for (const auto& child : c.children()) {
        out.push_back({child.get(), child->path()});
        for (const auto& l : child->labels()) out.push_back({l.get(), child->path() + "." + l->name()});
        addTargets(*child, out);
    }
}

void collect(UserControl& c, std::vector<UserControl*>& out)
{
    out.push_back(&c);
    for (const auto& child : c.children()) collect(*child, out);
}

int coordinate(fuzz::Bytes& in, int extent)
{
    const uint8_t mode = in.u8();
    if (mode < 240) return int(in.u16() % uint32_t(extent + 80)) - 40;  // in and around the panel
    static constexpr int far[] = {INT32_MIN, INT32_MIN + 1, -1000000, 1000000, INT32_MAX - 1, INT32_MAX};
    return far[mode % std::size(far)];
}

int16_t button(fuzz::Bytes& in)
{
    const uint8_t b = in.u8();
    static constexpr int16_t usual[] = {1, 1, 1, 2, 4, 3};
    return b < 240 ? usual[b % std::size(usual)] : int16_t(in.u16());
}

bool named(std::string_view a, std::string_view b) { return host::equalsIgnoringCase(a, b); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Bytes in(data, size);
    host::Runtime rt;
    Watcher watcher;
    const host::Connection watching = rt.observe(watcher);
    const host::ClassInfo* panelClass = TovraCtl::findClass("TovraCtl.TovraPanel");
    const std::unique_ptr<UserControl> panel = rt.create(*panelClass, "p");
    rt.initProperties(*panel);
    rt.showTree(*panel);
    rt.repaint(*panel);
    rt.updateWindows();

    UserControl* dsp = panel->child("DSPSlider11");
    UserControl* labelValue = dsp->child("LabelValue");
    watcher.dsp = dsp;
    std::vector<Target> targets;
    addTargets(*panel, targets);
    std::vector<UserControl*> windows;
    collect(*panel, windows);
    const int width = panel->image().width(), height = panel->image().height();

    int16_t held = 0;           // the buttons held, as the desktop counts them
    int lastX = 0, lastY = 0;   // where the pointer was last
    bool rangeKept = true;      // no put that may move the labelled slider's range or value
    bool readoutStale = false;  // the read-out was written directly since the last UpdateValue

    for (int step = 0; step < 200 && !in.empty(); ++step) {
        watcher.updated = false;
        bool released = false, readoutPut = false;
        std::string what;
        try {
            switch (in.u8() % 10) {
            case 0:
            case 1:
            case 2: {
                static constexpr host::PointerAction actions[] = {host::PointerAction::Down, host::PointerAction::Move,
                                                                  host::PointerAction::Up};
                const uint8_t a = in.u8() % 3;
                const int16_t b = a == 1 ? 0 : button(in);
                const int x = coordinate(in, width), y = coordinate(in, height);
                what = "pointer " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(x) + " " +
                       std::to_string(y);
                if (a == 0) held = int16_t(held | b);
                if (a == 2) {
                    held = int16_t(held & ~b);
                    released = held == 0;
                }
                lastX = x;
                lastY = y;
                rt.desktop().pointer(*panel, actions[a], b, x, y);
                break;
            }
            case 3: {
                static constexpr int16_t keys[] = {43, 45, 43, 45, 9, 13, 20, 32, 27};
                const uint8_t k = in.u8();
                const int16_t code = k < 200 ? keys[k % std::size(keys)] : int16_t(in.u16());
                what = "key " + std::to_string(code);
                rt.desktop().key(code);
                break;
            }
            case 4:
                what = "tab";
                rt.desktop().tab(in.u8() & 1);
                break;
            case 5: {
                const size_t i = in.u8() % (windows.size() + 1);
                UserControl* c = i < windows.size() ? windows[i] : nullptr;
                what = "focus " + (c ? c->path() : std::string("none"));
                rt.setFocus(c);
                break;
            }
            case 6:
            case 7: {
                const Target& t = targets[in.u8() % targets.size()];
                const auto members = t.object->classInfo().members;
                if (members.empty()) break;
                const host::MemberInfo& m = members[in.u8() % members.size()];
                host::InvokeKind kind = host::InvokeKind::Put;
                if (m.kind == host::MemberKind::Method)
                    kind = host::InvokeKind::Call;
                else if (m.kind == host::MemberKind::GetPutRef && in.u8() & 1)
                    kind = host::InvokeKind::PutRef;
                const host::Variant v = fuzz::anyValue(in);
                what = "put " + t.path + "." + std::string(m.name) + " " + form::valueToJson(v).substr(0, 80);
                const bool onDsp = t.object == dsp || t.object == dsp->child("Slider11");
                if (onDsp &&
                    (named(m.name, "Min") || named(m.name, "Max") || named(m.name, "Value") || named(m.name, "Step1")))
                    rangeKept = false;
                readoutPut =
                    (t.object == dsp && named(m.name, "ValueText")) ||
                    ((t.object == labelValue || t.path == labelValue->path() + ".Label2") && named(m.name, "Caption"));
                host::invoke(*t.object, m.id, kind, v);
                break;
            }
            case 8: {
                const int64_t ms = in.u8() < 240 ? in.u16() % 1200 : int64_t(in.u32());
                what = "wait " + std::to_string(ms);
                rt.desktop().advance(ms);
                break;
            }
            default:
                what = "refresh";
                rt.repaint(*panel);
                break;
            }
        } catch (const host::Error&) {
            // A failing step ends that call; the steps before it stay done.
        }
        rt.updateWindows();

        const auto at = [&] { return "step " + std::to_string(step) + " (" + what + "): "; };
        static const bool trace = std::getenv("FUZZ_PANEL_TRACE");  // lists the steps of an input
        if (trace)
            std::fprintf(stderr, "%s capture %s focus %s\n", at().c_str(),
                         rt.desktop().capture() ? rt.desktop().capture()->path().c_str() : "-",
                         rt.desktop().focus() ? rt.desktop().focus()->path().c_str() : "-");
        // After the last release the drag's capture is gone; the hover
        // hand-off may give one to the window under the pointer, none other.
        if (released)
            FUZZ_CHECK(!rt.desktop().capture() || rt.desktop().capture() == rt.desktop().hitTest(*panel, lastX, lastY),
                       at() + rt.desktop().capture()->path() + " holds the capture after a release");

        const float value = host::invoke(*dsp, TovraCtl::DSPSlider1Ids::Value, host::InvokeKind::Get).toSingle();
        if (rangeKept)
            FUZZ_CHECK(value >= 0 && value <= 100,
                       at() + "the labelled slider's value " + host::shortestText(value) + " left its range 0 to 100");

        if (readoutPut)
            readoutStale = true;
        else if (watcher.updated)
            readoutStale = false;
        if (!readoutStale) {
            const std::string shown =
                host::invoke(*dsp, TovraCtl::DSPSlider1Ids::ValueText, host::InvokeKind::Get).toString();
            // The slider reports no change from 0 to -0, which compare equal.
            const bool zero = value == 0 && shown == host::singleToText(-value) + "%";
            FUZZ_CHECK(shown == host::singleToText(value) + "%" || zero, at() + "the read-out shows \"" +
                                                                             shown.substr(0, 80) + "\" for the value " +
                                                                             host::shortestText(value));
        }
    }

    // Every instance, saved as it stands, restores to the same set. A child's
    // defaults come from its owner's font, as its ambient font. The panel
    // itself stores nothing (and a new one is the dearest thing to make).
    static host::Runtime check;
    for (UserControl* c : windows) {
        if (c == panel.get()) continue;
        const host::PropertyBag saved = fuzz::save(rt, *c);
        check.ambient().Font = c->owner() ? c->owner()->Font() : rt.ambient().Font;
        fuzz::checkRoundTrip(check, c->classInfo(), saved);
    }
    return 0;
}
