// Form files: reading, running and writing them, the files that are refused,
// and saves that cannot be made.
#include "form/Form.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/ScriptContainer.h"
#include "app/Subcommands.h"
#include "ctl/TovraCtl.h"
#include "form/PropertyJson.h"
#include "host/value/Error.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;

// The compile definition must name the data folder without a trailing slash, since Examples climbs
// two levels from it: DIR/tests/data gives DIR/tests, then DIR, then DIR/examples. A trailing
// slash would use up one of those steps. This constant must also stay above Examples, because
// constants at namespace scope are initialised in the order they stand in the file.
const fs::path TestData = TOVRA_TESTDATA;
const fs::path Examples = TestData.parent_path().parent_path() / "examples";

// Reads in binary so that comparisons are byte for byte. A file that cannot be opened yields an
// empty string and no error, so a test that compares two reads relies on at least one of the files
// being there.
std::string readBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the bytes
// can be read back as soon as this returns. An existing file is truncated first.
void writeBytes(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// The text a form file saves as once loaded (and, with `shown`, shown).
std::string resaved(const std::string& text, bool shown = false)
{
    // The runtime is declared before the form that refers to it, so it is destroyed after the
    // form. The same order is kept wherever a test builds both.
    host::Runtime runtime;
    form::Form form(runtime, form::parseForm(text, "test.form"), "test.form");
    if (shown) form.show();
    return form::formText(form.save());
}

// Sets a property by its name as a script would: the name is turned into a member id through the
// control's class information, and the id is then invoked as a Put.
void put(host::UserControl& c, std::string_view member, const host::Variant& v)
{
    host::invoke(c, host::idOfName(c.classInfo(), member), host::InvokeKind::Put, v);
}

// ---- Round trips ------------------------------------------------------------------

TEST(Form, EveryExampleSavesAsItIs)
{
    // Counts the forms compared, because a loop that met no .form file would otherwise pass
    // without checking anything.
    int seen = 0;
    for (const auto& entry : fs::directory_iterator(Examples)) {
        if (entry.path().extension() != ".form") continue;
        ++seen;
        SCOPED_TRACE(entry.path().string());
        const std::string text = readBytes(entry.path());
        EXPECT_EQ(resaved(text), text);
        EXPECT_EQ(resaved(text, true), text);  // as `tovra show --save` leaves it untouched
    }
    EXPECT_GE(seen, 2);
}

TEST(Form, ABuiltFormSavesWhatItsControlsWriteAndReadsBackTheSame)
{
    // The description is filled in by code and not parsed from text, so the first text in this
    // test is the one save produces. Places and sizes are in twips, 15 to a pixel.
    form::FormDescription d;
    d.title = "Built";
    d.width = 6000;
    d.height = 3000;
    d.backColor = 0xFFFFFF;
    d.font = host::makeFont("Tahoma", 9.0f);
    // Adds a control with its class looked up by ProgID and no stored properties. What the saved
    // text says of properties therefore comes from the controls themselves, after the puts below.
    auto add = [&](std::string name, std::string_view progId, int left, int top, int w, int h) {
        d.controls.push_back({std::move(name), TovraCtl::findClass(progId), left, top, w, h, {}});
    };
    add("Level", "TovraCtl.Slider1", 120, 120, 3000, 255);
    add("Mute", "TovraCtl.Button1", 3300, 120, 1215, 375);
    add("Name", "TovraCtl.Label1", 120, 600, 2400, 255);
    add("Gain", "TovraCtl.DSPSlider1", 120, 1200, 4695, 735);

    host::Runtime runtime;
    form::Form form(runtime, d, "built.form");
    put(*form.find("Level"), "Gran", host::Variant::Single(10));
    put(*form.find("Level"), "Value", host::Variant::Single(0.3f));
    put(*form.find("Mute"), "ToggleFlag", host::Variant::Boolean(host::vbTrue));
    put(*form.find("Name"), "Caption", host::Variant::String("Grüße \"quoted\""));
    put(*form.find("Gain"), "Min", host::Variant::Single(-60));
    put(*form.find("Gain"), "Value", host::Variant::Single(-6));
    const std::string text = form::formText(form.save());

    // The fragments fix the spelling as well as the values: 0xFFFFFF is written as decimal
    // 16777215, quotes inside a caption are escaped while its umlauts stay as they are, and the
    // font's members are written without a space after the colon, unlike the other fields.
    for (const char* expected :
         {"\"title\": \"Built\"", "\"backcolor\": 16777215", "\"name\":\"Tahoma\"", "\"Value\": 0.3",
          "\"ToggleFlag\": true", "\"Caption\": \"Grüße \\\"quoted\\\"\"", "\"Min\": -60", "\"Value\": -6",
          "\"class\": \"TovraCtl.DSPSlider1\"", "\"clsid\": \"{"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
    // Loading the text and saving it again must change nothing, which also covers fields that the
    // fragments above do not name.
    EXPECT_EQ(resaved(text), text);
}

// ---- The running form ---------------------------------------------------------------

TEST(Form, InstancesAreComposedAndTakeThePointerAtTheirPlaces)
{
    // At 15 twips to a pixel the form is 3300/15 = 220 by 1200/15 = 80 pixels. Both sliders start
    // at x 10 and are 200 by 17 pixels; A covers rows 10 to 26 and B rows 50 to 66. The pointer
    // positions and pixel checks below rest on these numbers.
    const std::string text = R"({"format": "tovra-form", "version": 1, "width": 3300, "height": 1200,
      "backcolor": 255, "controls": [
        {"name": "A", "class": "TovraCtl.Slider1", "left": 150, "top": 150, "width": 3000, "height": 255},
        {"name": "B", "class": "TovraCtl.Slider1", "left": 150, "top": 750, "width": 3000, "height": 255}]})";
    host::Runtime runtime;
    form::Form form(runtime, form::parseForm(text, "two.form"), "two.form");
    form.show();
    host::UserControl& a = *form.find("A");
    host::UserControl& b = *form.find("B");

    const host::Bitmap image = form.compose();
    ASSERT_EQ(image.width(), 220);
    ASSERT_EQ(image.height(), 80);
    EXPECT_EQ(host::fromPixel(image.pixel(5, 5)), 0x0000FFu);  // the bare form
    // B's top left corner is at pixel (10, 50), so its own pixel (x, 8) must appear at (10 + x,
    // 58) in the composed picture. The x values take in its first and last columns, 0 and 199.
    for (int x : {0, 7, 199}) EXPECT_EQ(image.pixel(10 + x, 50 + 8), b.image().pixel(x, 8)) << x;

    // A drag on B, hovered first (its capture carries the drag), past the
    // form's right edge: B moves, A does not. The desktop keeps the buttons.
    auto value = [](host::UserControl& c) {
        return host::invoke(c, TovraCtl::Slider1Ids::Value, host::InvokeKind::Get).toSingle();
    };
    // Position (20, 58) is B's own (10, 8). The last move ends at y 20, a row that belongs to A,
    // so the final values show that the drag stays with the control that was pressed and is not
    // handed to whichever control shares the pointer's row.
    form.pointer(host::PointerAction::Move, 0, 20, 58);
    form.pointer(host::PointerAction::Down, 1, 20, 58);
    form.pointer(host::PointerAction::Move, 0, 120, 58);
    form.pointer(host::PointerAction::Move, 0, 400, 20);
    // Both moves since the press passed 0 for the button, yet button 1 still counts as held. Only
    // the Up that names it clears it.
    EXPECT_EQ(runtime.desktop().buttons(), 1);
    form.pointer(host::PointerAction::Up, 1, 400, 20);
    EXPECT_EQ(runtime.desktop().buttons(), 0);
    // The drag ended at x 400, far beyond B's right edge at 210, and the value stops at 100, the
    // end of its range.
    EXPECT_EQ(value(b), 100.0f);
    EXPECT_EQ(value(a), 0.0f);
}

// Pages: a form opens on its first page; a page button's press shows its
// page, latches it and lets the other go; the controls of the page not shown
// are neither drawn nor under the pointer nor typed into, whatever their
// place; Enter at a page button shows its page too; the fields read back.
TEST(Form, PagesShowTheirControlsAloneAndTheirButtonsLatch)
{
    // A and B have the same place, pixel (10, 50), so only the current page decides which one is
    // drawn and which one gets the pointer. B's BackColor of 65280 (0x00FF00) gives the two
    // different pictures. The buttons have no page field and can be pressed on either page: One
    // covers x 10 to 90 and Two x 100 to 180.
    const std::string text = R"({"format": "tovra-form", "version": 1, "width": 3300, "height": 1200,
      "backcolor": 255, "controls": [
        {"name": "One", "class": "TovraCtl.Button1", "left": 150, "top": 0, "width": 1215, "height": 375,
         "action": "page 1", "properties": {"ToggleFlag": true}},
        {"name": "Two", "class": "TovraCtl.Button1", "left": 1500, "top": 0, "width": 1215, "height": 375,
         "action": "page 2", "properties": {"ToggleFlag": true}},
        {"name": "A", "class": "TovraCtl.Slider1", "left": 150, "top": 750, "width": 3000, "height": 255, "page": 1},
        {"name": "B", "class": "TovraCtl.Slider1", "left": 150, "top": 750, "width": 3000, "height": 255, "page": 2,
         "properties": {"BackColor": 65280}}]})";
    host::Runtime runtime;
    form::Form form(runtime, form::parseForm(text, "pages.form"), "pages.form");
    form.show();
    host::UserControl &a = *form.find("A"), &b = *form.find("B"), &one = *form.find("One"), &two = *form.find("Two");
    const auto value = [](host::UserControl& c) {
        return host::invoke(c, TovraCtl::Slider1Ids::Value, host::InvokeKind::Get).toSingle();
    };
    const auto down = [](host::UserControl& c) {
        return host::invoke(c, TovraCtl::Button1Ids::Down, host::InvokeKind::Get).toBoolean() != 0;
    };
    // Moves the desktop's time on before pressing, so that successive presses at one spot are
    // apart in time. The drag then runs from x 20 to 400, past the right edge of the sliders at
    // 210, which takes whichever slider receives it to 100.
    const auto drag = [&] {
        runtime.desktop().advance(1000);
        form.pointer(host::PointerAction::Move, 0, 20, 58);
        form.pointer(host::PointerAction::Down, 1, 20, 58);
        form.pointer(host::PointerAction::Move, 1, 400, 58);
        form.pointer(host::PointerAction::Up, 1, 400, 58);
    };
    const auto click = [&](int x) {
        runtime.desktop().advance(1000);
        form.pointer(host::PointerAction::Down, 1, x, 10);
        form.pointer(host::PointerAction::Up, 1, x, 10);
    };
    // Compares one pixel, (100, 8) in the control, with the form's pixel at the place A and B
    // share, (110, 58). It is meaningful for those two controls alone.
    const auto shows = [&](host::UserControl& c) {
        return form.compose().pixel(10 + 100, 50 + 8) == c.image().pixel(100, 8);
    };

    EXPECT_EQ(form.pages(), (std::vector<int>{1, 2}));
    EXPECT_EQ(form.page(), 1);
    EXPECT_TRUE(down(one));
    EXPECT_FALSE(down(two));
    EXPECT_TRUE(shows(a));
    drag();
    EXPECT_EQ(value(a), 100.0f);
    EXPECT_EQ(value(b), 0.0f);

    click(110);  // Two
    EXPECT_EQ(form.page(), 2);
    EXPECT_FALSE(down(one));
    EXPECT_TRUE(down(two));
    EXPECT_TRUE(shows(b));
    drag();
    EXPECT_EQ(value(b), 100.0f);
    // A was left at 100 by the first drag, so a '-' that reached it would show as a lower value.
    runtime.setFocus(&a);
    runtime.desktop().key('-');  // the focus on a page not shown takes no key
    EXPECT_EQ(value(a), 100.0f);
    // Both buttons have ToggleFlag set, and a second press on a toggle would normally let it go. A
    // page button has to stay down for as long as its page is shown.
    click(110);  // Two again: it stays latched
    EXPECT_EQ(form.page(), 2);
    EXPECT_TRUE(down(two));

    runtime.setFocus(&one);
    runtime.desktop().key(13);
    EXPECT_EQ(form.page(), 1);
    EXPECT_TRUE(down(one));
    EXPECT_FALSE(down(two));
    EXPECT_TRUE(shows(a));
    // No control or action names page 3, so showPage reports false and the current page stays as
    // it was.
    EXPECT_FALSE(form.showPage(3));
    EXPECT_EQ(form.page(), 1);

    // Saved, the fields are as they were read; a form without pages writes none.
    const std::string saved = form::formText(form.save());
    for (const char* field : {"\"action\": \"page 1\"", "\"action\": \"page 2\"", "\"page\": 1", "\"page\": 2"})
        EXPECT_NE(saved.find(field), std::string::npos) << field << " in\n" << saved;
    EXPECT_EQ(resaved(saved), saved);
    // The closing quote belongs to the search: it finds the field "page" but not an action such as
    // "page 1".
    EXPECT_EQ(resaved(readBytes(Examples / "panel.form")).find("\"page\""), std::string::npos);
}

