// The one save path of forms, pictures and the registry: names nobody can
// block, saves through symbolic links, names holding a NUL byte, and places
// that are not regular files (a FIFO and a device take a stream, a directory
// and a socket are refused; none is ever replaced), down to `tovra render -o -`.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "app/ScriptContainer.h"
#include "form/FormFile.h"
#include "host/value/AtomicFile.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct AtomicFile : ::testing::Test {
    const testing_support::TempDir temp;
    const fs::path dir = temp.path();

    // The hidden files beside the targets.
    size_t temps() const
    {
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(dir))
            n += e.path().filename().string().find(".tmp-") != std::string::npos;
        return n;
    }
};

// Anyone who can write to the folder could make the hidden names of the next
// saves beforehand (they were .NAME.tmp-PID-SERIAL): every save failed with
// "File exists".
TEST_F(AtomicFile, NamesMadeBeforehandDoNotBlockASave)
{
    const fs::path target = dir / "screen.form";
    for (const pid_t pid : {::getpid(), ::getpid() + 1, ::getpid() + 2})
        for (int serial = 0; serial < 2000; ++serial)
            std::ofstream(dir / (".screen.form.tmp-" + std::to_string(pid) + "-" + std::to_string(serial)));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(host::replaceFile(target.string(), "{}" + std::to_string(i)), "");
    EXPECT_EQ(readFile(target), "{}2");
    // Those of this process stay (a save of another thread may be under way);
    // none is a save's own.
    size_t ours = 0;
    for (const auto& e : fs::directory_iterator(dir))
        ours += e.path().filename().string().starts_with(".screen.form.tmp-" + std::to_string(::getpid()) + "-");
    EXPECT_EQ(ours, 2000u) << "a save left its own hidden file";
}

// A registry or a form kept as a link (as dotfile managers keep them) was
// replaced by a regular file, and the file it led to went stale.
TEST_F(AtomicFile, SavesThroughSymbolicLinksIntoTheFileTheyLeadTo)
{
    fs::create_directories(dir / "real");
    std::ofstream(dir / "real" / "screen.form") << "old";
    fs::permissions(dir / "real" / "screen.form", fs::perms(0640));
    struct Case {
        const char* link;
        std::string leadsTo;  // as the link holds it
        fs::path file;        // the file that must get the bytes
    };
    const Case cases[] = {
        {"relative.form", "real/screen.form", dir / "real" / "screen.form"},
        {"absolute.form", (dir / "real" / "screen.form").string(), dir / "real" / "screen.form"},
        {"chain.form", "relative.form", dir / "real" / "screen.form"},
        {"dangling.form", "real/new.form", dir / "real" / "new.form"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const fs::path link = dir / c.link;
        fs::create_symlink(c.leadsTo, link);
        const std::string bytes = std::string("saved through ") + c.link;
        EXPECT_EQ(host::replaceFile(link.string(), bytes), "");
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), c.leadsTo);
        EXPECT_EQ(readFile(c.file), bytes);
        if (c.file.filename() == "screen.form") {
            EXPECT_EQ(fs::status(c.file).permissions() & fs::perms::mask, fs::perms(0640)) << "the mode is kept";
        }
    }
    EXPECT_EQ(temps(), 0u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), fs::directory_iterator()), 2)
        << "real: the two files";

    fs::create_symlink("loop2", dir / "loop1");
    fs::create_symlink("loop1", dir / "loop2");
    EXPECT_EQ(host::replaceFile((dir / "loop1").string(), "x"), "Too many levels of symbolic links");
    EXPECT_TRUE(fs::is_symlink(dir / "loop1"));
}

