// A form the program saved opens again: a control whose own restore code
// fails on a value of the right type keeps what it restored before, the form
// opens, and a warning names the file, the control, the key and the error.
// Values of the wrong type are still refused whole.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "app/ScriptContainer.h"
#include "app/Subcommands.h"
#include "ctl/TovraCtl.h"
#include "form/Form.h"
#include "form/PropertyJson.h"
#include "host/gfx/Font.h"
#include "host/gfx/Picture.h"
#include "host/runtime/Runtime.h"
#include "host/value/Error.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using host::Variant;

// A form of one DSPSlider1 named "Size" after a button, with these properties.
std::string sliderForm(const std::string& properties)
{
    return R"({"format":"tovra-form","version":1,"width":6000,"height":1000,"controls":[)"
           R"({"name":"B","class":"TovraCtl.Button1","left":0,"top":600,"width":1000,"height":300,)"
           R"("properties":{"Caption":"x"}},)"
           R"({"name":"Size","class":"TovraCtl.DSPSlider1","left":0,"top":0,"width":5000,"height":600,)"
           R"("properties":)" +
           properties + "}]}";
}

float getSingle(host::UserControl& c, std::string_view member)
{
    return host::invoke(c, host::idOfName(c.classInfo(), member), host::InvokeKind::Get).toSingle();
}

struct Failing {
    const char* properties;
    const char* warning;  // after "FILE: "
    float min, max;       // what was restored before the failure
};
void PrintTo(const Failing& f, std::ostream* os) { *os << f.properties; }

const Failing failing[] = {
    // The snapping put of Value divides by a Gran of 0.
    {R"({"Min":-10,"Max":50,"Value":3.3,"Gran":0})", R"(controls[1] ("Size"): key "Gran": error 6 Overflow)", -10, 50},
    // A Value its own put cannot snap: read before Gran, applied after it.
    {R"({"Max":3.3e38,"Value":3e38,"Gran":0.5})", R"(controls[1] ("Size"): key "Value": error 6 Overflow)", 0, 3.3e38f},
};

class RestoreFailure : public ::testing::TestWithParam<Failing> {};

TEST_P(RestoreFailure, OpensWithAWarningAndKeepsWhatWasRestored)
{
    const Failing& f = GetParam();
    host::Runtime runtime;
    const form::Form form(runtime, form::parseForm(sliderForm(f.properties), "s.form"), "s.form");
    ASSERT_EQ(form.instances().size(), 2u);
    ASSERT_EQ(form.warnings().size(), 1u);
    EXPECT_EQ(form.warnings()[0], std::string("s.form: ") + f.warning);
    host::UserControl& slider = *form.find("Size");
    EXPECT_EQ(getSingle(slider, "Min"), f.min);
    EXPECT_EQ(getSingle(slider, "Max"), f.max);
    // It saves and opens again.
    host::Runtime again;
    EXPECT_NO_THROW(form::Form(again, form::parseForm(form::formText(form.save()), "t.form"), "t.form"));
}

INSTANTIATE_TEST_SUITE_P(Forms, RestoreFailure, ::testing::ValuesIn(failing));

TEST(RestoreFailure, WrongTypesAndUnknownClassesAreStillRefusedWhole)
{
    for (const char* properties : {R"({"Value":"three"})", R"({"Gran":true,"Caption":{"type":"font","name":"x"}})"}) {
        host::Runtime runtime;
        try {
            form::Form form(runtime, form::parseForm(sliderForm(properties), "s.form"), "s.form");
            ADD_FAILURE() << properties << " opened";
        } catch (const form::FormError& e) {
            EXPECT_NE(std::string(e.what()).find("error 13"), std::string::npos) << e.what();
        }
        EXPECT_EQ(runtime.surfacePixels(), 0u) << "nothing is kept";
    }
}

TEST(RestoreFailure, ScriptsTraceTheWarningAndShowAndRenderPrintIt)
{
    const testing_support::TempDir temp;
    const fs::path& dir = temp.path();
    const std::string file = (dir / "s.form").string();
    std::ofstream(file) << sliderForm(R"({"Value":3.3,"Gran":0})");
    const std::string warning = "warning " + file + R"(: controls[1] ("Size"): key "Gran": error 6 Overflow)";

    app::ScriptContainer container;
    std::istringstream in("open f " + file + "\nget f.Size.Gran\n");
    std::ostringstream out;
    EXPECT_EQ(container.run(in, out), 0);
    EXPECT_NE(out.str().find(warning + "\nok\nvalue Single 0\n"), std::string::npos) << out.str();

    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    for (const std::string command : {"render", "show"}) {
        std::vector<std::string> args = {command, file, "-o", (dir / (command + ".png")).string()};
        std::istringstream none;
        std::ostringstream o, e;
        EXPECT_EQ(app::runProgram(args, none, o, e), 0) << e.str();
        EXPECT_EQ(e.str(), "tovra " + command + ": " + warning + "\n");
    }
}

// ---- Whatever a user sets, the saved form opens again ----------------------------

template <class T> T pickOf(std::mt19937& rng, std::initializer_list<T> options)
{
    return options.begin()[std::uniform_int_distribution<size_t>(0, options.size() - 1)(rng)];
}

