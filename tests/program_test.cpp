// The tovra program's own errors, as a user of a command line expects them:
// what failed and why in the system's words, status 1 for a failure and 2 for
// a bad command line, output that could not be written reported, a display
// that does not answer said so, and help that fits 80 columns.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/DesignCommand.h"
#include "app/Subcommands.h"

namespace {

namespace fs = std::filesystem;

const std::string Tovra = TOVRA_BINARY;
const fs::path Examples = fs::path(TOVRA_TESTDATA) / ".." / ".." / "examples";

// A folder of the test's own, removed at the end.
struct TempDir {
    fs::path path;
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "tovra-program-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Ran {
    int status;
    std::string out, err;
};

// Runs a shell command line in `dir`, its output and error output kept.
// `timeout` ends a command that would hang (status 124).
Ran run(const fs::path& dir, const std::string& command)
{
    const std::string line = "cd '" + dir.string() + "' && timeout 60 " + command + " >'" + (dir / "out").string() +
                             "' 2>'" + (dir / "err").string() + "'";
    const int raw = std::system(line.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile(dir / "out"), readFile(dir / "err")};
}

// A local X display that no server answers: neither its socket file nor its
// abstract name is there.
std::string deadDisplay()
{
    const std::string sockets = readFile("/proc/net/unix");
    for (int n = 4700;; ++n) {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        std::string abstract = "@";
        abstract.append(socket).append(1, '\n');
        std::string display = ":";
        display += std::to_string(n);
        if (!fs::exists(socket) && sockets.find(abstract) == std::string::npos) return display;
    }
}

// A command line that has no display at all.
const std::string NoDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY ";

TEST(ProgramErrors, FileErrorsSayWhatFailedAndWhy)
{
    TempDir t;
    const fs::path& d = t.path;
    fs::create_directory(d / "folder");
    ASSERT_EQ(::mkfifo((d / "pipe.form").c_str(), 0600), 0);
    std::ofstream(d / "damaged.json") << "{";
    const std::string folder = (d / "folder").string();
    struct Case {
        std::string command;
        int status;
        std::string err;  // the whole error output
    };
    const Case cases[] = {
        {Tovra + " script " + folder, 1, "tovra script: " + folder + ": is a directory, not a script file\n"},
        {Tovra + " script " + folder + "/missing.tovra", 1,
         "tovra script: " + folder + "/missing.tovra: cannot open: No such file or directory\n"},
        {Tovra + " script --bogus", 2, "tovra script: unknown option \"--bogus\"\nusage: tovra script [FILE]\n"},
        {Tovra + " render TovraCtl.Slider1 -o " + folder, 1,
         "tovra render: cannot write \"" + folder + "\": Is a directory\n"},
        {Tovra + " describe --bitmap 30000 -o " + folder, 1,
         "tovra describe: cannot write \"" + folder + "\": Is a directory\n"},
        // A FIFO where a form was expected is refused, not waited on for good.
        {Tovra + " render pipe.form -o x.png", 1, "tovra render: pipe.form: is a FIFO, not a form file\n"},
        {"env TOVRA_REGISTRY=" + folder + " " + Tovra + " register", 1,
         "tovra register: cannot read registry \"" + folder + "\": not a file\n"},
        {"env TOVRA_REGISTRY=" + folder + " " + Tovra + " unregister", 1,
         "tovra unregister: cannot read registry \"" + folder + "\": not a file\n"},
    };
    for (const Case& c : cases) {
        const Ran r = run(d, c.command);
        EXPECT_EQ(r.status, c.status) << c.command << "\n" << r.err;
        EXPECT_EQ(r.err, c.err) << c.command;
    }
}

TEST(ProgramErrors, UnregisterSaysWhenNothingWasRegistered)
{
    TempDir t;
    const std::string registry = "env TOVRA_REGISTRY=" + (t.path / "registry.json").string() + " " + Tovra;
    Ran r = run(t.path, registry + " unregister");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("nothing to unregister: the registry holds nothing of TovraCtl")) << r.out;
    ASSERT_EQ(run(t.path, registry + " register").status, 0);
    r = run(t.path, registry + " unregister");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("unregistered TovraCtl")) << r.out;
    r = run(t.path, registry + " unregister");
    EXPECT_TRUE(r.out.starts_with("nothing to unregister")) << r.out;
}

// Each command that writes to standard output fails when the write does, as
// `render -o -` does, naming the reason.
TEST(ProgramErrors, AFailedWriteToStandardOutputFails)
{
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TempDir t;
    std::ofstream(t.path / "script.tovra") << "new s TovraCtl.Slider1\nget s.Value\n";
    const std::string full = " >/dev/full";
    for (const char* args : {"describe", "describe --json", "--help", "help show", "--version", "script script.tovra",
                             "show TovraCtl.Slider1 -o shown.png", "describe --accessibility TovraCtl.TovraPanel"}) {
        // The command's own output to /dev/full; the error output kept.
        const std::string line = "cd '" + t.path.string() + "' && " + NoDisplay + Tovra + " " + args + full + " 2>err";
        const int raw = std::system(line.c_str());
        const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        EXPECT_EQ(status, 1) << args;
        EXPECT_NE(readFile(t.path / "err").find(": cannot write to standard output: No space left on device\n"),
                  std::string::npos)
            << args << ": " << readFile(t.path / "err");
    }
}