// A save removes the hidden files of writers that are gone, whichever name
// form they had; names of another form, or of a writer still running, stay.
TEST_F(AtomicFile, RemovesOnlyTheHiddenFilesOfWritersThatAreGone)
{
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string prefix = ".screen.form.tmp-";
    struct Case {
        std::string name;
        bool removed;
    };
    const Case cases[] = {
        {prefix + std::to_string(gone) + "-0123456789abcdef", true},
        {prefix + std::to_string(gone) + "-7", true},  // an earlier version's serial
        {prefix + "1-0123456789abcdef", false},        // init's: a save of its may be under way
        {prefix + std::to_string(gone) + "-notahexname", false},
        {prefix + std::to_string(gone) + "-0123456789abcdef0", false},
        {".other.form.tmp-" + std::to_string(gone) + "-0123456789abcdef", false},
    };
    for (const Case& c : cases) std::ofstream(dir / c.name) << "half";
    EXPECT_EQ(host::replaceFile((dir / "screen.form").string(), "{}"), "");
    for (const Case& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
}

// "a.png\0zzz" wrote a.png.
TEST_F(AtomicFile, RefusesANameHoldingANulByte)
{
    const std::string path = (dir / "a.png").string() + std::string(1, '\0') + "zzz";
    EXPECT_EQ(host::replaceFile(path, "x"), "The file name holds a NUL byte");
    EXPECT_EQ(host::printablePath(path), (dir / "a.png").string() + "\\0zzz");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 0);

    // A script's JSON string keeps the NUL up to the save, for a picture and a form.
    const std::string escaped = (dir / "a.png").string() + "\\u0000zzz";
    const std::string formEscaped = (dir / "a.form").string() + "\\u0000zzz";
    std::istringstream in("new s TovraCtl.Slider1\npng s \"" + escaped + "\"\n" + "open f \"" +
                          TOVRA_TESTDATA "/../../examples/panel.form\"\nsaveform f \"" + formEscaped + "\"\n");
    std::ostringstream out;
    app::ScriptContainer container;
    container.run(in, out);
    const std::string refused = "\\0zzz\": The file name holds a NUL byte\n";
    for (const std::string& line :
         {"error 5 Invalid procedure call or argument: cannot write \"" + (dir / "a.png").string() + refused,
          "error 5 Invalid procedure call or argument: cannot save \"" + (dir / "a.form").string() + refused})
        EXPECT_NE(out.str().find(line), std::string::npos) << out.str();
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 0) << out.str();
}

// A save renamed a new file over whatever the path named: as root,
// `-o /dev/null` replaced the device node with a PNG file.
TEST_F(AtomicFile, NeverReplacesWhatIsNotARegularFile)
{
    struct Case {
        const char* name;
        std::function<bool(const fs::path&)> make;  // false: cannot be made here, skipped
        std::function<bool(const fs::path&)> still;
        const char* why;  // empty: written as a stream
    };
    const auto isFifo = [](const fs::path& p) { return fs::is_fifo(fs::symlink_status(p)); };
    const auto isDevice = [](const fs::path& p) { return fs::is_character_file(fs::symlink_status(p)); };
    const auto isDir = [](const fs::path& p) { return fs::is_directory(fs::symlink_status(p)); };
    const auto isSocket = [](const fs::path& p) { return fs::is_socket(fs::symlink_status(p)); };
    const Case cases[] = {
        {"fifo", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; }, isFifo, ""},
        // The null device's own numbers, made here (as root) rather than at /dev/null.
        {"null", [](const fs::path& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0; }, isDevice,
         ""},
        {"folder", [](const fs::path& p) { return fs::create_directory(p); }, isDir, "Is a directory"},
        {"socket",
         [](const fs::path& p) {
             const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un a{};
             a.sun_family = AF_UNIX;
             if (p.string().size() >= sizeof a.sun_path) return false;
             std::strcpy(a.sun_path, p.c_str());
             const bool ok = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
             ::close(s);
             return ok;
         },
         isSocket, "Is a socket"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = dir / c.name;
        if (!c.make(p)) {
            std::cout << "skipped " << c.name << ": cannot be made here\n";
            continue;
        }
        std::string read;
        std::thread reader;
        if (isFifo(p))
            reader = std::thread([&] {
                const int fd = ::open(p.c_str(), O_RDONLY);
                char buf[4096];
                for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;) read.append(buf, size_t(n));
                if (fd >= 0) ::close(fd);
            });
        // Through a link too: the link is kept and the stream written.
        const fs::path link = dir / (std::string(c.name) + ".link");
        fs::create_symlink(p, link);
        EXPECT_EQ(host::replaceFile(link.string(), "PNG bytes"), c.why);
        if (reader.joinable()) reader.join();
        EXPECT_TRUE(c.still(p));
        EXPECT_TRUE(fs::is_symlink(link));
        if (isFifo(p)) {
            EXPECT_EQ(read, "PNG bytes");
        }
        EXPECT_EQ(temps(), 0u);
    }
}

