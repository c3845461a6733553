// What a user other than root meets: a file the caller may not write itself
// (a read-only form of its own) is refused by the one save path, whoever saves
// it: a script's saveform, the designer's save, a picture, the registry. Root
// may write a read-only file, so these tests skip as root and
// tests/ordinary_user_test.sh runs them as an ordinary user.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "app/ScriptContainer.h"
#include "ctl/TovraCtlServer.h"
#include "design/Session.h"
#include "form/FormFile.h"
#include "host/com/Registry.h"
#include "host/gfx/Picture.h"
#include "host/value/AtomicFile.h"
#include "host/value/Error.h"

namespace {

namespace fs = std::filesystem;

const fs::path Examples = fs::path(TOVRA_TESTDATA) / ".." / ".." / "examples";
const std::string Refused = "Permission denied: this user may not write the file";

std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct AsAnOrdinaryUser : ::testing::Test {
    fs::path dir;
    void SetUp() override
    {
        if (::geteuid() == 0) GTEST_SKIP() << "root may write a read-only file; tests/ordinary_user_test.sh runs this";
        std::string pattern = (fs::temp_directory_path() / "tovra-user-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
    // A copy of the reverb screen at NAME with MODE.
    fs::path form(const char* name, mode_t mode) const
    {
        const fs::path p = dir / name;
        fs::copy_file(Examples / "reverb.form", p);
        ::chmod(p.c_str(), mode);
        return p;
    }
    size_t files() const { return size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator())); }
};

// Each way of saving, over a mode-444 file of the user's own: refused with the
// reason, the file and the folder as they were; over a 644 one: saved.
TEST_F(AsAnOrdinaryUser, EverySaveRefusesAReadOnlyFile)
{
    struct Case {
        const char* what;
        std::function<std::string(const fs::path&)> save;  // what the save says; empty when it saved
    };
    const Case cases[] = {
        {"the save path", [](const fs::path& p) { return host::replaceFile(p.string(), "{}"); }},
        {"a form",
         [](const fs::path& p) {
             try {
                 form::writeFileAtomically(p.string(), "{}");
             } catch (const form::FormError& e) {
                 return std::string(e.what());
             }
             return std::string();
         }},
        {"a script's saveform",
         [](const fs::path& p) {
             std::istringstream in("open f " + p.string() + "\nput f.Mix.Value 77\nsaveform f " + p.string() + "\n");
             std::ostringstream out;
             app::ScriptContainer container;
             container.run(in, out);
             const std::string text = out.str();
             const size_t at = text.rfind('\n', text.size() - 2);
             const std::string last = text.substr(at + 1);
             return last == "ok\n" ? std::string() : last;
         }},
        {"the designer's save",
         [](const fs::path& p) {
             design::Session session(p.string());
             session.document().setTitle("Hall");
             try {
                 session.save();
             } catch (const form::FormError& e) {
                 EXPECT_TRUE(session.dirty()) << "a refused save still has the changes to save";
                 return std::string(e.what());
             }
             return std::string();
         }},
        {"a picture",
         [](const fs::path& p) {
             const uint32_t pixel = 0xFF102030;
             try {
                 host::writePngFile(p.string(), &pixel, 1, 1);
             } catch (const host::Error& e) {
                 return std::string(e.what());
             }
             return std::string();
         }},
    };
    for (const Case& c : cases) {
        const fs::path readOnly = form("read-only.form", 0444), writable = form("writable.form", 0644);
        const std::string before = readFile(readOnly);
        const std::string said = c.save(readOnly);
        EXPECT_NE(said.find(Refused), std::string::npos) << c.what << ": " << said;
        EXPECT_EQ(readFile(readOnly), before) << c.what;
        struct stat st {};
        ::stat(readOnly.c_str(), &st);
        EXPECT_EQ(st.st_mode & 0777, 0444u) << c.what;
        EXPECT_EQ(c.save(writable), "") << c.what;
        EXPECT_EQ(files(), 2u) << c.what << ": a refused save left a file behind";
        fs::remove(readOnly);
        fs::remove(writable);
    }

    // The registry: a read-only one is not replaced by a registration.
    const fs::path registry = dir / "registry.json";
    host::registerLibrary(TovraCtl::library(), registry, "/nowhere/libTovraCtl.so");
    ::chmod(registry.c_str(), 0444);
    const std::string before = readFile(registry);
    try {
        host::registerLibrary(TovraCtl::library(), registry, "/elsewhere/libTovraCtl.so");
        ADD_FAILURE() << "a read-only registry was written";
    } catch (const host::Error& e) {
        EXPECT_NE(std::string(e.what()).find(Refused), std::string::npos) << e.what();
    }
    EXPECT_EQ(readFile(registry), before);
}

// The designer tells a read-only form (Qt's "is not writable": Retry,
// Select New File, Cancel) from a folder it cannot write; from either, Save
// As gets out, and the recovery copy finds a place of its own.
TEST_F(AsAnOrdinaryUser, TheDesignerSaysWhyASaveIsRefusedAndSavesElsewhere)
{
    const auto kindOf = [](design::Session& s) {
        try {
            s.save();
        } catch (const design::SaveError& e) {
            return int(e.kind());
        }
        return -1;
    };
    const fs::path readOnly = form("read-only.form", 0444);
    const std::string before = readFile(readOnly);
    design::Session s(readOnly.string());
    s.document().setTitle("Hall");
    EXPECT_EQ(kindOf(s), int(design::SaveError::Kind::NotWritable));
    EXPECT_EQ(readFile(readOnly), before);
    ::chmod(readOnly.c_str(), 0644);  // Retry, once the user has made it writable
    EXPECT_EQ(kindOf(s), -1);
    EXPECT_EQ(readFile(readOnly), s.document().text());

    const fs::path folder = dir / "locked";
    fs::create_directory(folder);
    const fs::path inside = folder / "screen.form";
    fs::copy_file(Examples / "reverb.form", inside);
    fs::last_write_time(inside, fs::last_write_time(inside) - std::chrono::hours(1));
    ::chmod(folder.c_str(), 0555);
    ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
    {
        design::Session locked(inside.string());
        locked.document().setTitle("Room");
        EXPECT_EQ(kindOf(locked), int(design::SaveError::Kind::Failed)) << "the folder, not the file";
        ASSERT_TRUE(locked.tick(design::Session::Clock::now()));
        EXPECT_EQ(locked.recoveryWritten(), design::Session::fallbackRecoveryPath(inside.string()));
    }
    design::Session later(inside.string());
    EXPECT_EQ(later.offeredRecovery(), design::Session::fallbackRecoveryPath(inside.string()));
    later.openRecovery();
    later.saveAs((dir / "elsewhere.form").string());
    EXPECT_EQ(form::readFormFile((dir / "elsewhere.form").string()).title, "Room");
    ::unsetenv("XDG_STATE_HOME");
    ::chmod(folder.c_str(), 0755);
}

}  // namespace