// ---- tovra show with no display ---------------------------------------------------------

struct Outcome {
    // What one run of the program gave: its exit status and the full text of its two output
    // streams.
    int status;
    std::string out, err;
};

// Runs the program inside the test process, with empty input and captured output. The display
// variables are removed so that show takes its path without a display even on a desktop machine.
// They are removed for the whole process and not put back, so later tests run without them too.
Outcome tovra(const std::vector<std::string>& args)
{
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    std::istringstream in;
    std::ostringstream out, err;
    const int status = app::runProgram(args, in, out, err);
    return {status, out.str(), err.str()};
}

TEST(Form, WithNoDisplayShowDrawsTheFormAsRenderDoes)
{
    const testing_support::TempDir temp;
    const fs::path& dir = temp.path();
    // The form goes into a folder of its own so that a picture written beside it can be told from
    // one written to the current directory.
    fs::create_directory(dir / "forms");
    const fs::path form = dir / "forms" / "screen.form";
    fs::copy_file(Examples / "panel.form", form);
    const std::string noDisplay = "no display (DISPLAY is not set): wrote ";

    // The picture goes to the current directory, never beside the form.
    const fs::path cwd = fs::current_path();
    // The output name is relative, so the current directory has to change for this one call. It
    // belongs to the whole process and is put back at once, before the checks and before later
    // tests that may use relative paths.
    fs::current_path(dir);
    const Outcome here = tovra({"show", form.string(), "--save"});
    fs::current_path(cwd);
    EXPECT_EQ(here.status, 0);
    // The escape takes exactly four hexadecimal digits, so the 316 after it is read as text and
    // not as part of the character.
    EXPECT_EQ(here.out, noDisplay + "screen.png (489\u00D7316 pixels)\n");
    EXPECT_FALSE(fs::exists(dir / "forms" / "screen.png"));
    // A class named by its ProgID has no form file to write to, so --save is reported as ignored
    // and the run still succeeds.
    const Outcome byClass = tovra({"show", "TovraCtl.TovraPanel", "--save", "-o", (dir / "class.png").string()});
    EXPECT_EQ(byClass.status, 0);
    EXPECT_NE(byClass.err.find("--save is ignored"), std::string::npos) << byClass.err;
    EXPECT_EQ(tovra({"render", form.string(), "-o", (dir / "render.png").string()}).status, 0);

    EXPECT_EQ(readBytes(form), readBytes(Examples / "panel.form"));  // nothing was shown, nothing saved
    const host::PictureRef rendered = host::loadPicture((dir / "render.png").string());
    EXPECT_EQ(rendered->width(), 489);
    // Decoded pixels are compared, not file bytes. Showing the form, showing the class and
    // rendering the form must all give the same picture.
    for (const char* shown : {"screen.png", "class.png"})
        EXPECT_EQ(host::loadPicture((dir / shown).string())->pixels(), rendered->pixels()) << shown;
}

