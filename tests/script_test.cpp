// Whole scripts through the script container, compared line for line with
// what the container must print, and the `tovra` program itself.
#include "app/ScriptContainer.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/Subcommands.h"
#include "host/gfx/Picture.h"
#include "support.h"

namespace {

// output holds the notifications as well as the reply lines, in the order they were printed.
// status is what run returned: 0 when each line could be read, 1 once a line was malformed.
struct Result {
    std::string output;
    int status;
};

// Each call builds its own container, so instance names and property values do not carry over from
// one call to the next. Errors arrive as text in the output, which lets a test compare them in
// sequence with the notifications around them.
Result runScript(const std::string& script)
{
    app::ScriptContainer container;
    std::istringstream in(script);
    std::ostringstream out;
    const int status = container.run(in, out);
    return {out.str(), status};
}

// What `new s TovraCtl.Slider1` prints. It fits only an instance named s that was made with `new`:
// `load` prints a changed line for Picture instead, so tests that load must not prepend this.
const std::string created = "changed s Enabled\npaint s\nchanged s Enabled\npaint s\nok\n";

// The put of 2.5 is stored as 2, because the default grid of 1 rounds ties to even, and getid with
// 0x68030002 reads that same Value back. The two saves show that only what differs from the stored
// defaults is written: BackColor at first (15658734 is 0xEEEEEE), then Value too. Focused and
// Hover refuse their puts with different errors, and the script goes on after both.
TEST(Script, NewSliderPropertiesAndSave)
{
    const Result r = runScript(R"(new s TovraCtl.Slider1
get s.Value
save s
put s.Value 2.5
put s.Focused True
put s.Hover True
getid s 0x68030002
get s.BackColor
get s.ForeColor
save s
)");
    EXPECT_EQ(r.output, created + R"(value Single 0
saved {"BackColor":15658734}
changed s Value
paint s
event s UpdateValue
ok
error 382 Set not supported at runtime
error 438 Object doesn't support this property or method: Slider1.Hover cannot be assigned
value Single 2
value Color 0xEEEEEE
value Color 0x80000012
saved {"BackColor":15658734,"Value":2}
)");
    EXPECT_EQ(r.status, 0);  // call errors do not make a script malformed
}

// The press at 100 shows nothing. The move to 132 travels 32 pixels on a track of 365 - 42 = 323,
// so Value becomes 32 * 100 / 323 = 9.9, which snaps to 10. Key 43 is '+' and adds Step1, giving
// 11 while the button is still held. The release repaints without reporting a change, and only the
// later move with no button held turns Hover on and captures the mouse.
TEST(Script, DragKeyAndHover)
{
    const Result r = runScript(R"(new s TovraCtl.Slider1
mouse s down 1 0 100 5
mouse s move 1 0 132 5
get s.Value
key s 43
get s.Value
mouse s up 1 0 132 5
mouse s move 0 0 10 5
get s.Hover
)");
    EXPECT_EQ(r.output, created + R"(ok
paint s
event s Change
event s UpdateValue
ok
value Single 10
paint s
event s Change
event s UpdateValue
ok
value Single 11
release s
paint s
ok
paint s
capture s
ok
value Boolean True
)");
    EXPECT_EQ(r.status, 0);
}

// A final newline adds no empty element, so back() is the last line printed. Empty text gives an
// empty vector, which is why callers check the size before they index from the end.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(Script, ADisabledSurfaceHearsNoSurfaceInput)
{
    // key, click, dblclick and mouse reach no disabled surface, nor one inside
    // a disabled container: the line prints just ok and nothing changes.
    // AccessKeyPress still arrives.
    struct Case {
        // setup runs first and its output is dropped; output is what input alone must print, one
        // ok or value line for each command after any notifications.
        const char *setup, *input, *output;
    };
    const Case cases[] = {
        {"new k TovraCtl.Slider1\nput k.Enabled False\n", "key k 43\nget k.Value\n", "ok\nvalue Single 0\n"},
        {"new k TovraCtl.Slider1\nput k.Enabled False\n",
         "mouse k move 0 0 100 5\nmouse k down 1 0 100 5\nmouse k move 1 0 2000 5\nmouse k up 1 0 2000 5\nget "
         "k.Value\n",
         "ok\nok\nok\nok\nvalue Single 0\n"},
        {"new l TovraCtl.Label1\nput l.Enabled False\n", "click l\ndblclick l\n", "ok\nok\n"},
        {"new b TovraCtl.Button1\nput b.Enabled False\n", "accesskey b 65\n", "event b Click\nok\n"},
        // Enabled, the same lines arrive.
        {"new k TovraCtl.Slider1\n", "key k 43\n", "paint k\nevent k Change\nevent k UpdateValue\nok\n"},
        {"new l TovraCtl.Label1\n", "click l\ndblclick l\n", "event l Click\nok\nevent l DblClick\nok\n"},
    };
    for (const Case& c : cases) {
        // A fresh session for each case, because the cases use the names k and l again and a name
        // can be taken only once.
        testing_support::Session s;
        s.run(c.setup);
        EXPECT_EQ(s.run(c.input), c.output) << c.setup << c.input;
    }
    // Inside a disabled container (the panel's frame publishes no Enabled,
    // so it is disabled as a host would), the slider is still Enabled itself.
    testing_support::Session s;
    s.run("new p TovraCtl.TovraPanel\n");
    // Disabled directly on the control found by its path, not by a script line, so the slider
    // inside keeps its own Enabled of True, as the first get shows.
    s.sc.find("p.Group11")->SetEnabled(host::vbFalse);
    // Key 45 is '-' and the drag runs to the left, and either would lower a value of 100 in a
    // normal range. The unchanged 100 therefore shows that neither arrived, although each line
    // still answers ok.
    EXPECT_EQ(s.run("key p.Slider11 45\nmouse p.Slider11 down 1 0 4000 5\nmouse p.Slider11 move 1 0 0 5\n"
                    "get p.Slider11.Enabled\nget p.Slider11.Value\n"),
              "ok\nok\nok\nvalue Boolean True\nvalue Single 100\n");
}

TEST(Script, NumbersInTheShortestDigitsOfTheSinglesText)
{
    // value lines and saved Singles: the shortest digits that read back, an
    // exponent only below 1E-04 or from 1E+07 up.
    struct Case {
        const char *put, *text;
    };
    // The rows sit on both sides of the limits: 2000000 stays plain while 12345678 takes an
    // exponent, and 0.0001 stays plain while 0.00001 becomes 1E-05.
    const Case cases[] = {
        {"2000000", "2000000"}, {"0.3", "0.3"},       {"1e10", "1E+10"}, {"12345678", "1.2345678E+07"},
        {"0.0001", "0.0001"},   {"0.00001", "1E-05"}, {"-2.5", "-2.5"},  {"1e30", "1E+30"},
        {"123.456", "123.456"}};
    for (const Case& c : cases) {
        // Max is used because it is stored as given. Value would be snapped to its grid: 0.3 would
        // become 0, and 1e10 would fail with Overflow.
        const Result r = runScript(std::string("new s TovraCtl.Slider1\nput s.Max ") + c.put + "\nget s.Max\nsave s\n");
        const std::vector<std::string> out = lines(r.output);
        ASSERT_GE(out.size(), 2u);
        // The last two lines are the replies to get and save; the ones before them come from the
        // creation and the put.
        EXPECT_EQ(out[out.size() - 2], std::string("value Single ") + c.text) << c.put;
        EXPECT_EQ(out.back(), std::string("saved {\"BackColor\":15658734,\"Max\":") + c.text + "}") << c.put;
        // What was saved reads back to the same value.
        const Result again = runScript(std::string("load t TovraCtl.Slider1 {\"Max\":") + c.text + "}\nget t.Max\n");
        // The text that was saved goes back in as JSON, so the exponent form must be readable
        // there too, and it must print as the same digits again.
        EXPECT_EQ(lines(again.output).back(), std::string("value Single ") + c.text) << c.put;
    }
}

TEST(Script, MalformedLinesNameWhatWasWrong)
{
    struct Case {
        std::string line, message;
    };
    // Columns are counted from different starts. In the bad JSON the '}' is column 10 of the JSON
    // argument itself, while the unclosed string at column 13 is counted from the start of the
    // script line: `put s.Value ` fills the first 12.
    const Case cases[] = {
        {"frob", R"(unknown command "frob")"},
        {"pointer s down 1 0", "missing Y; usage: pointer PATH down|move|up BUTTON X Y"},
        {"new t", "missing PROGID; usage: new NAME PROGID [W H]"},
        {"new t TovraCtl.Slider1 100", "missing H; usage: new NAME PROGID [W H]"},
        {"new t TovraCtl.Slider1 100 abc", R"(expected a number for H, got "abc")"},
        {"new t Foo.Bar", R"(no class "Foo.Bar" in the library)"},
        {"new s TovraCtl.Slider1", R"(an instance named "s" exists already)"},
        {"refresh s now", R"(unexpected "now" after the last argument; usage: refresh PATH)"},
        {"put s.Value abc", R"(expected a number, a JSON string, True, False or Nothing for VALUE, got "abc")"},
        {"get t.Value", R"(no instance named "t")"},
        {"get s.Knob.Value", R"("s" has no child named "Knob")"},
        {"get s", R"(expected PATH.MEMBER, got "s")"},
        {"mouse s drag 1 0 0 0", R"(expected down, move or up for ACTION, got "drag")"},
        {"key s 70000", R"(CODE must be a whole number from -32768 to 32767, got "70000")"},
        {"keyboard s", "missing CODE; usage: keyboard NAME CODE [SHIFT]"},
        {"keyboard s.Label2 9", R"("s" has no child named "Label2")"},
        {"putref s.Picture nul", R"(expected a font or picture object, null or Nothing for JSON, got "nul")"},
        {"ambient colour 1", R"(ambient: expected usermode or font, got "colour")"},
        {R"(load t TovraCtl.Slider1 {"Value":})",
         "bad JSON for JSON: parse error at line 1, column 10: syntax error while parsing value - unexpected '}'; "
         "expected '[', '{', or a literal"},
        {R"(load t TovraCtl.Slider1 {"Value":[1]})", R"(JSON: key "Value": an array is not a property value)"},
        {R"(put s.Value "abc)", "the JSON string at column 13 has no closing quote"},
    };
    for (const Case& c : cases) {
        const Result r = runScript("new s TovraCtl.Slider1\n" + c.line + "\nget t.Value\n");
        EXPECT_EQ(r.output, created + "error 5 line 2: " + c.message + "\nerror 5 line 3: no instance named \"t\"\n")
            << c.line;  // the third line also shows that the malformed one made no instance
        // One malformed line is enough for status 1. Such errors carry the line number, while
        // errors raised by a call on a control print without one and leave the status at 0.
        EXPECT_EQ(r.status, 1) << c.line;
    }
}

TEST(Script, LineNumbersCountBlankAndCommentLines)
{
    // The comment, the empty line and the line of blanks take numbers 1 to 3 but print nothing.
    // The carriage return before the last newline must be dropped, or it would show up inside the
    // quoted "frob".
    const Result r = runScript("# a script\n\n   \nfrob\r\n");
    EXPECT_EQ(r.output, "error 5 line 4: unknown command \"frob\"\n");
    EXPECT_EQ(r.status, 1);
}

TEST(Script, ValueFormsAndTheirTypes)
{
    // Each VALUE reaches Value (a Single, on a grid of 1) converted from the
    // type it was read as; the put's result line, then what Value holds.
    struct Case {
        // value is the text as typed after the path, put the reply to the put, and get the reply
        // to the get after it. A failed put must leave the initial 0.
        std::string value, put, get;
    };
    // True becomes -1, the numeric form of a Boolean here. 0xFFFFFFFF fits the 32 bits of a Long
    // and so reads as -1, while 0x100000000 needs one bit more, is read as a Double and overflows
    // on the grid.
    const Case cases[] = {
        {"7", "ok", "value Single 7"},
        {"-3", "ok", "value Single -3"},
        {"40000", "ok", "value Single 40000"},    // a Long
        {"1e1", "ok", "value Single 10"},         // a Double
        {"0x10", "ok", "value Single 16"},        // a Long
        {"0xFFFFFFFF", "ok", "value Single -1"},  // the Long of those bits
        {"\"12\"", "ok", "value Single 12"},      // a String that reads as a number
        {"True", "ok", "value Single -1"},
        {"\"abc\"", "error 13 Type mismatch: \"abc\" is not a number", "value Single 0"},
        {"Nothing", "error 13 Type mismatch: Object cannot be converted to Single", "value Single 0"},
        {"nan", "error 6 Overflow", "value Single 0"},          // the grid has no place for NaN
        {"1e39", "error 6 Overflow", "value Single 0"},         // beyond a Single
        {"0x100000000", "error 6 Overflow", "value Single 0"},  // a Double beyond the grid's Long
    };
    for (const Case& c : cases) {
        const Result r = runScript("new s TovraCtl.Slider1\nput s.Value " + c.value + "\nget s.Value\n");
        const std::vector<std::string> out = lines(r.output);
        ASSERT_GE(out.size(), 2u);
        // Counting from the end skips the changed, paint and event lines, which a successful put
        // prints before its ok and a failed one does not.
        EXPECT_EQ(out[out.size() - 2], c.put) << c.value;
        EXPECT_EQ(out.back(), c.get) << c.value;
        // A value that cannot be converted is a failed call, not a malformed line. Without its
        // quotes, abc would be no VALUE at all and the status would be 1.
        EXPECT_EQ(r.status, 0) << c.value;
    }
}

TEST(Script, ColorsAndMemberIds)
{
    // Ids may be written in hex or decimal: 1745027085 is 0x6803000D, the BackColor that the line
    // before has just set to 255. The id -512 comes back in the error as its 32 bits, 0xFFFFFE00.
    const Result r = runScript(R"(new s TovraCtl.Slider1
put s.BackColor 0x8000000F
get s.BackColor
putid s 0x6803000D 255
getid s 1745027085
putid s -512 1
)");
    // A plain colour prints six hex digits and a system colour, with its high bit set, prints
    // eight. Putting BackColor notifies but does not paint.
    EXPECT_EQ(r.output, created + R"(changed s BackColor
ok
value Color 0x8000000F
changed s BackColor
ok
value Color 0x0000FF
error 438 Object doesn't support this property or method: Slider1 has no member with id 0xFFFFFE00
)");
}

TEST(Script, LoadRestoresFromJson)
{
    // A loaded Value is taken as stored, so 7.25 stays off the grid of 1. The save then writes
    // only Value: Gran equals its default, and a BackColor absent from the JSON falls back to the
    // system button face, which is not written either. The "Min" of the wrong type fails after the
    // Picture notification has gone out.
    const Result r = runScript(R"(load s TovraCtl.Slider1 {"Value":7.25,"Gran":1}
get s.Value
load t TovraCtl.Slider1 {"Min":"abc"}
save s
)");
    EXPECT_EQ(r.output, R"(changed s Picture
ok
value Single 7.25
changed t Picture
error 13 Type mismatch: the stored "Min" (String) cannot be read as Single
saved {"Value":7.25}
)");
    EXPECT_EQ(r.status, 0);
}

TEST(Script, PixelAndPngShowTheSurface)
{
    const testing_support::TempDir temp;
    const std::filesystem::path png = temp.path() / "s.png";
    // The image is 365 pixels wide, so its columns run from 0 to 364 and x = 365 is the first one
    // outside. That error carries no line number, and the png line after it still runs.
    const Result r = runScript("new s TovraCtl.Slider1\nrefresh s\npixel s 0 0\npixel s 100 3\npixel s 100 14\n"
                               "pixel s 365 0\npng s " +
                               png.string() + "\n");
    EXPECT_EQ(r.output, created + "paint s\nok\n"
                                  "pixel 0xAAAAAA\n"  // the frame
                                  "pixel 0xEEEEEE\n"  // the background
                                  "pixel 0xAAAAAA\n"  // the idle track
                                  "error 5 Invalid procedure call or argument: pixel (365, 0) is outside the 365x28 "
                                  "image\nok\n");
    const host::PictureRef picture = host::loadPicture(png.string());
    EXPECT_EQ(picture->width(), 365);
    EXPECT_EQ(picture->height(), 28);
    // The pixel command prints six digits of colour; the loaded picture adds the alpha byte, here
    // FF for opaque.
    EXPECT_EQ(picture->pixel(100, 3), 0xFFEEEEEEu);
}

TEST(Script, ATransparentTopLevelSurfaceSitsOnTheButtonFace)
{
    // A gradient bar leaves its right part transparent: the container's
    // button face shows there, in the pixel and in the PNG.
    const testing_support::TempDir temp;
    const std::filesystem::path png = temp.path() / "ge.png";
    const Result r =
        runScript("load ge TovraCtl.Gradient1 {}\nrefresh ge\npixel ge 320 12\npng ge " + png.string() + "\n");
    // Loading and refreshing this control prints no changed or paint lines, only the two oks. The
    // PNG must hold the same grey with full alpha, so the backdrop is blended in before the file
    // is written.
    EXPECT_EQ(r.output, "ok\nok\npixel 0xF0F0F0\nok\n");
    EXPECT_EQ(host::loadPicture(png.string())->pixel(320, 12), 0xFFF0F0F0u);
}

TEST(Script, PutrefTakesPicturesAndFonts)
{
    const testing_support::TempDir temp;
    const std::filesystem::path png = temp.path() / "p.png";
    const uint32_t pixels[] = {0xFF0000FF, 0xFF00FF00};
    host::writePngFile(png.string(), pixels, 2, 1);
    // A font is a valid object of the wrong kind, so putting it is a failed call, error 13. A font
    // whose size is a string is malformed JSON input and is reported with its line, 7. A picture
    // is then put again so that null has something to clear.
    const Result r =
        runScript("new s TovraCtl.Slider1\nputref s.Picture {\"type\": \"picture\", \"path\": \"" + png.string() +
                  "\"}\nget s.Picture\nputref s.Picture Nothing\nget s.Picture\n"
                  "putref s.Picture {\"type\":\"font\",\"name\":\"Tahoma\"}\n"
                  "putref s.Picture {\"type\":\"font\",\"size\":\"big\"}\n"
                  "putref s.Picture {\"type\": \"picture\", \"path\": \"" +
                  png.string() + "\"}\nputref s.Picture null\nget s.Picture\n");
    EXPECT_EQ(r.output, created + "changed s Picture\nok\nvalue Picture 2x1\n"
                                  "changed s Picture\nok\nvalue Picture Nothing\n"
                                  "error 13 Type mismatch: Font cannot be converted to Picture\n"
                                  "error 5 line 7: JSON: field \"size\" must be a number, not a string\n"
                                  "changed s Picture\nok\n"
                                  "changed s Picture\nok\nvalue Picture Nothing\n");  // null is Nothing
}

// Runs the program with a shell command line; its exit status.
int shell(const std::string& command)
{
    // std::system returns a wait status, not the exit code: an exit with 2 usually arrives as 512.
    // A program killed by a signal gives -1 from this helper, which equals none of the statuses
    // the tests expect.
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, so a comparison
// with the expected text fails rather than throwing.
std::string readFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Program, RenderWritesTheDesignSizePng)
{
    const testing_support::TempDir temp;
    const std::filesystem::path dir = temp.path(), png = dir / "slider.png", out = dir / "out.txt";
    // An assertion that stops the test, since the checks below read files that only a successful
    // run writes. Only standard output is redirected, so out.txt holds no error text.
    ASSERT_EQ(shell(std::string(TOVRA_BINARY) + " render TovraCtl.Slider1 -o " + png.string() + " >" + out.string()),
              0);
    EXPECT_EQ(readFile(out), "wrote " + png.string() + " (365\u00D728 pixels)\n");
    const host::PictureRef picture = host::loadPicture(png.string());
    EXPECT_EQ(picture->width(), 365);
    EXPECT_EQ(picture->height(), 28);
}

// Status 0 is success, 1 a script that was malformed or could not be opened, and 2 a command line
// that names an unknown command or class.
TEST(Program, ExitStatusOfScriptsAndBadCommandLines)
{
    const testing_support::TempDir temp;
    const std::filesystem::path dir = temp.path(), good = dir / "good.txt", bad = dir / "bad.txt";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the program opens it. The put on Hover is refused, yet the script still counts
    // as good.
    std::ofstream(good) << "new s TovraCtl.Slider1\nput s.Hover True\n";
    std::ofstream(bad) << "new s TovraCtl.Slider1\nfrob\n";
    const std::string tovra = std::string(TOVRA_BINARY) + " ";
    const std::string quiet = " >/dev/null 2>&1";
    EXPECT_EQ(shell(tovra + "script " + good.string() + quiet), 0);
    EXPECT_EQ(shell(tovra + "script " + bad.string() + quiet), 1);
    EXPECT_EQ(shell(tovra + "script " + (dir / "missing.txt").string() + quiet), 1);  // as a missing form
    EXPECT_EQ(shell(tovra + "frob" + quiet), 2);
    EXPECT_EQ(shell(tovra + "render No.Such -o " + (dir / "x.png").string() + quiet), 2);
    EXPECT_EQ(shell(tovra + "--help" + quiet), 0);
}

}  // namespace

