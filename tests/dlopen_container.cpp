// A container that knows the library only as a file: it loads
// libTovraCtl.so, registers it into a registry of its own, finds the slider's
// class id there, and drives a slider through the binary face alone
// (host/com/ComponentAbi.h): dispatch by member id and an event connection by
// event id. Handlers release the instance that raised their event, while its
// Value put is still running, in a Slider1 and in a DSPSlider1 (whose put
// raises UpdateValue twice, once from inside its child slider's put). It
// links none of the library's code.
//
//   tovra_dlopen_container PATH/libTovraCtl.so
#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "host/com/ComponentAbi.h"

namespace {

namespace fs = std::filesystem;

// The published ids of the slider's default and event interfaces, and the
// DSPSlider1's Value.
constexpr int32_t ValueId = 0x68030002;
constexpr int32_t FocusedId = 0x68030000;
constexpr int32_t UpdateValueId = 1;
constexpr int32_t ChangeId = 2;
constexpr int32_t DspValueId = 0x68030005;

int failures = 0;

void check(bool ok, const std::string& what)
{
    std::cout << (ok ? "ok     " : "FAILED ") << what << "\n";
    if (!ok) ++failures;
}

template <class F> F symbol(void* library, const char* name)
{
    void* p = ::dlsym(library, name);
    check(p != nullptr, std::string("the library exports ") + name);
    return reinterpret_cast<F>(p);
}

TovraValue single(float v)
{
    TovraValue r{};
    r.type = TOVRA_VT_SINGLE;
    r.u.single = v;
    return r;
}

nlohmann::json readJson(const fs::path& p)
{
    std::ifstream in(p);
    return nlohmann::json::parse(in, nullptr, false);
}

// What the handlers of one instance saw while a handler released it.
struct ReleaseWatch {
    TovraInstance* instance = nullptr;
    TovraDllCanUnloadNowFn canUnloadNow = nullptr;
    int32_t valueId = 0;
    int releases = 0;           // releases done by a handler
    int heardAfterRelease = 0;  // events that reached a handler after the release
    bool aliveDuringCall = true;
    bool callAfterReleaseRefused = true;
};

// The first handler to run releases the instance; every later one counts
// that it was still called.
void releasingHandler(void* context, int32_t)
{
    auto& w = *static_cast<ReleaseWatch*>(context);
    if (w.releases) {
        ++w.heardAfterRelease;
        return;
    }
    w.instance->vtbl->release(w.instance);
    ++w.releases;
    // The instance is ended for its owner, but the control's code that raised
    // the event is still running: nothing may be freed under it yet.
    w.aliveDuringCall = w.canUnloadNow() == TOVRA_S_FALSE;
    TovraValue got{};
    w.callAfterReleaseRefused =
        w.instance->vtbl->invoke(w.instance, w.valueId, TOVRA_INVOKE_GET, nullptr, &got, nullptr) == TOVRA_E_INVALIDARG;
}

// A new instance of `clsid` with releasingHandler on `events`, released by it
// during a put of Value; the put returns and the instance is gone.
void releaseDuringPut(TovraDllGetClassObjectFn getClassObject, TovraDllCanUnloadNowFn canUnloadNow,
                      const std::string& clsid, const std::string& what, int32_t valueId,
                      std::initializer_list<int32_t> events)
{
    void* out = nullptr;
    if (getClassObject(clsid.c_str(), TOVRA_IID_CLASSFACTORY, &out) != TOVRA_S_OK || !out) {
        check(false, what + ": DllGetClassObject");
        return;
    }
    auto* factory = static_cast<TovraFactory*>(out);
    ReleaseWatch w;
    w.canUnloadNow = canUnloadNow;
    w.valueId = valueId;
    const int32_t created = factory->vtbl->createInstance(factory, nullptr, &w.instance);
    factory->vtbl->release(factory);
    if (created != TOVRA_S_OK || !w.instance) {
        check(false, what + ": createInstance");
        return;
    }
    bool connected = true;
    for (const int32_t e : events)
        for (int n = 0; n < 2; ++n)
            connected = connected && w.instance->vtbl->connect(w.instance, e, &releasingHandler, &w) == TOVRA_S_OK;
    check(connected, what + ": two releasing handlers on each event");
    const TovraValue v = single(7);
    TovraValue result{};
    TovraError error{};
    const int32_t status = w.instance->vtbl->invoke(w.instance, valueId, TOVRA_INVOKE_PUT, &v, &result, &error);
    check(status == TOVRA_S_OK && result.type == TOVRA_VT_EMPTY,
          what + ": the put of Value during which a handler released the instance succeeds");
    check(w.releases == 1 && w.aliveDuringCall, what + ": the released instance lives on until the put returns");
    check(w.callAfterReleaseRefused, what + ": a call after the release is refused");
    check(w.heardAfterRelease == 0, what + ": no handler hears an event after the release");
    check(canUnloadNow() == TOVRA_S_OK, what + ": the instance is gone once the put returns");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: tovra_dlopen_container LIBRARY.so\n";
        return 2;
    }
    char dirTemplate[] = "/tmp/tovra-dlopen-XXXXXX";
    if (!::mkdtemp(dirTemplate)) return 2;
    const fs::path dir = dirTemplate;
    const fs::path registry = dir / "registry.json";
    ::setenv("TOVRA_REGISTRY", registry.c_str(), 1);