// ---- Files that are refused ----------------------------------------------------------

struct Broken {
    const char* file;
    std::vector<const char*> says;  // each in the one message, after the file's name
};
// GoogleTest finds this by argument lookup and prints the file's name for a parameter. Without it
// the struct would be printed as raw bytes.
void PrintTo(const Broken& b, std::ostream* os) { *os << b.file; }

// Each file is in the broken folder of the test data, and each fragment must occur in its message.
// Where a limit is given, the file lies just outside it: 245761 twips against 245760, or 7 twips
// against 8. At 15 twips to a pixel, 7 rounds to no pixel and 8 rounds to one.
const Broken brokenFiles[] = {
    {"not-json.form", {"line 2, column 24", "not valid JSON"}},
    {"empty.form", {"line 1, column 1", "not valid JSON"}},
    {"not-object.form", {"must be a JSON object"}},
    {"too-deep.form", {"line 2, column 78", "nested deeper than 64 levels"}},
    {"wrong-format.form", {"\"format\" must be \"tovra-form\"", "\"tovra-frm\""}},
    {"wrong-version.form", {"\"version\" 2 is not supported"}},
    {"unknown-field.form", {"unknown field \"widht\""}},
    {"no-controls.form", {"\"controls\" is missing"}},
    {"bad-font.form", {"\"font\"", "\"size\" must be a number"}},
    {"zero-width.form", {"\"width\" must be a whole number of twips from 1 to 245760, not 0"}},
    {"less-than-a-pixel.form", {"\"width\" 7 twips is less than a pixel: a form is at least 8 twips (one pixel)"}},
    {"bad-name.form", {"controls[0]", "\"name\" must be", "\"Panel 1\""}},
    {"unknown-class.form", {"controls[0] (\"Knob1\")", "no class \"TovraCtl.Knob1\""}},
    {"class-clsid-differ.form", {"controls[0] (\"Slider1\")", "TovraCtl.Slider1", "TovraCtl.Button1"}},
    {"negative-size.form", {"controls[0] (\"Slider1\")", "\"width\"", "not -15"}},
    {"place-too-far.form", {"controls[0] (\"Slider1\")", "\"left\"", "245760, not 245761"}},
    {"duplicate-name.form", {"controls[1] (\"size\")", "taken by controls[0]"}},
    {"duplicate-key.form", {"controls[0].properties", "the key \"Value\" appears twice"}},
    {"not-a-value.form", {"controls[0] (\"Label1\")", "key \"Caption\"", "an array is not a property value"}},
    {"wrong-type.form", {"controls[1] (\"Size\")", "error 13", "\"Value\" (String) cannot be read as Single"}},
};

