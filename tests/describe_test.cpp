// `tovra describe`, `tovra register` and `tovra unregister`, run as the
// program itself.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "ctl/TovraCtl.h"
#include "host/gfx/Picture.h"
#include "host/value/Color.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;

// Runs the built tovra program through a shell and checks its exit status, its output and the
// files it leaves. The fixture's tovra() sends both output streams to files in the test's own
// folder, points TOVRA_REGISTRY at a registry there, and returns a Ran with what came out. The
// tests compare that with the tables of the library linked into the test itself. Status 2 goes
// with a class or bitmap the library does not have, 1 with a registry that cannot be parsed.
struct Ran {
    int status;
    std::string out, err;
};

std::string readFile(const fs::path& p)
{
    // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string,
    // not an error.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// "\nTEXT\n": a whole line of output.
std::string wholeLine(std::string_view text)
{
    // The newline in front keeps a match from starting in the middle of a line; text on the very
    // first line of the output is therefore not found.
    std::string line = "\n";
    line += text;
    line += "\n";
    return line;
}

struct Describe : ::testing::Test {
    const testing_support::TempDir temp;
    // Declared after temp, because members are initialised in that order and dir is read from it.
    const fs::path dir = temp.path();

    // `tovra ARGS` with the registry in this test's folder.
    Ran tovra(const std::string& args)
    {
        // Both files are overwritten by the next call, so a Ran carries copies of their text.
        const fs::path out = dir / "out.txt", err = dir / "err.txt";
        const std::string command = "TOVRA_REGISTRY='" + (dir / "registry.json").string() + "' " + TOVRA_BINARY + " " +
                                    args + " >" + out.string() + " 2>" + err.string();
        const int status = std::system(command.c_str());
        // std::system gives a wait status, from which the exit code has to be taken; -1 stands for
        // a shell that did not exit normally.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(out), readFile(err)};
    }
};

TEST_F(Describe, TextListsTheClassesInOrderWithAlignedMembers)
{
    const Ran r = tovra("describe");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("TovraCtl: Tovra Control Screen\n  library id  {2F5A25A8-D258-4FFC-BB72-1A03CC29160B}\n", 0),
              0u)
        << r.out;
    // Carried from class to class: each search starts at the last match, so a class listed too
    // early is not found.
    size_t at = 0;
    for (const host::ClassInfo* c : TovraCtl::classes()) {
        at = r.out.find(wholeLine(c->progId), at);
        ASSERT_NE(at, std::string::npos) << c->progId << " missing or out of order";
    }
    // The blanks are part of the check. A column is as wide as the class's longest entry plus two:
    // Hover is padded to 13 for Slider1's BorderStyle, Font to 11 for Group1's BackColor.
    for (const char* line : {
             "\n    Hover        get         Boolean     0x68030001\n",
             "\n    Font       get/putref  StdFont     0xFFFFFE00  Returns a Font object.\n",
             "\n  misc status      0x00034191\n",
             "\n  members: none\n  events: none\n",
             "\n    DblClick  2  Occurs when the user presses and releases a mouse button and then presses and "
             "releases it "
             "again over an object.\n",
         })
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
}

TEST_F(Describe, JsonIsTheCatalogueAndAProgIdSelectsOneClass)
{
    const Ran all = tovra("describe --json");
    ASSERT_EQ(all.status, 0) << all.err;
    const nlohmann::json doc = nlohmann::json::parse(all.out);
    EXPECT_EQ(doc["library"]["version"], "23.0");
    EXPECT_EQ(doc["library"]["lcid"], 0x409);
    const auto classes = TovraCtl::classes();
    ASSERT_EQ(doc["classes"].size(), classes.size());
    for (size_t i = 0; i < classes.size(); ++i) {
        const nlohmann::json& c = doc["classes"][i];
        EXPECT_EQ(c["clsid"], classes[i]->clsid);
        EXPECT_EQ(c["miscStatus"], classes[i]->miscStatus);
        ASSERT_EQ(c["members"].size(), classes[i]->members.size());
        for (size_t m = 0; m < classes[i]->members.size(); ++m) {
            EXPECT_EQ(c["members"][m]["id"], classes[i]->members[m].id);
            EXPECT_EQ(c["members"][m]["help"], classes[i]->members[m].help);
        }
        EXPECT_EQ(c["events"].size(), classes[i]->events.size());
    }

    // With a ProgID, "classes" is still an array, now of one entry, so a reader of the JSON needs
    // no second way through it.
    const Ran one = tovra("describe TovraCtl.Button1 --json");
    ASSERT_EQ(one.status, 0) << one.err;
    const nlohmann::json button = nlohmann::json::parse(one.out)["classes"];
    ASSERT_EQ(button.size(), 1u);
    EXPECT_EQ(button[0]["eventInterface"]["name"], "__Button1");

    const Ran unknown = tovra("describe TovraCtl.Knob1");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("no class \"TovraCtl.Knob1\""), std::string::npos) << unknown.err;
    // The message goes to the error stream alone; whoever reads the output gets nothing rather
    // than a part.
    EXPECT_EQ(unknown.out, "");
}