    void* library = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::cerr << "cannot load " << argv[1] << ": " << ::dlerror() << "\n";
        return 1;
    }
    const auto registerServer = symbol<TovraDllRegisterServerFn>(library, "DllRegisterServer");
    const auto unregisterServer = symbol<TovraDllUnregisterServerFn>(library, "DllUnregisterServer");
    const auto getClassObject = symbol<TovraDllGetClassObjectFn>(library, "DllGetClassObject");
    const auto canUnloadNow = symbol<TovraDllCanUnloadNowFn>(library, "DllCanUnloadNow");
    if (failures) return 1;

    check(registerServer() == TOVRA_S_OK, "DllRegisterServer");
    const nlohmann::json reg = readJson(registry);
    const std::string clsid = reg["progIds"].value("TovraCtl.Slider1", "");
    check(!clsid.empty(), "the registry maps TovraCtl.Slider1 to " + clsid);
    const nlohmann::json& entry = reg["classes"][clsid];
    check(entry.value("server", "") == fs::canonical(argv[1]).string(), "the class is served by the file loaded");
    const std::string iid = entry.value("interface", "");

    void* out = nullptr;
    check(getClassObject("{00000000-0000-0000-0000-000000000000}", TOVRA_IID_CLASSFACTORY, &out) ==
                  TOVRA_E_CLASSNOTAVAILABLE &&
              !out,
          "no factory for an unknown class id");
    check(getClassObject(clsid.c_str(), TOVRA_IID_CLASSFACTORY, &out) == TOVRA_S_OK && out, "DllGetClassObject");
    auto* factory = static_cast<TovraFactory*>(out);
    if (!factory) return 1;
    check(canUnloadNow() == TOVRA_S_FALSE, "a held factory keeps the library loaded");
    TovraInstance* slider = nullptr;
    check(factory->vtbl->createInstance(factory, iid.c_str(), &slider) == TOVRA_S_OK && slider, "createInstance");
    factory->vtbl->release(factory);
    if (!slider) return 1;
    check(canUnloadNow() == TOVRA_S_FALSE, "a live instance keeps the library loaded");

    int updates = 0;
    check(slider->vtbl->connect(
              slider, UpdateValueId, [](void* n, int32_t) { ++*static_cast<int*>(n); }, &updates) == TOVRA_S_OK,
          "connect UpdateValue");
    const TovraValue v42 = single(42);
    check(slider->vtbl->invoke(slider, ValueId, TOVRA_INVOKE_PUT, &v42, nullptr, nullptr) == TOVRA_S_OK,
          "put Value 42");
    check(updates == 1, "UpdateValue raised by the change");
    check(slider->vtbl->invoke(slider, ValueId, TOVRA_INVOKE_PUT, &v42, nullptr, nullptr) == TOVRA_S_OK && updates == 1,
          "no UpdateValue when the value stays");
    TovraValue got{};
    check(slider->vtbl->invoke(slider, ValueId, TOVRA_INVOKE_GET, nullptr, &got, nullptr) == TOVRA_S_OK &&
              got.type == TOVRA_VT_SINGLE && got.u.single == 42.0f,
          "get Value gives 42");

    TovraValue yes{};
    yes.type = TOVRA_VT_BOOLEAN;
    yes.u.boolean = -1;
    TovraError error{};
    check(slider->vtbl->invoke(slider, FocusedId, TOVRA_INVOKE_PUT, &yes, nullptr, &error) == TOVRA_E_EXCEPTION &&
              error.number == 382 && error.message && *error.message,
          "put Focused is refused with 382");
    check(slider->vtbl->invoke(slider, 0x12345678, TOVRA_INVOKE_GET, nullptr, &got, &error) == TOVRA_E_EXCEPTION &&
              error.number == 438,
          "an unknown member id fails with 438");

    slider->vtbl->release(slider);
    check(canUnloadNow() == TOVRA_S_OK, "DllCanUnloadNow once all is released");

    const std::string dspClsid = reg["progIds"].value("TovraCtl.DSPSlider1", "");
    releaseDuringPut(getClassObject, canUnloadNow, clsid, "Slider1", ValueId, {UpdateValueId});
    releaseDuringPut(getClassObject, canUnloadNow, dspClsid, "DSPSlider1", DspValueId, {ChangeId, UpdateValueId});

    check(unregisterServer() == TOVRA_S_OK, "DllUnregisterServer");
    check(!fs::exists(registry), "unregistering the only library removes the registry file");
    check(::dlclose(library) == 0, "dlclose");

    fs::remove_all(dir);
    std::cout << (failures ? "FAILED\n" : "passed\n");
    return failures ? 1 : 0;
}