class BrokenForm : public ::testing::TestWithParam<Broken> {};

TEST_P(BrokenForm, IsRefusedWithOneMessageAndLeftAsItWas)
{
    const Broken& b = GetParam();
    const testing_support::TempDir temp;
    const fs::path& dir = temp.path();
    const fs::path file = dir / b.file;
    // The copy is the only entry in a fresh folder, which lets the count at the end of the test
    // reveal a picture, a temporary file or a second form.
    fs::copy_file(TestData / "broken" / b.file, file);
    const std::string before = readBytes(file);

    std::string message;
    // Reading and building are both inside the try, because some files parse well and are refused
    // only when a control takes its properties. An exception of another type is not caught here
    // and fails the test.
    try {
        host::Runtime runtime;
        form::Form form(runtime, form::readFormFile(file.string()), file.string());
        ADD_FAILURE() << "loaded";
    } catch (const form::FormError& e) {
        message = e.what();
    }
    EXPECT_TRUE(message.starts_with(file.string() + ": ")) << message;
    for (const char* part : b.says) EXPECT_NE(message.find(part), std::string::npos) << part << " in " << message;

    // `tovra show --save` refuses it the same way: no window, no picture, no save.
    const Outcome show = tovra({"show", file.string(), "--save"});
    EXPECT_EQ(show.status, 1);
    EXPECT_EQ(show.out, "");
    // The whole error stream is compared, so the message must appear once, with the command's
    // prefix and one line end, and nothing else.
    EXPECT_EQ(show.err, "tovra show: " + message + "\n");
    EXPECT_EQ(readBytes(file), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(Files, BrokenForm, ::testing::ValuesIn(brokenFiles),
                         [](const ::testing::TestParamInfo<Broken>& param) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so the extension and the dashes go: not-json.form becomes
                             // notjson. Names must stay unique, so two files may not differ in
                             // their dashes alone.
                             std::string name = fs::path(param.param.file).stem().string();
                             std::erase(name, '-');
                             return name;
                         });

TEST(Form, FilesBeyondTheLimitsAreRefused)
{
    const testing_support::TempDir temp;
    const fs::path& dir = temp.path();
    const fs::path big = dir / "big.form";
    writeBytes(big, "{}");
    // The file has to exist before it can be resized, hence the write above. One byte over the
    // limit is the smallest size that must be refused.
    fs::resize_file(big, form::MaxFormFileBytes + 1);  // sparse: nothing is written
    const fs::path many = dir / "many.form";
    std::string text = R"({"format": "tovra-form", "version": 1, "width": 15, "height": 15, "controls": [)";
    // The condition is <=, which gives one control more than allowed. The empty objects are not
    // valid controls themselves, so the expected message also requires the count to be checked
    // before any control is read.
    for (size_t i = 0; i <= form::MaxFormControls; ++i) text += i ? ",{}" : "{}";
    writeBytes(many, text + "]}");

    for (const auto& [file, says] : {std::pair{big, "limited to 64 MiB"}, std::pair{many, "at most 100000"}}) {
        try {
            form::readFormFile(file.string());
            ADD_FAILURE() << file << " read";
        } catch (const form::FormError& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(file.string() + ": ")) << e.what();
            EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
        }
    }
}