TEST_F(Describe, BitmapsAreFilesThatDecode)
{
    for (const host::ClassInfo* c : TovraCtl::classes()) {
        const fs::path bmp = dir / (std::string(c->name) + ".bmp");
        const Ran r = tovra("describe --bitmap " + std::to_string(c->toolboxBitmap) + " -o " + bmp.string());
        ASSERT_EQ(r.status, 0) << r.err;
        const host::PictureRef p = host::loadPicture(bmp.string());
        EXPECT_EQ(p->width(), 16);
        EXPECT_EQ(p->height(), 15);
    }
    // The slider's thumb: white, black, then the silver face, on its top row;
    // black along its bottom. Rows run top down, the left pixel first.
    const host::PictureRef slider = host::loadPicture((dir / "Slider1.bmp").string());
    // Pixels carry the alpha in their top byte, so opaque black is 0xFF000000. Neighbouring pixels
    // of different colours are taken so that a shift by one column or row shows.
    EXPECT_EQ(slider->pixel(9, 3), 0xFFFFFFFFu);
    EXPECT_EQ(slider->pixel(10, 3), 0xFF000000u);
    EXPECT_EQ(slider->pixel(11, 3), 0xFFC0C0C0u);
    EXPECT_EQ(slider->pixel(6, 12), 0xFF000000u);
    EXPECT_EQ(slider->pixel(6, 13), 0xFFC0C0C0u);

    // The refusal names the ids there are, and no output file may be left behind.
    const Ran none = tovra("describe --bitmap 123 -o " + (dir / "x.bmp").string());
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("30000, 30001"), std::string::npos) << none.err;
    EXPECT_FALSE(fs::exists(dir / "x.bmp"));
}

TEST_F(Describe, ColorsAreTheSystemTable)
{
    const Ran r = tovra("describe --colors");
    ASSERT_EQ(r.status, 0) << r.err;
    // One line for each colour and one more besides them.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), std::ptrdiff_t(host::systemColors().size() + 1));
    // A system colour is its index with the top bit set: 15 becomes 0x8000000F, the button face.
    EXPECT_NE(r.out.find("\n15     0x8000000F  0xF0F0F0  button face\n"), std::string::npos) << r.out;
}

TEST_F(Describe, RegisterAndUnregisterSayWhatAndWhere)
{
    // The steps build on one another: the registry written by the first command is emptied by the
    // second, which removes the file, and a damaged one is then put in its place.
    const std::string registry = (dir / "registry.json").string();
    const Ran reg = tovra("register");
    ASSERT_EQ(reg.status, 0) << reg.err;
    EXPECT_EQ(reg.out.rfind("registered TovraCtl 23.0 {2F5A25A8-D258-4FFC-BB72-1A03CC29160B}\n", 0), 0u) << reg.out;
    EXPECT_NE(reg.out.find("  registry      " + registry + "\n"), std::string::npos) << reg.out;
    // The library file a container loads, beside the program: not the program itself.
    const fs::path library = fs::canonical(fs::path(TOVRA_BINARY).parent_path() / "libTovraCtl.so");
    EXPECT_NE(reg.out.find("  library file  " + library.string() + "\n"), std::string::npos) << reg.out;
    EXPECT_EQ(nlohmann::json::parse(readFile(registry))["libraries"]["{2F5A25A8-D258-4FFC-BB72-1A03CC29160B}"]["path"],
              library.string());
    EXPECT_NE(reg.out.find("\n    TovraCtl.Slider1     {E89801E2-614C-4DCB-9872-DB84F3AADDA8}\n"), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(readFile(registry))["progIds"].size(), TovraCtl::classes().size());

    const Ran unreg = tovra("unregister");
    ASSERT_EQ(unreg.status, 0) << unreg.err;
    EXPECT_EQ(unreg.out,
              "unregistered TovraCtl {2F5A25A8-D258-4FFC-BB72-1A03CC29160B}\n  registry  " + registry + "\n");
    EXPECT_FALSE(fs::exists(registry)) << "the registry of no library is removed";

    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the program starts.
    std::ofstream(registry) << "{ damaged";
    const Ran damaged = tovra("register");
    EXPECT_EQ(damaged.status, 1);
    EXPECT_NE(damaged.err.find(registry), std::string::npos) << damaged.err;
    // A registry that cannot be parsed is reported and left as it was, not replaced by a new one.
    EXPECT_EQ(readFile(registry), "{ damaged");
}

}  // namespace
