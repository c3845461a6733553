// Registration beside other libraries, damaged registry files, what the file
// keeps of other entries, registrations of many processes at once, where the
// registry lives, and when the library may be unloaded.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "ctl/TovraCtl.h"
#include "ctl/TovraCtlServer.h"
#include "form/Form.h"
#include "host/com/ClassFactory.h"
#include "host/com/Registry.h"
#include "host/runtime/Runtime.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The key under "libraries" where DllRegisterServer is expected to put its entry. Each class entry
// names its library by this id, which is how a class is tied to the library that owns it.
constexpr std::string_view LibId = "{2F5A25A8-D258-4FFC-BB72-1A03CC29160B}";
constexpr std::string_view SliderClsid = "{E89801E2-614C-4DCB-9872-DB84F3AADDA8}";

// Sets an environment variable for one test and puts the old value back.
class EnvVar {
public:
    // Copies the old value before setenv runs, because the pointer from getenv is into the
    // environment and may not survive the change. A null value unsets the variable, which differs
    // from setting it to "".
    EnvVar(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // Unsets the variable if it was not set before, so code that tells unset from empty sees the
    // earlier state again.
    ~EnvVar() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the callers here pass
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// Returns the bytes unchanged, so two results can be compared exactly. A file that cannot be
// opened gives an empty string, which Json::parse then refuses by throwing.
std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the whole file. The temporary stream closes at the end of the statement, so the text is
// in the file before the next line of a test runs.
void writeFile(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Gives each test a registry path in a temporary folder. The order of the members matters: dir is
// made from temp and file from dir, and env, declared last, is destroyed first, so the variable is
// restored before temp goes.
struct Registry : ::testing::Test {
    const testing_support::TempDir temp;
    const fs::path dir = temp.path();
    fs::path file = dir / "registry.json";
    std::optional<EnvVar> env;

    // DllRegisterServer and DllUnregisterServer take no path, so the variable is what keeps them
    // on the temporary file and off the user's own registry.
    void SetUp() override { env.emplace("TOVRA_REGISTRY", file.c_str()); }
};

// Another library's registration, with a field this platform does not know.
const Json otherLibrary = Json::parse(R"({
  "format": "tovra-registry", "version": 1,
  "libraries": { "{0B1E5C7A-0000-4000-8000-000000000001}":
                 { "name": "OtherCtl", "version": "1.2", "path": "/opt/other/libOtherCtl.so", "extra": [1, {"x": null}] } },
  "classes": { "{0B1E5C7A-0000-4000-8000-000000000002}":
               { "name": "Knob1", "progId": "OtherCtl.Knob1", "library": "{0B1E5C7A-0000-4000-8000-000000000001}",
                 "miscStatus": 131473 } },
  "progIds": { "OtherCtl.Knob1": "{0B1E5C7A-0000-4000-8000-000000000002}" },
  "vendor": { "note": "kept" }
})");

TEST_F(Registry, RegistersAndUnregistersBesideAnotherLibrary)
{
    writeFile(file, otherLibrary.dump(1));
    ASSERT_EQ(DllRegisterServer(), TOVRA_S_OK) << host::entry::lastError();
    const std::string once = readFile(file);
    const Json reg = Json::parse(once);

    const Json& lib = reg["libraries"][std::string(LibId)];
    EXPECT_EQ(lib["name"], "TovraCtl");
    EXPECT_EQ(lib["version"], "23.0");
    EXPECT_EQ(lib["lcid"], 0x409);
    // The code of the library is linked into this test program.
    EXPECT_EQ(lib["path"], fs::canonical("/proc/self/exe").string());
    // Checks each entry against the class table the library itself provides, so a class added to
    // the table is covered without a change here. The progIds line checks the way back, from
    // ProgID to class id.
    for (const host::ClassInfo* c : TovraCtl::classes()) {
        SCOPED_TRACE(std::string(c->name));
        const Json& entry = reg["classes"][std::string(c->clsid)];
        EXPECT_EQ(entry["progId"], c->progId);
        EXPECT_EQ(entry["name"], c->name);
        EXPECT_EQ(entry["library"], LibId);
        EXPECT_EQ(entry["threading"], "Apartment");
        EXPECT_EQ(entry["toolboxBitmap"], c->toolboxBitmap);
        EXPECT_EQ(entry["miscStatus"], c->miscStatus);
        EXPECT_EQ(entry["interface"], c->iid);
        EXPECT_EQ(entry["events"], c->eventIid);
        EXPECT_EQ(entry["server"], lib["path"]);
        EXPECT_EQ(reg["progIds"][std::string(c->progId)], c->clsid);
    }
    // The one extra class is OtherCtl's Knob1, which was in the file before.
    EXPECT_EQ(reg["classes"].size(), TovraCtl::classes().size() + 1);

    // Registering again changes nothing; unregistering leaves exactly what
    // was there before.
    ASSERT_EQ(DllRegisterServer(), TOVRA_S_OK);
    // Compares bytes, not parsed values, so the order of keys and the layout must also come out
    // the same on a second registration.
    EXPECT_EQ(readFile(file), once);
    ASSERT_EQ(DllUnregisterServer(), TOVRA_S_OK) << host::entry::lastError();
    // Compares parsed values, since the file was first written with another layout. Equality
    // covers the unknown "extra" and "vendor" fields too.
    EXPECT_EQ(Json::parse(readFile(file)), otherLibrary);
}

TEST_F(Registry, UnregisterRemovesEntriesLeftByAnEarlierVersion)
{
    Json reg = otherLibrary;
    // Only the "library" field ties this class to TovraCtl. The file has no entry for the library
    // under "libraries", so unregistering must not stop when it finds none there.
    reg["classes"]["{0B1E5C7A-0000-4000-8000-0000000000FF}"] = {{"name", "OldSlider"}, {"library", LibId}};
    reg["progIds"]["TovraCtl.OldSlider"] = "{0B1E5C7A-0000-4000-8000-0000000000FF}";
    writeFile(file, reg.dump());
    ASSERT_EQ(DllUnregisterServer(), TOVRA_S_OK);
    EXPECT_EQ(Json::parse(readFile(file)), otherLibrary);
}

TEST_F(Registry, DamagedFileIsReportedAndLeftAsItWas)
{
    struct Case {
        std::string text;
        const char* why;
    };
    // Deep enough to exhaust the stack of a reader that recurses.
    const std::string deep =
        R"({"libraries": {}, "vendor": )" + std::string(200000, '[') + std::string(200000, ']') + "}";
    // In the first case the text before the brackets is 28 characters long and its outer object is
    // level 1. The first bracket, at column 29, opens level 2, so level 65, the first one too
    // many, opens at column 92.
    const Case cases[] = {
        {deep, "JSON nested deeper than 64 levels at line 1, column 92"},
        {"{\"libraries\": {", "not JSON"},
        {"[1, 2]", "the top level is an array, not an object"},
        {R"({"format": "other"})", "\"format\" is \"other\""},
        {R"({"version": 2})", "\"version\" is 2, not 1"},
        {R"({"classes": []})", "/classes is an array, not an object"},
        {R"({"libraries": {"{X}": "TovraCtl"}})", "/libraries/{X} is \"TovraCtl\", not an object"},
        {R"({"progIds": {"A.B": 7}})", "/progIds/A.B is 7, not a class id"},
        {R"({"classes": {"{X}": {"library": 7}}})", "/classes/{X}/library is 7, not a library id"},
    };
    std::string named = file.string();  // "FILE" is damaged
    named.insert(0, 1, '"');
    named += "\" is damaged";
    for (const Case& c : cases) {
        // Cut short because the deeply nested text is over 400,000 characters long.
        SCOPED_TRACE(c.text.substr(0, 100));
        writeFile(file, c.text);
        try {
            // Called directly because it throws the full message, which must hold both the quoted
            // file name and the reason. The Dll functions below turn the same failure into a
            // return code and leave the text in lastError.
            host::registerLibrary(TovraCtl::library(), file, "/lib/x.so");
            ADD_FAILURE() << "a damaged registry was accepted";
        } catch (const host::Error& e) {
            EXPECT_NE(std::string(e.what()).find(named), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
        }
        EXPECT_EQ(DllRegisterServer(), TOVRA_E_REGISTRY);
        EXPECT_NE(host::entry::lastError().find(file.string()), std::string::npos);
        EXPECT_EQ(DllUnregisterServer(), TOVRA_E_REGISTRY);
        // Checked after three refused attempts, two to register and one to unregister; none may
        // have rewritten a byte.
        EXPECT_EQ(readFile(file), c.text);
        // Counts the entries of the folder. Exactly one means the registry alone, with no
        // temporary or lock file next to it.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "a file left beside it";
    }
}

// Stops the build if the limits drift apart. The 64 and the column 92 expected in the damaged file
// test depend on this value and must change with it.
static_assert(host::MaxRegistryJsonDepth == form::MaxFormJsonDepth,
              "one nesting limit for the files the program reads");

// Other entries were pretty-printed on every rewrite: a 10 KB registry with
// a deeply nested foreign entry grew to megabytes after one registration.
// They stay compact, each entry on its line.
TEST_F(Registry, ForeignEntriesStayCompact)
{
    // The loop wraps an empty array 60 times, giving 61 nested arrays. Under "extra" they sit
    // inside three objects, the top level, "libraries" and the entry, so the deepest is level 64,
    // exactly the limit. One more round would make the file refused.
    Json nested = Json::array();
    for (int level = 0; level < 60; ++level) {
        Json outer = Json::array();
        for (int k = 0; k < 20; ++k) outer.push_back(k);
        outer.push_back(std::move(nested));
        nested = std::move(outer);
    }
    Json reg = otherLibrary;
    reg["vendor"] = nested;
    reg["libraries"]["{0B1E5C7A-0000-4000-8000-000000000001}"]["extra"] = nested;
    const std::string text = reg.dump();
    writeFile(file, text);
    ASSERT_EQ(DllRegisterServer(), TOVRA_S_OK) << host::entry::lastError();
    const std::string after = readFile(file);
    // The 10000 bytes leave room for TovraCtl's own entries, while indenting the two nested values
    // would go far past it.
    EXPECT_LT(after.size(), text.size() + 10000) << "grew from " << text.size() << " bytes";
    // Fixes the layout: a top-level key is indented by two spaces with its value compact on the
    // same line, and an entry inside a section, as in the next check, by four.
    EXPECT_NE(after.find("\n  \"vendor\": " + nested.dump() + ",\n"), std::string::npos);
    EXPECT_NE(after.find("\n    \"OtherCtl.Knob1\": \"{0B1E5C7A-0000-4000-8000-000000000002}\""), std::string::npos);
    ASSERT_EQ(DllUnregisterServer(), TOVRA_S_OK) << host::entry::lastError();
    EXPECT_EQ(Json::parse(readFile(file)), reg);
}

// Unregistering the last library left an empty registry behind. A registry
// holding anything else (a library, a key of another tool) stays.
TEST_F(Registry, UnregisteringTheLastLibraryRemovesTheFile)
{
    // There is no file at this point, so registration has to create it.
    ASSERT_EQ(DllRegisterServer(), TOVRA_S_OK) << host::entry::lastError();
    ASSERT_TRUE(fs::exists(file));
    ASSERT_EQ(DllUnregisterServer(), TOVRA_S_OK) << host::entry::lastError();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 0) << "a file left beside it";
    ASSERT_EQ(DllUnregisterServer(), TOVRA_S_OK) << "unregistering again from no file";

    const std::string vendorOnly = R"({"format": "tovra-registry", "version": 1, "vendor": {"note": "kept"}})";
    writeFile(file, vendorOnly);
    ASSERT_EQ(DllRegisterServer(), TOVRA_S_OK);
    ASSERT_EQ(DllUnregisterServer(), TOVRA_S_OK);
    // Only the vendor key is compared, so the test leaves open whether empty sections stay in the
    // file.
    EXPECT_EQ(Json::parse(readFile(file))["vendor"], Json::parse(vendorOnly)["vendor"])
        << "another tool's key keeps the file";
}

// Twenty libraries of one class each, for processes that register at once.
constexpr size_t Libraries = 20;

// One library with one class. cls and info point into the strings of the same record and table
// points at its cls, so a copied or moved record would still point into the old one.
struct TestLibrary {
    std::string name, libid, clsid, progId;
    host::ClassInfo cls;
    const host::ClassInfo* table[1] = {&cls};
    host::LibraryInfo info;
};

// Declared ahead because classesOf calls it, while its own body needs the table of classesOf
// functions.
std::array<TestLibrary, Libraries>& testLibraries();

// The classes member of a LibraryInfo is a function without arguments, so it cannot be told which
// library is meant. The index is therefore a template argument, and each library gets a function
// of its own.
template <size_t I> std::span<const host::ClassInfo* const> classesOf() { return testLibraries()[I].table; }

// Expands the indices into an array of function pointers, so an index known only at run time can
// pick one: element 3 is classesOf<3>.
template <size_t... I> constexpr auto classTables(std::index_sequence<I...>)
{
    return std::array<std::span<const host::ClassInfo* const> (*)(), sizeof...(I)>{&classesOf<I>...};
}

std::array<TestLibrary, Libraries>& testLibraries()
{
    static std::array<TestLibrary, Libraries> libs;  // filled in place: the records point into it
    // Runs once, on the first call. It may take the addresses of the classesOf functions but must
    // not call them: they call testLibraries, which would enter this initialization again while it
    // is still running.
    static const bool filled = [] {
        static constexpr auto tables = classTables(std::make_index_sequence<Libraries>());
        for (size_t i = 0; i < Libraries; ++i) {
            TestLibrary& l = libs[i];
            char hex[13];
            // Twelve hexadecimal digits and the terminator fill the 13 characters exactly. Library
            // 10 gets 00000000000A, so the ids are distinct.
            std::snprintf(hex, sizeof hex, "%012zX", i);
            l.name = "Test" + std::to_string(i);
            l.libid = std::string("{7E570000-0000-4000-8000-") + hex + "}";
            l.clsid = std::string("{7E57C1A5-0000-4000-8000-") + hex + "}";
            l.progId = l.name + ".Knob1";
            // The strings above must have their final text before the records are pointed at them.
            l.cls.name = "Knob1";
            l.cls.progId = l.progId;
            l.cls.clsid = l.clsid;
            l.info.name = l.name;
            l.info.libid = l.libid;
            l.info.classes = tables[i];
        }
        return true;
    }();
    (void)filled;
    return libs;
}

// Registration read the file, changed it and renamed a new one over it with
// no lock: of 20 libraries registered at once, 2 to 5 were left. Ten
// processes register a library each and ten unregister one registered
// before, each after a few rounds of both, all at once; nothing is lost.
TEST_F(Registry, ProcessesRegisteringAtOnceLoseNothing)
{
    // Filled before the forks, so each child inherits the finished table.
    auto& libs = testLibraries();
    writeFile(file, otherLibrary.dump());
    // Libraries 10 to 19 are registered beforehand; their processes end on an unregister, so these
    // must be gone at the end.
    for (size_t i = Libraries / 2; i < Libraries; ++i)
        host::registerLibrary(libs[i].info, file, "/lib/" + libs[i].name);

    // A starting gate. No byte is ever written: the children block in read until each copy of the
    // write end is closed, the parent's and those the children inherited. A child that kept its
    // copy open would hold back itself and the others.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (size_t i = 0; i < Libraries; ++i) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child leaves through _exit on both paths, so it runs no destructors of the fixture
        // and does not carry on with the parent's test.
        if (pid == 0) {
            ::close(go[1]);
            char c;
            // At end of file read returns 0 and the loop ends; only a read interrupted by a signal
            // is tried again.
            while (::read(go[0], &c, 1) < 0 && errno == EINTR) {}
            try {
                const host::LibraryInfo& lib = libs[i].info;
                const std::string path = "/lib/" + libs[i].name;
                for (int round = 0; round < 5; ++round) {
                    host::registerLibrary(lib, file, path);
                    host::unregisterLibrary(lib, file);
                }
                // Each round ends unregistered, so libraries 0 to 9 register once more and must be
                // present at the end.
                if (i < Libraries / 2) host::registerLibrary(lib, file, path);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "process %zu: %s\n", i, e.what());
                ::_exit(1);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);  // all start at once
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a process failed";
    }

    // Read only after all children have been waited for, so the file is final.
    const Json reg = Json::parse(readFile(file));
    for (size_t i = 0; i < Libraries; ++i) {
        SCOPED_TRACE(libs[i].name);
        const bool kept = i < Libraries / 2;
        EXPECT_EQ(reg["libraries"].contains(libs[i].libid), kept);
        EXPECT_EQ(reg["classes"].contains(libs[i].clsid), kept);
        EXPECT_EQ(reg["progIds"].contains(libs[i].progId), kept);
    }
    // Ten kept libraries and OtherCtl make 11.
    EXPECT_EQ(reg["libraries"].size(), Libraries / 2 + 1);
    EXPECT_EQ(reg["vendor"], otherLibrary["vendor"]);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "a file left beside it";
}

TEST_F(Registry, LivesWhereTheEnvironmentSays)
{
    struct Case {
        const char* registry;
        const char* xdg;
        const char* home;
        const char* path;
    };
    // The order of precedence is TOVRA_REGISTRY, then XDG_DATA_HOME, then HOME. The third case
    // shows that an empty TOVRA_REGISTRY counts as unset and that a relative XDG_DATA_HOME is
    // passed over.
    const Case cases[] = {
        {"/r/reg.json", "/x", "/h", "/r/reg.json"},
        {nullptr, "/x", "/h", "/x/tovra/registry.json"},
        {"", "relative", "/h", "/h/.local/share/tovra/registry.json"},
        {nullptr, nullptr, "/h", "/h/.local/share/tovra/registry.json"},
    };
    for (const Case& c : cases) {
        // The three guards end with each pass, so no case sees the values of the one before.
        EnvVar r("TOVRA_REGISTRY", c.registry), x("XDG_DATA_HOME", c.xdg), h("HOME", c.home);
        EXPECT_EQ(host::registryPath(), c.path);
    }

    // A missing folder is made; unregistering from no file makes none.
    const fs::path nested = dir / "a" / "b" / "registry.json";
    // Replaces the fixture's value until the test ends; the last check shows that nothing was
    // written to the fixture's file.
    EnvVar r("TOVRA_REGISTRY", nested.c_str());
    ASSERT_EQ(DllUnregisterServer(), TOVRA_S_OK);
    EXPECT_FALSE(fs::exists(nested.parent_path()));
    ASSERT_EQ(DllRegisterServer(), TOVRA_S_OK) << host::entry::lastError();
    EXPECT_EQ(Json::parse(readFile(nested))["progIds"]["TovraCtl.Slider1"], SliderClsid);
    EXPECT_FALSE(fs::exists(file));
}

// The state asked for belongs to the whole process, so the test first asserts that nothing is
// still held. It then takes one kind of hold at a time, to show that each alone keeps the library
// loaded.
TEST(Unload, WaitsForInstancesFactoriesAndLocks)
{
    ASSERT_EQ(DllCanUnloadNow(), TOVRA_S_OK);
    host::Runtime runtime;
    {
        auto factory = host::getClassObject(TovraCtl::library(), SliderClsid);
        ASSERT_NE(factory, nullptr);
        EXPECT_EQ(DllCanUnloadNow(), TOVRA_S_FALSE) << "a factory is held";
        auto slider = factory->createInstance(runtime, "s");
        // With the factory gone, the slider is the only thing left that can hold the library. It
        // is destroyed at the end of the block, before the runtime it was made in.
        factory.reset();
        EXPECT_EQ(DllCanUnloadNow(), TOVRA_S_FALSE) << "an instance is alive";
    }
    EXPECT_EQ(DllCanUnloadNow(), TOVRA_S_OK);

    // The same through the binary face, with a lock that outlives its factory.
    void* out = nullptr;
    EXPECT_EQ(DllGetClassObject("{00000000-0000-0000-0000-000000000000}", TOVRA_IID_CLASSFACTORY, &out),
              TOVRA_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(DllGetClassObject(SliderClsid.data(), "IUnknown", &out), TOVRA_E_NOINTERFACE);
    EXPECT_EQ(DllGetClassObject(nullptr, TOVRA_IID_CLASSFACTORY, &out), TOVRA_E_INVALIDARG);
    // None of the three refused calls may have stored a pointer.
    EXPECT_EQ(out, nullptr);
    // The same class id as SliderClsid in lower case: ids are matched without regard to case.
    ASSERT_EQ(DllGetClassObject("{e89801e2-614c-4dcb-9872-db84f3aadda8}", TOVRA_IID_CLASSFACTORY, &out), TOVRA_S_OK);
    auto* f = static_cast<TovraFactory*>(out);
    TovraInstance* s = nullptr;
    EXPECT_EQ(f->vtbl->createInstance(f, "{48BAC12A-677A-464E-A95C-8104B9A452F2}", &s), TOVRA_E_NOINTERFACE);
    ASSERT_EQ(f->vtbl->createInstance(f, "{F82E7BFE-5468-4348-9598-7EE15DEFBE4A}", &s), TOVRA_S_OK);
    EXPECT_EQ(f->vtbl->lockServer(f, 1), TOVRA_S_OK);
    // The factory and the instance are both released before the check, so only the lock can
    // account for the answer.
    f->vtbl->release(f);
    s->vtbl->release(s);
    EXPECT_EQ(DllCanUnloadNow(), TOVRA_S_FALSE) << "the lock holds";
    // The lock outlived the factory it was taken through, so a factory fetched afresh must be able
    // to undo it.
    ASSERT_EQ(DllGetClassObject(SliderClsid.data(), TOVRA_IID_CLASSFACTORY, &out), TOVRA_S_OK);
    f = static_cast<TovraFactory*>(out);
    EXPECT_EQ(f->vtbl->lockServer(f, 0), TOVRA_S_OK);
    // An unlock without a matching lock is refused, and the last check shows that it leaves the
    // library free to unload.
    EXPECT_EQ(f->vtbl->lockServer(f, 0), TOVRA_E_INVALIDARG);
    f->vtbl->release(f);
    EXPECT_EQ(DllCanUnloadNow(), TOVRA_S_OK);
}

}  // namespace