// ---- Saves that fail ---------------------------------------------------------------------

TEST(Form, AFailedSaveSaysWhyAndLeavesTheOldFile)
{
    const testing_support::TempDir temp;
    const fs::path& dir = temp.path();
    const fs::path old = dir / "old.form";
    writeBytes(old, "old contents\n");
    const fs::path readOnly = dir / "read-only";
    fs::create_directories(readOnly);
    // The file is written before the folder loses its write permission. Search permission is kept,
    // as the file could not be opened for the comparison without it.
    writeBytes(readOnly / "kept.form", "kept\n");
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
    const fs::path aDirectory = dir / "a-directory.form";
    fs::create_directories(aDirectory / "inside");

    struct Case {
        fs::path target;
        const char* why;
        fs::path kept;  // a file that must stay as it was
    };
    // The targets fail for different reasons: a missing folder, a file used as a folder, a folder
    // where the file should go, and a file system that takes no new files.
    std::vector<Case> cases = {
        {dir / "missing" / "x.form", "No such file or directory", old},
        {old / "x.form", "Not a directory", old},
        {aDirectory, "Is a directory", aDirectory / "inside"},
        {"/proc/version", "", "/proc/version"},  // a file system nobody writes to, not even root
    };
    if (::geteuid() != 0)  // root writes into read-only folders
        cases.push_back({readOnly / "kept.form", "Permission denied", readOnly / "kept.form"});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.string());
        // For the folder target the thing to keep is a directory with no bytes to compare, so the
        // test checks only that it is still there.
        const bool keptIsFile = fs::is_regular_file(c.kept);
        const std::string before = keptIsFile ? readBytes(c.kept) : "";
        try {
            form::writeFileAtomically(c.target.string(), "new contents\n");
            ADD_FAILURE() << "saved";
        } catch (const form::FormError& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with("cannot save \"" + c.target.string() + "\": ")) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
        }
        if (keptIsFile)
            EXPECT_EQ(readBytes(c.kept), before);
        else
            EXPECT_TRUE(fs::is_directory(c.kept));
    }
    // No temporary file is left behind.
    for (const fs::path& d : {dir, aDirectory})
        for (const auto& entry : fs::directory_iterator(d))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
    // Entries in a folder without write permission cannot be deleted by an ordinary user, so the
    // permission has to be back before temp goes out of scope and clears the folder.
    fs::permissions(readOnly, fs::perms::owner_all);
}