namespace {

// Calls runProgram inside the test process with string streams, so output and error text can be
// told apart without a shell or files.
TEST(Program, HelpOfOneCommandAndTheVersion)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;  // the first line of the output, or of the error output when failing
    };
    const Case cases[] = {
        {{"help", "render"}, 0, "usage: tovra render (FORM | PROGID) -o FILE.png [--size W H] [--scale N]"},
        {{"render", "--help"}, 0, "usage: tovra render (FORM | PROGID) -o FILE.png [--size W H] [--scale N]"},
        {{"--version"}, 0, "tovra 23.0"},
        {{"help", "frob"}, 2, "tovra help: no command \"frob\" (tovra --help lists the commands)"},
        {{"help", "show", "render"}, 2, "tovra help: one command at a time (tovra --help lists the commands)"},
    };
    for (const Case& c : cases) {
        std::istringstream in;
        std::ostringstream out, err;
        EXPECT_EQ(app::runProgram(c.args, in, out, err), c.status) << c.args[0];
        // The stream is chosen by the expected status, not the returned one: help goes to the
        // output, complaints go to the error stream.
        const std::string text = c.status == 0 ? out.str() : err.str();
        // Text without a newline is compared whole, because find then returns npos and substr
        // takes everything.
        EXPECT_EQ(text.substr(0, text.find('\n')), c.out) << c.args[0];
    }

    // The general help: every summary starts in one column.
    std::istringstream in;
    std::ostringstream out, err;
    app::runProgram(std::vector<std::string>{"--help"}, in, out, err);
    std::istringstream lines(out.str());
    std::set<size_t> columns;
    // The search for two blanks starts at index 2 to skip the indent, and so finds the gap between
    // usage and summary; the first non-blank after it is the summary's column. In "  tovra help
    // Shows" the gap starts at 12 and the column is 15. A line with no gap inserts npos, which
    // makes a second column beside the aligned ones.
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("  tovra ")) columns.insert(line.find_first_not_of(' ', line.find("  ", 2)));
    EXPECT_EQ(columns.size(), 1u) << out.str();
}

}  // namespace