// A random value of a member's type, from the ordinary to the extreme.
Variant randomValue(host::VarType type, std::mt19937& rng)
{
    auto any = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
    switch (type) {
    case host::VarType::Boolean: return Variant::Boolean(int16_t(pickOf<int64_t>(rng, {0, -1, 1, 5})));
    case host::VarType::Integer:
        return Variant::Integer(int16_t(pickOf<int64_t>(rng, {0, 1, -1, 32767, -32768, any(-40, 40)})));
    case host::VarType::Long:
        return Variant::Long(int32_t(pickOf<int64_t>(rng, {0, 1, -1, INT32_MAX, INT32_MIN, any(-1000, 1000)})));
    case host::VarType::Single:
        return Variant::Single(pickOf<float>(rng, {0.0f, -0.0f, 1.0f, 0.5f, -3.25f, 100.0f, 1e-30f, 3e38f, -3e38f, 1e7f,
                                                   float(any(-200, 200)) / 8, 0.1f}));
    case host::VarType::Color:
        return Variant::Color(uint32_t(
            pickOf<int64_t>(rng, {0, 0xFFFFFF, 0x80000000 + any(0, 30), any(0, 0xFFFFFF), 0xFFFFFFFF, 0x1000000})));
    case host::VarType::String:
        return Variant::String(pickOf<std::string>(rng, {"", "a", "Gain \u00B5", "x\ny", std::string(300, 'w')}));
    case host::VarType::Font:
        return Variant::Font(host::makeFont(pickOf<std::string>(rng, {"Tahoma", "MS Sans Serif", "DejaVu Sans"}),
                                            float(any(1, 40)), any(0, 1) == 1));
    case host::VarType::Picture: {
        if (any(0, 1)) return Variant::Picture(nullptr);
        const std::vector<uint32_t> px(6, 0xFF336699u);
        return Variant::Picture(host::decodePicture(host::encodePng(px.data(), 3, 2), "p.png"));
    }
    default: return Variant();
    }
}

// A saved form without the keys that the classes' own restore rules do not
// keep: the re-sync that ends a Button1's restore paints it disabled once,
// which clears Hover, and Down in push mode (ToggleFlag False); a DSPSlider1's
// Value reaches its slider through the snapping put, on the grid of the Gran
// restored after it (fuzz/fuzz_support.h models both exactly).
std::string withoutRestoreRules(const std::string& text)
{
    form::FormDescription d = form::parseForm(text, "saved.form");
    for (form::FormControl& c : d.controls) {
        if (c.cls->name == "DSPSlider1") c.properties = c.properties.without("Value");
        if (c.cls->name != "Button1") continue;
        const bool pushMode = !c.properties.ReadProperty("ToggleFlag", Variant::Boolean(false)).Boolean();
        c.properties = c.properties.without("Hover");
        if (pushMode) c.properties = c.properties.without("Down");
    }
    return form::formText(d);
}

TEST(RestoreProperty, RandomPutsOnEveryClassSaveAFormThatOpensAgain)
{
    std::string text = R"({"format":"tovra-form","version":1,"width":9000,"height":9000,"controls":[)";
    int n = 0;
    for (const host::ClassInfo* cls : TovraCtl::classes())
        if (cls->create) {
            text += std::string(n ? "," : "") + R"({"name":"C)" + std::to_string(n) + R"(","class":")" +
                    std::string(cls->progId) + R"(","left":0,"top":0,"width":3000,"height":600})";
            ++n;
        }
    text += "]}";
    ASSERT_EQ(n, 7);

    int openedClean = 0;
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        std::mt19937 rng(seed);
        host::Runtime runtime;
        form::Form form(runtime, form::parseForm(text, "new.form"), "new.form");
        if (seed % 2) form.show();  // as `tovra show --save` saves it, and as a script does
        std::string trail;          // what was put, to tell a failure
        for (int step = 0; step < 40; ++step) {
            const form::Form::Instance& inst = form.instances()[rng() % form.instances().size()];
            const auto members = inst.control->classInfo().members;
            if (members.empty()) continue;
            const host::MemberInfo& m = members[rng() % members.size()];
            if (m.kind != host::MemberKind::GetPut && m.kind != host::MemberKind::GetPutRef) continue;
            const Variant v = randomValue(m.type, rng);
            const host::InvokeKind kind = m.type == host::VarType::Font || m.type == host::VarType::Picture
                                              ? host::InvokeKind::PutRef
                                              : host::InvokeKind::Put;
            trail += inst.name + "." + std::string(m.name) + " = " + form::valueToJson(v).substr(0, 40) + "; ";
            try {
                host::invoke(*inst.control, host::idOfName(inst.control->classInfo(), m.name), kind, v);
            } catch (const host::Error&) {
                // refused puts leave what they leave
            }
        }
        const std::string saved = form::formText(form.save());
        try {
            host::Runtime again;
            const form::Form reopened(again, form::parseForm(saved, "saved.form"), "saved.form");
            if (!reopened.warnings().empty()) continue;
            ++openedClean;
            EXPECT_EQ(withoutRestoreRules(form::formText(reopened.save())), withoutRestoreRules(saved))
                << "seed " << seed << ": " << trail;
        } catch (const form::FormError& e) {
            ADD_FAILURE() << "seed " << seed << ": " << e.what() << "\nafter " << trail;
        }
    }
    EXPECT_GT(openedClean, 0);
}

}  // namespace