TEST(Form, ASaveReplacesTheFileWhole)
{
    const testing_support::TempDir temp;
    const fs::path file = temp.path() / "f.form";
    // The old text is longer than the new one, so a save that wrote over it in place would leave
    // its tail behind the new line.
    writeBytes(file, "a much longer old text than the new one\n");
    form::writeFileAtomically(file.string(), "new\n");
    EXPECT_EQ(readBytes(file), "new\n");
}

// ---- The script container's forms ------------------------------------------------------------

TEST(Form, TheScriptContainerOpensAndSavesForms)
{
    const testing_support::TempDir temp;
    const fs::path& dir = temp.path();
    const fs::path saved = dir / "saved.form";
    const std::string script = "open r " + (Examples / "reverb.form").string() +
                               "\n"
                               "get r.Size.Caption\n"
                               "put r.Size.Value 64\n"
                               "get r.Size.Slider11.Value\n"
                               "saveform r " +
                               saved.string() +
                               "\n"
                               "open p " +
                               (TestData / "broken" / "wrong-type.form").string() +
                               "\n"
                               "get p.Size.Value\n"
                               "new r TovraCtl.Slider1\n";
    app::ScriptContainer container;
    std::istringstream in(script);
    std::ostringstream out;
    container.run(in, out);
    std::vector<std::string> results;
    std::istringstream lines(out.str());
    // Keeps only the lines that answer a command and drops everything else the container prints,
    // so the list below has one entry for each script line.
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("value") || line.starts_with("error") || line == "ok") results.push_back(line);
    const std::string broken = (TestData / "broken" / "wrong-type.form").string();
    EXPECT_EQ(results, (std::vector<std::string>{
                           "ok",
                           "value String \"Size\"",
                           "ok",
                           "value Single 64",
                           "ok",
                           "error 5 Invalid procedure call or argument: " + broken +
                               ": controls[1] (\"Size\"): TovraCtl.DSPSlider1 refuses its properties: error 13 Type "
                               "mismatch: the stored \"Value\" (String) cannot be read as Single",
                           "error 5 line 7: no instance named \"p\"",
                           "error 5 line 8: a form named \"r\" is open already",
                       }));

    // The saved file is opened in a runtime of its own, so the 64 read here can come only from the
    // file and not from the container's form, which is still open.
    host::Runtime runtime;
    form::Form form(runtime, form::readFormFile(saved.string()), saved.string());
    EXPECT_EQ(host::invoke(*form.find("Size"), TovraCtl::DSPSlider1Ids::Value, host::InvokeKind::Get).toSingle(),
              64.0f);
}

}  // namespace