TEST(ProgramErrors, ADisplayNamedThatDoesNotAnswerIsAnError)
{
    TempDir t;
    fs::copy_file(Examples / "panel.form", t.path / "panel.form");
    const std::string dead = deadDisplay(), display = "env -u WAYLAND_DISPLAY DISPLAY=" + dead + " ";
    if (fs::exists(fs::path(Tovra).parent_path() / "tovra-window.so")) {
        const Ran shown = run(t.path, display + Tovra + " show panel.form --save");
        EXPECT_EQ(shown.status, 1) << shown.out << shown.err;
        EXPECT_NE(shown.err.find("tovra show: cannot open the X display " + dead), std::string::npos) << shown.err;
        EXPECT_FALSE(fs::exists(t.path / "panel.png")) << "the picture is for no display at all";
        EXPECT_EQ(readFile(t.path / "panel.form"), readFile(Examples / "panel.form"));
    }
    // -o is the picture for no display: with one named, it is refused, not ignored.
    const Ran picture = run(t.path, display + Tovra + " show panel.form -o shown.png");
    EXPECT_EQ(picture.status, 2);
    EXPECT_TRUE(picture.err.starts_with("tovra show: -o shown.png is the picture drawn when there is no display"))
        << picture.err;
    EXPECT_FALSE(fs::exists(t.path / "shown.png"));
    const Ran none = run(t.path, NoDisplay + Tovra + " show panel.form -o shown.png");
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_TRUE(fs::exists(t.path / "shown.png"));

    // The designer: refused before its window is tried (it ran invisibly for good).
    const Ran designed = run(t.path, display + Tovra + " design new.form");
    EXPECT_EQ(designed.status, 1) << designed.err;
    EXPECT_EQ(designed.err, "tovra design: no display (no X server answers at DISPLAY \"" + dead +
                                "\", and WAYLAND_DISPLAY is not set); the designer needs a window\n");
    EXPECT_FALSE(fs::exists(t.path / "new.form"));
}

TEST(ProgramErrors, WhichDisplaysAnswer)
{
    TempDir t;
    const std::string dead = deadDisplay();
    EXPECT_EQ(app::displayProblem(nullptr, nullptr, nullptr), "neither DISPLAY nor WAYLAND_DISPLAY is set");
    EXPECT_EQ(app::displayProblem("", "", nullptr), "neither DISPLAY nor WAYLAND_DISPLAY is set");
    EXPECT_NE(app::displayProblem(dead.c_str(), nullptr, nullptr), "");
    EXPECT_NE(app::displayProblem(("unix" + dead + ".0").c_str(), nullptr, nullptr), "");
    EXPECT_EQ(app::displayProblem("otherhost:0", nullptr, nullptr), "") << "a remote display is SDL's to try";
    EXPECT_EQ(app::displayProblem(nullptr, "wayland-7", t.path.c_str()),
              "no Wayland compositor answers at WAYLAND_DISPLAY \"wayland-7\", and DISPLAY is not set");
    EXPECT_EQ(app::displayProblem(dead.c_str(), "wayland-7", t.path.c_str()),
              "no display server answers at DISPLAY \"" + dead + "\" or WAYLAND_DISPLAY \"wayland-7\"");
}

// With no display, SDL falls back to drawing off the screen, and the designer
// ran there, invisible, for good; so it did when told to use that driver.
TEST(ProgramErrors, TheDesignerEndsWithNoDisplay)
{
    const fs::path designer = fs::path(Tovra).parent_path() / "tovra-design";
    if (!fs::exists(designer)) GTEST_SKIP() << "this build has no designer window";
    TempDir t;
    for (const std::string& env : {NoDisplay, NoDisplay + "SDL_VIDEODRIVER=offscreen ",
                                   "env DISPLAY=" + deadDisplay() + " SDL_VIDEODRIVER=dummy "}) {
        const Ran r = run(t.path, env + designer.string() + " new.form");
        EXPECT_EQ(r.status, 1) << env << r.err;
        EXPECT_NE(r.err.find("tovra design: no display ("), std::string::npos) << env << r.err;
        EXPECT_FALSE(fs::exists(t.path / "new.form"));
    }
}

// Help of every command wrapped within 80 columns, and `help` knows itself.
TEST(ProgramErrors, HelpFitsEightyColumnsAndKnowsItself)
{
    std::vector<std::vector<std::string>> asks = {{"--help"}, {"help", "help"}, {"help", "--help"}};
    for (const app::ProgramCommand& c : app::programCommands()) asks.push_back({"help", std::string(c.name)});
    for (const auto& args : asks) {
        std::istringstream in;
        std::ostringstream out, err;
        EXPECT_EQ(app::runProgram(args, in, out, err), 0) << args.back() << err.str();
        std::istringstream lines(out.str());
        for (std::string line; std::getline(lines, line);) {
            size_t columns = 0;
            for (const char ch : line) columns += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;  // UTF-8
            EXPECT_LE(columns, 80u) << args.back() << ": " << line;
        }
    }
    std::istringstream in;
    std::ostringstream out, err;
    EXPECT_EQ(app::runProgram(std::vector<std::string>{"help", "help"}, in, out, err), 0);
    EXPECT_TRUE(out.str().starts_with("usage: tovra help [COMMAND]\n")) << out.str();

    // Words wrap at blanks; a word longer than a line stands alone.
    EXPECT_EQ(app::wrapped("aa bb cc", "> ", 2, 7), "> aa bb\n  cc\n");
    EXPECT_EQ(app::wrapped("aaaaaaaaaa b", "> ", 2, 7), "> aaaaaaaaaa\n  b\n");
}

}  // namespace