int shell(const std::string& command)
{
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// `-o -` and `-o /dev/stdout` pipe the PNG out; the note goes to stderr.
TEST_F(AtomicFile, RenderPipesThePngToStandardOutput)
{
    const std::string tovra = std::string(TOVRA_BINARY) + " render TovraCtl.Slider1 -o ";
    ASSERT_EQ(shell(tovra + (dir / "file.png").string() + " >/dev/null"), 0);
    const std::string png = readFile(dir / "file.png");
    ASSERT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1A\n");
    for (const char* o : {"-", "/dev/stdout"}) {
        SCOPED_TRACE(o);
        const fs::path piped = dir / "piped.png", note = dir / "note.txt";
        ASSERT_EQ(shell(tovra + o + " 2>" + note.string() + " | cat >" + piped.string()), 0);
        EXPECT_EQ(readFile(piped), png);
        EXPECT_EQ(readFile(note), std::string("wrote ") + o + " (365\u00D728 pixels)\n");
        // Redirected to a file, standard output is that file.
        ASSERT_EQ(shell(tovra + o + " 2>/dev/null >" + piped.string()), 0);
        EXPECT_EQ(readFile(piped), png);
    }
}

// The program's own files (a recovery copy) are made new under a hidden name
// and renamed into place: a link at the name is replaced, never followed.
TEST_F(AtomicFile, TheProgramsOwnFilesNeverFollowALink)
{
    const fs::path victim = dir / "victim.txt", own = dir / "form.recovery";
    std::ofstream(victim) << "theirs";
    fs::create_symlink(victim, own);
    EXPECT_EQ(host::replaceOwnFile(own.string(), "ours", 0600), "");
    EXPECT_EQ(readFile(victim), "theirs");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(own)));
    EXPECT_EQ(readFile(own), "ours");
    EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms(0600));
    EXPECT_EQ(host::replaceOwnFile(own.string(), "ours again", 0640), "");
    EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms(0640));

    // A new file: never over anything, a link to nowhere included.
    const fs::path dangling = dir / "dangling", fresh = dir / "fresh.form";
    fs::create_symlink(dir / "nowhere", dangling);
    EXPECT_EQ(host::createFile(own.string(), "x"), "File exists");
    EXPECT_EQ(host::createFile(dangling.string(), "x"), "File exists");
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    EXPECT_EQ(readFile(own), "ours again");
    EXPECT_EQ(host::createFile(fresh.string(), "new"), "");
    EXPECT_EQ(readFile(fresh), "new");
    EXPECT_EQ(temps(), 0u);
}

// A stamp tells a file that changed since: another renamed into its place, a
// write in place, a new mode.
TEST_F(AtomicFile, AStampTellsAFileThatChanged)
{
    const fs::path f = dir / "screen.form";
    EXPECT_FALSE(host::fileStamp(f.string()).exists);
    std::ofstream(f) << "one";
    const host::FileStamp read = host::fileStamp(f.string());
    EXPECT_TRUE(read.exists);
    EXPECT_EQ(host::fileStamp(f.string()), read);
    const std::function<void()> changes[] = {
        [&] { EXPECT_EQ(host::replaceFile(f.string(), "one"), ""); },
        [&] { std::ofstream(f, std::ios::app) << "!"; },
        [&] { fs::permissions(f, fs::perms::owner_read); },
        [&] { fs::remove(f); },
    };
    for (const auto& change : changes) {
        const host::FileStamp before = host::fileStamp(f.string());
        change();
        EXPECT_NE(host::fileStamp(f.string()), before);
    }
}

// A save over a form that another program saved since it was read keeps both.
TEST_F(AtomicFile, ASaveOverAFormChangedOnDiskKeepsBoth)
{
    std::tm noon{};
    noon.tm_year = 2024 - 1900, noon.tm_mon = 4, noon.tm_mday = 1, noon.tm_hour = 12, noon.tm_isdst = -1;
    const std::time_t when = std::mktime(&noon);
    EXPECT_EQ(form::conflictPath("a/reverb.form", when), "a/reverb.conflict-20240501-120000.form");
    EXPECT_EQ(form::conflictPath("reverb.json", when, 2), "reverb.conflict-20240501-120000-2.json");
    EXPECT_EQ(form::conflictPath("screen", when), "screen.conflict-20240501-120000.form");

    const std::string f = (dir / "reverb.form").string();
    std::ofstream(f) << "as read";
    const host::FileStamp read = host::fileStamp(f);
    EXPECT_EQ(form::saveUnlessChanged(f, "mine", read).path, "");
    EXPECT_EQ(readFile(f), "mine");

    const host::FileStamp mine = host::fileStamp(f);
    EXPECT_EQ(host::replaceFile(f, "theirs"), "");
    const std::string first = form::saveUnlessChanged(f, "mine again", mine).path;
    const std::string second = form::saveUnlessChanged(f, "and again", mine).path;
    EXPECT_EQ(readFile(f), "theirs");
    ASSERT_TRUE(first.starts_with((dir / "reverb.conflict-").string())) << first;
    EXPECT_EQ(readFile(first), "mine again");
    EXPECT_NE(second, first);
    EXPECT_EQ(readFile(second), "and again");
    EXPECT_EQ(temps(), 0u);
}

}  // namespace
