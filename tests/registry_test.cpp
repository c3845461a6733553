// Registration beside other libraries, damaged registry files, where the
// registry lives, and when the library may be unloaded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "ctl/TovraCtl.h"
#include "ctl/TovraCtlServer.h"
#include "host/ClassFactory.h"
#include "host/Registry.h"
#include "host/Runtime.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr std::string_view LibId = "{2F5A25A8-D258-4FFC-BB72-1A03CC29160B}";
constexpr std::string_view SliderClsid = "{E89801E2-614C-4DCB-9872-DB84F3AADDA8}";

// Sets an environment variable for one test and puts the old value back.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~EnvVar() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

struct Registry : ::testing::Test {
    fs::path dir = fs::path(::testing::TempDir()) /
                   ("tovra_registry_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::path file = dir / "registry.json";
    std::optional<EnvVar> env;

    void SetUp() override
    {
        fs::remove_all(dir);
        fs::create_directories(dir);
        env.emplace("TOVRA_REGISTRY", file.c_str());
    }
    void TearDown() override { fs::remove_all(dir); }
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
    EXPECT_EQ(reg["classes"].size(), TovraCtl::classes().size() + 1);

    // Registering again changes nothing; unregistering leaves exactly what
    // was there before.
    ASSERT_EQ(DllRegisterServer(), TOVRA_S_OK);
    EXPECT_EQ(readFile(file), once);
    ASSERT_EQ(DllUnregisterServer(), TOVRA_S_OK) << host::entry::lastError();
    EXPECT_EQ(Json::parse(readFile(file)), otherLibrary);
}

TEST_F(Registry, UnregisterRemovesEntriesLeftByAnEarlierVersion)
{
    Json reg = otherLibrary;
    reg["classes"]["{0B1E5C7A-0000-4000-8000-0000000000FF}"] = {{"name", "OldSlider"}, {"library", LibId}};
    reg["progIds"]["TovraCtl.OldSlider"] = "{0B1E5C7A-0000-4000-8000-0000000000FF}";
    writeFile(file, reg.dump());
    ASSERT_EQ(DllUnregisterServer(), TOVRA_S_OK);
    EXPECT_EQ(Json::parse(readFile(file)), otherLibrary);
}

TEST_F(Registry, DamagedFileIsReportedAndLeftAsItWas)
{
    struct Case {
        const char* text;
        const char* why;
    };
    const Case cases[] = {
        {"{\"libraries\": {", "not JSON"},
        {"[1, 2]", "the top level is an array, not an object"},
        {R"({"format": "other"})", "\"format\" is \"other\""},
        {R"({"version": 2})", "\"version\" is 2, not 1"},
        {R"({"classes": []})", "/classes is an array, not an object"},
        {R"({"libraries": {"{X}": "TovraCtl"}})", "/libraries/{X} is \"TovraCtl\", not an object"},
        {R"({"progIds": {"A.B": 7}})", "/progIds/A.B is 7, not a class id"},
        {R"({"classes": {"{X}": {"library": 7}}})", "/classes/{X}/library is 7, not a library id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        writeFile(file, c.text);
        try {
            host::registerLibrary(TovraCtl::library(), file, "/lib/x.so");
            ADD_FAILURE() << "a damaged registry was accepted";
        } catch (const host::Error& e) {
            EXPECT_NE(std::string(e.what()).find("\"" + file.string() + "\" is damaged"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
        }
        EXPECT_EQ(DllRegisterServer(), TOVRA_E_REGISTRY);
        EXPECT_NE(host::entry::lastError().find(file.string()), std::string::npos);
        EXPECT_EQ(DllUnregisterServer(), TOVRA_E_REGISTRY);
        EXPECT_EQ(readFile(file), c.text);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "a file left beside it";
    }
}

TEST_F(Registry, LivesWhereTheEnvironmentSays)
{
    struct Case {
        const char* registry;
        const char* xdg;
        const char* home;
        const char* path;
    };
    const Case cases[] = {
        {"/r/reg.json", "/x", "/h", "/r/reg.json"},
        {nullptr, "/x", "/h", "/x/tovra/registry.json"},
        {"", "relative", "/h", "/h/.local/share/tovra/registry.json"},
        {nullptr, nullptr, "/h", "/h/.local/share/tovra/registry.json"},
    };
    for (const Case& c : cases) {
        EnvVar r("TOVRA_REGISTRY", c.registry), x("XDG_DATA_HOME", c.xdg), h("HOME", c.home);
        EXPECT_EQ(host::registryPath(), c.path);
    }

    // A missing folder is made; unregistering from no file makes none.
    const fs::path nested = dir / "a" / "b" / "registry.json";
    EnvVar r("TOVRA_REGISTRY", nested.c_str());
    ASSERT_EQ(DllUnregisterServer(), TOVRA_S_OK);
    EXPECT_FALSE(fs::exists(nested.parent_path()));
    ASSERT_EQ(DllRegisterServer(), TOVRA_S_OK) << host::entry::lastError();
    EXPECT_EQ(Json::parse(readFile(nested))["progIds"]["TovraCtl.Slider1"], SliderClsid);
    EXPECT_FALSE(fs::exists(file));
}

TEST(Unload, WaitsForInstancesFactoriesAndLocks)
{
    ASSERT_EQ(DllCanUnloadNow(), TOVRA_S_OK);
    host::Runtime runtime;
    {
        auto factory = host::getClassObject(TovraCtl::library(), SliderClsid);
        ASSERT_NE(factory, nullptr);
        EXPECT_EQ(DllCanUnloadNow(), TOVRA_S_FALSE) << "a factory is held";
        auto slider = factory->createInstance(runtime, "s");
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
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(DllGetClassObject("{e89801e2-614c-4dcb-9872-db84f3aadda8}", TOVRA_IID_CLASSFACTORY, &out), TOVRA_S_OK);
    auto* f = static_cast<TovraFactory*>(out);
    TovraInstance* s = nullptr;
    EXPECT_EQ(f->vtbl->createInstance(f, "{48BAC12A-677A-464E-A95C-8104B9A452F2}", &s), TOVRA_E_NOINTERFACE);
    ASSERT_EQ(f->vtbl->createInstance(f, "{F82E7BFE-5468-4348-9598-7EE15DEFBE4A}", &s), TOVRA_S_OK);
    EXPECT_EQ(f->vtbl->lockServer(f, 1), TOVRA_S_OK);
    f->vtbl->release(f);
    s->vtbl->release(s);
    EXPECT_EQ(DllCanUnloadNow(), TOVRA_S_FALSE) << "the lock holds";
    ASSERT_EQ(DllGetClassObject(SliderClsid.data(), TOVRA_IID_CLASSFACTORY, &out), TOVRA_S_OK);
    f = static_cast<TovraFactory*>(out);
    EXPECT_EQ(f->vtbl->lockServer(f, 0), TOVRA_S_OK);
    EXPECT_EQ(f->vtbl->lockServer(f, 0), TOVRA_E_INVALIDARG);
    f->vtbl->release(f);
    EXPECT_EQ(DllCanUnloadNow(), TOVRA_S_OK);
}

}  // namespace
