// A test host for the TovraCtl LV2 UI, as plugin hosts load it: lilv finds
// the plugin and its UI, suil instantiates the UI in an X11 window of ours
// (with ui:portMap and ui:touch), port events go in through suil, input
// comes from the X server (XTest), and every port write and touch the UI
// makes is recorded. Some checks load the UI library themselves, to offer
// it features a suil host always gives (a parent window, a URID map).
//
// Run by lv2_host_test.sh, which starts Xvfb and writes the bundles into
// $TOVRA_TEST_LV2 (also on LV2_PATH): ambience.lv2 (the reverb screen on
// the mda Ambience reverb) and the generated gen-*.lv2.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <dbus/dbus.h>
#include <dlfcn.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
#include <suil/suil.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "form/Bindings.h"
#include "form/Form.h"
#include "host/runtime/Runtime.h"
#include "host/value/Color.h"
#include "lv2/Bundle.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;

const fs::path Bundles = [] {
    const char* d = std::getenv("TOVRA_TEST_LV2");
    return fs::path(d ? d : "");
}();
const std::string Ambience = "http://drobilla.net/plugins/mda/Ambience";
std::string uiOf(const std::string& plugin) { return "urn:tovractl:lv2ui:" + plugin; }

// ---- What the UI does to its host -------------------------------------------------------

struct Write {
    uint32_t port;
    float value;
};

struct Controller;
int logVprintf(LV2_Log_Handle h, LV2_URID, const char* fmt, va_list ap);
int logPrintf(LV2_Log_Handle h, LV2_URID type, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const int n = logVprintf(h, type, fmt, ap);
    va_end(ap);
    return n;
}

// One host side of a UI: the controller suil hands back, the features.
struct Controller {
    const LilvPlugin* plugin = nullptr;
    std::vector<Write> writes;
    std::vector<std::pair<uint32_t, bool>> touches;
    std::vector<std::string> logs;
    std::vector<std::string> uris;  // URID n is uris[n - 1]
    int width = 0, height = 0;      // as ui:resize told
    int badWrites = 0;

    LV2_URID_Map map{this, [](LV2_URID_Map_Handle h, const char* uri) -> LV2_URID {
                         auto& u = static_cast<Controller*>(h)->uris;
                         for (size_t i = 0; i < u.size(); ++i)
                             if (u[i] == uri) return LV2_URID(i + 1);
                         u.emplace_back(uri);
                         return LV2_URID(u.size());
                     }};
    LV2_Log_Log log{this, &logPrintf, &logVprintf};
    std::function<void(int, int)> answer;  // the host laying its window out to a size asked
    LV2UI_Resize resize{this, [](LV2UI_Feature_Handle h, int w, int hh) {
                            auto* self = static_cast<Controller*>(h);
                            self->width = w;
                            self->height = hh;
                            if (self->answer) self->answer(w, hh);
                            return 0;
                        }};

    bool logged(std::string_view part) const
    {
        for (const std::string& l : logs)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

int logVprintf(LV2_Log_Handle h, LV2_URID, const char* fmt, va_list ap)
{
    char buffer[1024];
    const int n = std::vsnprintf(buffer, sizeof buffer, fmt, ap);
    static_cast<Controller*>(h)->logs.emplace_back(buffer);
    return n;
}

// lilv, once: the plugins and their UIs on LV2_PATH.
struct World {
    LilvWorld* world = lilv_world_new();
    World() { lilv_world_load_all(world); }
    ~World() { lilv_world_free(world); }
    const LilvPlugin* plugin(const std::string& uri) const
    {
        LilvNode* u = lilv_new_uri(world, uri.c_str());
        const LilvPlugin* p = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), u);
        lilv_node_free(u);
        return p;
    }
};
World& world()
{
    static World w;
    return w;
}

// An X connection of the test's own, for parents, XTest input and pixels.
struct Screen {
    Display* dpy = XOpenDisplay(nullptr);
    ~Screen()
    {
        if (dpy) XCloseDisplay(dpy);
    }
    Window parent(int x, int y, int w, int h)
    {
        const Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), x, y, unsigned(w), unsigned(h), 0, 0, 0);
        XMapRaised(dpy, win);
        XSync(dpy, False);
        return win;
    }
};

size_t differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    if (a.size() != b.size()) return std::max(a.size(), b.size());
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

// Runs `idle` (a host's idle call) every few milliseconds until `done`
// holds: what the UI shows and does comes from the X server and from its
// idle calls, whose pace a loaded machine sets. False after 20 s.
bool idleFor(Display* dpy, const std::function<void()>& idle, const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        XSync(dpy, False);
        idle();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The window's pixels as 0xRRGGBB.
std::vector<uint32_t> pixelsOf(Display* dpy, Window w, int width, int height)
{
    std::vector<uint32_t> out;
    XImage* image = XGetImage(dpy, w, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) return out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) out.push_back(uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF);
    XDestroyImage(image);
    return out;
}

// The window is on the screen, where input can reach it.
bool viewable(Display* dpy, Window w)
{
    XWindowAttributes a;
    return XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
}

// A UI instantiated through suil in a parent window of ours.
class Ui {
public:
    Ui(Screen& screen, const std::string& pluginUri, int x = 0, int y = 0) : screen_(screen), x_(x), y_(y)
    {
        c_.plugin = world().plugin(pluginUri);
        if (!c_.plugin) throw std::runtime_error("no plugin " + pluginUri);
        parent_ = screen.parent(x, y, 1200, 800);
        host_ = suil_host_new(
            [](SuilController c, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer) {
                auto* self = static_cast<Controller*>(c);
                if (size != sizeof(float) || protocol != 0 || !buffer) return void(++self->badWrites);
                float v;
                std::memcpy(&v, buffer, sizeof v);
                if (!std::isfinite(v)) ++self->badWrites;
                self->writes.push_back({port, v});
            },
            [](SuilController c, const char* symbol) -> uint32_t {
                const LilvPlugin* p = static_cast<Controller*>(c)->plugin;
                LilvNode* s = lilv_new_string(world().world, symbol);
                const LilvPort* port = lilv_plugin_get_port_by_symbol(p, s);
                lilv_node_free(s);
                return port ? lilv_port_get_index(p, port) : LV2UI_INVALID_PORT_INDEX;
            },
            nullptr, nullptr);
        suil_host_set_touch_func(host_, [](SuilController c, uint32_t port, bool grabbed) {
            static_cast<Controller*>(c)->touches.emplace_back(port, grabbed);
        });
        LilvUIs* uis = lilv_plugin_get_uis(c_.plugin);
        LilvNode* uiUri = lilv_new_uri(world().world, uiOf(pluginUri).c_str());
        const LilvUI* ui = lilv_uis_get_by_uri(uis, uiUri);
        lilv_node_free(uiUri);
        if (!ui) {
            lilv_uis_free(uis);
            throw std::runtime_error("no TovraCtl UI for " + pluginUri);
        }
        char* bundle = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_bundle_uri(ui)), nullptr);
        char* binary = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), nullptr);
        const LV2_Feature parentF{LV2_UI__parent, reinterpret_cast<void*>(parent_)};
        const LV2_Feature mapF{LV2_URID__map, &c_.map};
        const LV2_Feature logF{LV2_LOG__log, &c_.log};
        const LV2_Feature resizeF{LV2_UI__resize, &c_.resize};
        const LV2_Feature* features[] = {&parentF, &mapF, &logF, &resizeF, nullptr};
        instance_ = suil_instance_new(host_, &c_, LV2_UI__X11UI, pluginUri.c_str(), uiOf(pluginUri).c_str(),
                                      LV2_UI__X11UI, bundle, binary, features);
        lilv_free(bundle);
        lilv_free(binary);
        lilv_uis_free(uis);
        if (!instance_) throw std::runtime_error("suil could not instantiate the UI of " + pluginUri);
        idle_ =
            static_cast<const LV2UI_Idle_Interface*>(suil_instance_extension_data(instance_, LV2_UI__idleInterface));
        window_ = Window(reinterpret_cast<uintptr_t>(suil_instance_get_widget(instance_)));
    }
    ~Ui()
    {
        cleanup();
        suil_host_free(host_);
        if (parent_) XDestroyWindow(screen_.dpy, parent_);
        XSync(screen_.dpy, False);
    }
    // The host's window destroyed while the UI is still there.
    void destroyParent()
    {
        XDestroyWindow(screen_.dpy, parent_);
        XSync(screen_.dpy, False);
        parent_ = 0;
    }
    int idleOnce() { return instance_ ? closed_ = idle_->idle(suil_instance_get_handle(instance_)) : 1; }
    // The host's cleanup of the UI, now.
    void cleanup()
    {
        if (instance_) suil_instance_free(instance_);
        instance_ = nullptr;
    }
    Window parent() const { return parent_; }
    void resizeParent(int w, int h)
    {
        XResizeWindow(screen_.dpy, parent_, unsigned(w), unsigned(h));
        XFlush(screen_.dpy);
    }
    // The host telling the UI its window's new size (the UI's ui:resize).
    void hostSays(int w, int h)
    {
        const auto* r = static_cast<const LV2UI_Resize*>(suil_instance_extension_data(instance_, LV2_UI__resize));
        ASSERT_NE(r, nullptr);
        r->ui_resize(suil_instance_get_handle(instance_), w, h);
    }
    Ui(const Ui&) = delete;
    Ui& operator=(const Ui&) = delete;

    Controller& c() { return c_; }
    bool hasIdle() const { return idle_ != nullptr; }
    Window window() const { return window_; }
    // The last idle call said the UI is closed.
    bool closed() const { return closed_ != 0; }

    // Idle calls, as a host's timer makes them, until `done` holds; false
    // when it did not within the time a loaded machine may take.
    bool idleUntil(const std::function<bool()>& done)
    {
        return idleFor(
            screen_.dpy, [&] { idleOnce(); }, done);
    }
    // Idle calls until the window shows `want` (w × h pixels); the pixels
    // that differ then.
    size_t shows(const std::vector<uint32_t>& want, int w, int h)
    {
        size_t wrong = 0;
        idleUntil([&] { return (wrong = differing(pixels(w, h), want)) == 0; });
        return wrong;
    }
    void portEvent(uint32_t port, float v, uint32_t size = 4, uint32_t protocol = 0)
    {
        suil_instance_port_event(instance_, port, size, protocol, &v);
    }

    // Real X input at pixels of the UI.
    void move(int x, int y) { XTestFakeMotionEvent(screen_.dpy, DefaultScreen(screen_.dpy), x_ + x, y_ + y, 0); }
    void button(bool down) { XTestFakeButtonEvent(screen_.dpy, 1, down, 0); }
    void drag(int x, int y, int toX)
    {
        move(x, y);
        button(true);
        for (int i = 1; i <= 4; ++i) move(x + (toX - x) * i / 4, y);
        button(false);
    }
    void key(KeySym sym)
    {
        const KeyCode code = XKeysymToKeycode(screen_.dpy, sym);
        XTestFakeKeyEvent(screen_.dpy, code, True, 0);
        XTestFakeKeyEvent(screen_.dpy, code, False, 0);
    }
    void click(int x, int y)
    {
        move(x, y);
        button(true);
        button(false);
    }

    // The window's pixels as 0xRRGGBB.
    std::vector<uint32_t> pixels(int w, int h) { return pixelsOf(screen_.dpy, window_, w, h); }

private:
    Screen& screen_;
    int x_, y_;
    Controller c_;
    Window parent_ = 0;
    SuilHost* host_ = nullptr;
    SuilInstance* instance_ = nullptr;
    const LV2UI_Idle_Interface* idle_ = nullptr;
    Window window_ = 0;
    int closed_ = 0;
};

// The form of a bundle drawn by the program's own form runner, with some
// parameters set: what the UI must show.
std::vector<uint32_t> expected(const fs::path& bundle, const std::map<std::string, double>& values, int& w, int& h)
{
    form::FormDescription d = form::readFormFile((bundle / "ui.form").string());
    for (form::FormParameter& p : d.parameters)
        if (values.count(p.symbol)) p.value = values.at(p.symbol);
    host::Runtime runtime;
    form::Form form(runtime, d, "expected");
    form.show();
    const host::Bitmap image = form.compose();
    w = image.width();
    h = image.height();
    std::vector<uint32_t> out;
    for (uint32_t p : image.pixels()) out.push_back(p & 0xFFFFFF);
    return out;
}

struct Lv2Host : ::testing::Test {
    Screen screen;
    void SetUp() override
    {
        if (!screen.dpy) GTEST_SKIP() << "no X display";
        if (Bundles.empty()) GTEST_SKIP() << "TOVRA_TEST_LV2 is not set";
        if (!world().plugin(Ambience)) GTEST_SKIP() << "mda-lv2 is not installed";
    }
};

// The ambience form's places (pixels): the Mix slider's track and Reset.
constexpr int MixX = 24 + 150, MixY = 171 + 32, ResetX = 310, ResetY = 304;
constexpr uint32_t SizePort = 0, MixPort = 2;

TEST_F(Lv2Host, ShowsTheFormAndPortEventsWithoutEchoes)
{
    Ui ui(screen, Ambience);
    ASSERT_TRUE(ui.hasIdle());
    int w, h;
    EXPECT_EQ(ui.shows(expected(Bundles / "ambience.lv2", {}, w, h), 360, 325), 0u);
    EXPECT_EQ(ui.c().width, 360);
    EXPECT_EQ(ui.c().height, 325);

    ui.portEvent(MixPort, 0.25f);
    ui.portEvent(SizePort, 0.1f);
    EXPECT_EQ(ui.shows(expected(Bundles / "ambience.lv2", {{"mix", 0.25f}, {"size", 0.1f}}, w, h), w, h), 0u);
    EXPECT_TRUE(ui.c().writes.empty());
    EXPECT_TRUE(ui.c().logs.empty());
}

// A UI on the screen, taking input, with its first picture drawn.
void shown(Ui& ui)
{
    int w, h;
    EXPECT_EQ(ui.shows(expected(Bundles / "ambience.lv2", {}, w, h), 360, 325), 0u);
}

// The gesture ended: the release was taken.
bool released(Ui& ui) { return !ui.c().touches.empty() && !ui.c().touches.back().second; }

TEST_F(Lv2Host, ADragWritesItsPortOnlyBracketedByTouch)
{
    Ui ui(screen, Ambience);
    shown(ui);
    ui.drag(MixX, MixY, MixX - 100);
    ASSERT_TRUE(ui.idleUntil([&] { return released(ui); }));
    const auto& writes = ui.c().writes;
    ASSERT_FALSE(writes.empty());
    for (size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(writes[i].port, MixPort);
        EXPECT_GE(writes[i].value, 0);
        if (i) {
            EXPECT_LT(writes[i].value, writes[i - 1].value);
        }
    }
    EXPECT_LT(writes.back().value, 0.9f);
    EXPECT_EQ(ui.c().touches, (std::vector<std::pair<uint32_t, bool>>{{MixPort, true}, {MixPort, false}}));
    EXPECT_EQ(ui.c().badWrites, 0);

    // The host sends the value back, as hosts do: nothing goes out again,
    // then (port events are taken at once) or at the next idle call.
    const size_t n = writes.size();
    ui.portEvent(MixPort, writes.back().value);
    ui.idleOnce();
    EXPECT_EQ(ui.c().writes.size(), n);
}

// The moves an idle call finds reach the form as one, the pointer's latest
// place: a drag shows and writes where the pointer is, never a place it has
// already left (and no idle call later).
TEST_F(Lv2Host, TheMovesAnIdleCallFindsReachTheFormAsTheLatest)
{
    Ui ui(screen, Ambience);
    shown(ui);
    struct Release {
        Ui& ui;
        ~Release() { ui.button(false); }  // whatever fails, no button stays held for the next test
    } release{ui};
    ui.move(MixX, MixY);
    ui.button(true);
    ui.move(MixX - 10, MixY);
    ASSERT_TRUE(ui.idleUntil([&] { return ui.c().writes.size() == 1; }));
    // A quiet frame since that move: the next is due at once.
    const auto quiet = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    ASSERT_TRUE(ui.idleUntil([&] { return std::chrono::steady_clock::now() > quiet; }));
    for (int i = 1; i <= 5; ++i) ui.move(MixX - 10 - 20 * i, MixY);
    // Two round trips: the server has written every event of the moves to
    // the UI's connection before the second one answers (the idle calls
    // below make one each).
    XSync(screen.dpy, False);
    ASSERT_TRUE(ui.idleUntil([&] { return ui.c().writes.size() >= 2; }));
    ui.button(false);
    ASSERT_TRUE(ui.idleUntil([&] { return released(ui); }));
    const auto& writes = ui.c().writes;
    ASSERT_EQ(writes.size(), 2u) << "the moves went one by one: " << writes[1].value << " first";
    EXPECT_LT(writes[1].value, writes[0].value - 0.3f);
}

TEST_F(Lv2Host, KeysOnTheFocusedSliderWriteExactSteps)
{
    Ui ui(screen, Ambience);
    shown(ui);
    ui.click(MixX, MixY);  // focus, no move: nothing written
    const auto focused = [&] {
        Window w;
        int revert;
        XGetInputFocus(screen.dpy, &w, &revert);
        return w == ui.window();
    };
    ASSERT_TRUE(ui.idleUntil(focused));
    EXPECT_TRUE(ui.c().writes.empty());
    ui.key(XK_minus);
    ui.key(XK_minus);
    ASSERT_TRUE(ui.idleUntil([&] { return ui.c().writes.size() >= 2; }));
    ASSERT_EQ(ui.c().writes.size(), 2u);
    EXPECT_EQ(ui.c().writes[0].port, MixPort);
    EXPECT_EQ(ui.c().writes[0].value, 0.9f - 0.01f);
    EXPECT_EQ(ui.c().writes[1].value, 0.9f - 0.01f - 0.01f);
    EXPECT_TRUE(ui.c().touches.empty());  // keys are no gesture
}

TEST_F(Lv2Host, ResetWritesExactlyThePortsAwayFromTheirDefaults)
{
    Ui ui(screen, Ambience);
    shown(ui);
    ui.portEvent(MixPort, 0.3f);
    ui.portEvent(3, 0.5f);  // output, at its default
    ui.click(ResetX, ResetY);
    ASSERT_TRUE(ui.idleUntil([&] { return !ui.c().writes.empty(); }));
    ASSERT_EQ(ui.c().writes.size(), 1u);
    EXPECT_EQ(ui.c().writes[0].port, MixPort);
    EXPECT_FLOAT_EQ(ui.c().writes[0].value, 0.9f);
}

TEST_F(Lv2Host, BadPortEventsAreLoggedAndNothingIsWritten)
{
    struct Case {
        const char* what;
        uint32_t port;
        float value;
        uint32_t size, protocol;
        const char* logged;
    };
    const Case cases[] = {
        {"NaN", MixPort, NAN, 4, 0, "is not a number the port can take"},
        {"infinity", MixPort, INFINITY, 4, 0, "is not a number the port can take"},
        {"minus infinity", SizePort, -INFINITY, 4, 0, "is not a number the port can take"},
        {"wrong size", MixPort, 0.5f, 8, 0, "of 8 bytes instead of 4"},
        {"unknown protocol", MixPort, 0.5f, 4, 7, "protocol 7 is not understood"},
        {"out of range", MixPort, 7, 4, 0, "outside 0 to 1: shown clamped"},
        {"no such port", 99, 0.5f, 4, 0, "port 99: the plugin has no such port (it has 8): ignored"},
    };
    Ui ui(screen, Ambience);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui.c().logs.clear();
        ui.portEvent(c.port, c.value, c.size, c.protocol);
        ui.idleUntil([&] { return ui.c().logged(c.logged); });
        EXPECT_TRUE(ui.c().logged(c.logged)) << (ui.c().logs.empty() ? "nothing logged" : ui.c().logs[0]);
    }
    ui.portEvent(5, 0.5f);  // an audio port, which the form shows nowhere
    int w, h;
    EXPECT_EQ(ui.shows(expected(Bundles / "ambience.lv2", {{"mix", 1}}, w, h), 360, 325), 0u);
    EXPECT_TRUE(ui.c().writes.empty());
}

TEST_F(Lv2Host, TwoInstancesAtOnceEachWithItsOwnState)
{
    Ui a(screen, Ambience, 0, 0);
    Ui b(screen, Ambience, 400, 0);
    a.portEvent(MixPort, 0.1f);
    int w, h;
    EXPECT_EQ(a.shows(expected(Bundles / "ambience.lv2", {{"mix", 0.1f}}, w, h), 360, 325), 0u);
    EXPECT_EQ(b.shows(expected(Bundles / "ambience.lv2", {}, w, h), 360, 325), 0u);
    b.drag(MixX, MixY, MixX - 50);
    ASSERT_TRUE(b.idleUntil([&] { return released(b); }));
    a.idleOnce();
    EXPECT_TRUE(a.c().writes.empty());
    EXPECT_FALSE(b.c().writes.empty());
}

// A key that neither the screen nor the focused control uses goes on to the
// host's window, press and release, as a host's own keys (Space runs a
// transport): a chord too. One the slider takes stays with the UI. The
// host's window asks for none of X's key events, as GTK 3's and Qt's,
// which read keys through XInput 2: the keys reach the program that made it.
TEST_F(Lv2Host, KeysTheUiDoesNotUseGoOnToTheHostsWindow)
{
    Ui ui(screen, Ambience);
    shown(ui);
    std::vector<std::pair<int, KeySym>> got;  // KeyPress or KeyRelease, and the key
    const auto heard = [&](size_t n) {
        while (XPending(screen.dpy)) {
            XEvent e;
            XNextEvent(screen.dpy, &e);
            if ((e.type == KeyPress || e.type == KeyRelease) && e.xkey.window == ui.parent() && e.xkey.send_event)
                got.emplace_back(e.type, XLookupKeysym(&e.xkey, 0));
        }
        return got.size() >= n;
    };
    ui.click(MixX, MixY);
    ASSERT_TRUE(ui.idleUntil([&] {
        Window w;
        int revert;
        XGetInputFocus(screen.dpy, &w, &revert);
        return w == ui.window();
    }));
    ui.key(XK_space);
    ASSERT_TRUE(ui.idleUntil([&] { return heard(2); }));
    EXPECT_EQ(got, (std::vector<std::pair<int, KeySym>>{{KeyPress, XK_space}, {KeyRelease, XK_space}}));
    // The slider's own key: a step written, nothing for the host.
    got.clear();
    ui.key(XK_minus);
    ASSERT_TRUE(ui.idleUntil([&] { return !ui.c().writes.empty(); }));
    ui.key(XK_a);
    ASSERT_TRUE(ui.idleUntil([&] { return heard(2); }));
    EXPECT_EQ(got, (std::vector<std::pair<int, KeySym>>{{KeyPress, XK_a}, {KeyRelease, XK_a}}));
    EXPECT_EQ(ui.c().writes.size(), 1u);
}

// Closing the host's window, or the UI, during a drag ends the host's
// gesture: a touch begin has its end, with no release ever coming.
TEST_F(Lv2Host, AGestureUnderWayEndsWhenTheUiGoesOrItsWindowIsHidden)
{
    enum How { Cleanup, Hidden, Destroyed };
    for (const How how : {Cleanup, Hidden, Destroyed}) {
        SCOPED_TRACE(how);
        Ui ui(screen, Ambience);
        shown(ui);
        ui.move(MixX, MixY);
        ui.button(true);
        ui.move(MixX - 40, MixY);
        ASSERT_TRUE(ui.idleUntil([&] { return !ui.c().writes.empty(); }));
        ASSERT_EQ(ui.c().touches, (std::vector<std::pair<uint32_t, bool>>{{MixPort, true}}));
        if (how == Cleanup) {
            ui.cleanup();
        } else if (how == Hidden) {
            XUnmapWindow(screen.dpy, ui.parent());
            EXPECT_TRUE(ui.idleUntil([&] { return released(ui); }));
        } else {
            ui.destroyParent();
            EXPECT_TRUE(ui.idleUntil([&] { return ui.closed(); }));
        }
        EXPECT_EQ(ui.c().touches, (std::vector<std::pair<uint32_t, bool>>{{MixPort, true}, {MixPort, false}}));
        ui.button(false);
        XSync(screen.dpy, False);
    }
}

// A second drag right after the first writes too: a slider's class asks
// for no double clicks, so its second quick press is a press.
TEST_F(Lv2Host, ADragRightAfterADragWrites)
{
    Ui ui(screen, Ambience);
    shown(ui);
    ui.drag(MixX, MixY, MixX - 60);
    ASSERT_TRUE(ui.idleUntil([&] { return released(ui); }));
    const size_t first = ui.c().writes.size();
    const float at = ui.c().writes.back().value;
    ui.drag(MixX - 60, MixY, MixX - 120);
    ASSERT_TRUE(ui.idleUntil([&] { return ui.c().touches.size() == 4 && released(ui); }));
    ASSERT_GT(ui.c().writes.size(), first);
    EXPECT_LT(ui.c().writes.back().value, at);
}

// A host's window larger than the form (Ardour's is as wide as its toolbar,
// and a user makes it larger still) is filled: the form at the top left,
// the form's back colour beyond it; also when the host tells the UI its new
// size (ui:resize, the UI's side).
TEST_F(Lv2Host, AHostsWindowLargerThanTheFormIsFilledWithItsBackColour)
{
    Ui ui(screen, Ambience);
    // As Ardour does: the size asked, and the toolbar's width more.
    ui.c().answer = [&](int w, int h) {
        XResizeWindow(screen.dpy, ui.parent(), unsigned(w + 32), unsigned(h));
        XFlush(screen.dpy);
    };
    ui.resizeParent(360 + 32, 325);  // the answer to the size the UI asked while it was made
    int w, h;
    const std::vector<uint32_t> form = expected(Bundles / "ambience.lv2", {}, w, h);
    const uint32_t back =
        host::toPixel(form::readFormFile((Bundles / "ambience.lv2" / "ui.form").string()).backColor) & 0xFFFFFF;
    // The UI's window is width × height at the top left of the host's, and
    // what shows of it (the part within the host's, shown × shown) is the form,
    // and beyond it the form's back colour.
    const auto filled = [&](int width, int height, int shownW = 0, int shownH = 0) {
        Window root;
        int x, y;
        unsigned ww, wh, border, depth;
        if (!XGetGeometry(screen.dpy, ui.window(), &root, &x, &y, &ww, &wh, &border, &depth)) return false;
        if (x != 0 || y != 0 || int(ww) != width || int(wh) != height) return false;
        const int sw = shownW ? shownW : width, sh = shownH ? shownH : height;
        const std::vector<uint32_t> all = ui.pixels(sw, sh);
        for (int yy = 0; yy < sh; ++yy)
            for (int xx = 0; xx < sw; ++xx) {
                const uint32_t p = all[size_t(yy) * size_t(sw) + size_t(xx)];
                if (p != (xx < w && yy < h ? form[size_t(yy) * size_t(w) + size_t(xx)] : back)) return false;
            }
        return true;
    };
    EXPECT_TRUE(ui.idleUntil([&] { return filled(392, 325); }));
    ui.resizeParent(500, 420);  // the user's
    EXPECT_TRUE(ui.idleUntil([&] { return filled(500, 420); }));
    ui.resizeParent(640, 480);
    ui.hostSays(640, 480);  // and the host's ui:resize, told the UI
    EXPECT_TRUE(ui.idleUntil([&] { return filled(640, 480); }));
    // A window the host makes smaller than the form still holds the form,
    // of which the host shows a part.
    ui.resizeParent(200, 100);
    EXPECT_TRUE(ui.idleUntil([&] { return filled(360, 325, 200, 100); }));
}

// Hosts may destroy their window before the UI's cleanup: the UI's window
// goes with it, the idle call says the UI is closed, and the cleanup does not
// touch the window again (an X error there would end the host's process).
TEST_F(Lv2Host, TheHostMayDestroyItsWindowFirst)
{
    for (bool idleBetween : {true, false}) {
        Ui ui(screen, Ambience);
        shown(ui);
        ui.destroyParent();
        if (idleBetween) {
            EXPECT_TRUE(ui.idleUntil([&] { return ui.closed(); }));
        }
    }
}

TEST_F(Lv2Host, LoadsAndUnloadsRepeatedly)
{
    for (int i = 0; i < 12; ++i) {
        Ui ui(screen, Ambience);
        ui.portEvent(MixPort, float(i) / 12);
        ui.idleOnce();
        ASSERT_TRUE(ui.c().writes.empty()) << i;
    }
}

// Bundles generated from plugins with toggles, integers, enumerations,
// logarithmic ports, output ports and ports not for the GUI: each UI comes
// up, takes a port event on every control port at its default (outputs
// too) without writing, and a value at its maximum.
TEST_F(Lv2Host, GeneratedBundlesInstantiateAndFollowEveryControlPort)
{
    int seen = 0;
    for (const auto& entry : fs::directory_iterator(Bundles)) {
        if (!entry.path().filename().string().starts_with("gen-")) continue;
        const std::string uri = [&] {
            std::ifstream in(entry.path() / "ui-uri");
            std::string s;
            std::getline(in, s);
            return s.substr(std::string("urn:tovractl:lv2ui:").size());
        }();
        SCOPED_TRACE(uri);
        ++seen;
        Ui ui(screen, uri);
        const LilvPlugin* p = world().plugin(uri);
        LilvNode* control = lilv_new_uri(world().world, LV2_CORE__ControlPort);
        for (uint32_t i = 0; i < lilv_plugin_get_num_ports(p); ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(p, i);
            if (!lilv_port_is_a(p, port, control)) continue;
            LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
            lilv_port_get_range(p, port, &def, &min, &max);
            if (def) ui.portEvent(i, lilv_node_as_float(def));
            if (max) ui.portEvent(i, lilv_node_as_float(max));
            lilv_node_free(def);
            lilv_node_free(min);
            lilv_node_free(max);
        }
        lilv_node_free(control);
        ui.idleOnce();
        EXPECT_TRUE(ui.c().writes.empty());
        EXPECT_GT(ui.c().width, 0);
    }
    EXPECT_GE(seen, 3);
}

// ---- Features a suil host always gives -------------------------------------------------

// The UI library of a bundle, loaded and instantiated directly.
struct Direct {
    void* lib = nullptr;
    const LV2UI_Descriptor* d = nullptr;
    explicit Direct(const fs::path& bundle)
    {
        lib = dlopen((bundle / "tovra_lv2ui.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib) return;
        auto entry = reinterpret_cast<const LV2UI_Descriptor* (*)(uint32_t)>(dlsym(lib, "lv2ui_descriptor"));
        d = entry ? entry(0) : nullptr;
    }
    ~Direct()
    {
        if (lib) dlclose(lib);
    }
    Direct(const Direct&) = delete;
    Direct& operator=(const Direct&) = delete;
};

// A UI of the reverb bundle loaded directly, made in `parent` with a log of
// the test's own: null when it refused.
struct DirectUi {
    Direct lib{Bundles / "ambience.lv2"};
    Controller ctl;
    LV2UI_Handle handle = nullptr;
    LV2UI_Widget widget = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    explicit DirectUi(Window parent)
    {
        if (!lib.d) return;
        const LV2_Feature parentF{LV2_UI__parent, reinterpret_cast<void*>(parent)};
        const LV2_Feature mapF{LV2_URID__map, &ctl.map};
        const LV2_Feature logF{LV2_LOG__log, &ctl.log};
        const LV2_Feature* features[] = {&parentF, &mapF, &logF, nullptr};
        handle = lib.d->instantiate(
            lib.d, Ambience.c_str(), (Bundles / "ambience.lv2").c_str(),
            [](LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {}, &ctl, &widget, features);
        idle = static_cast<const LV2UI_Idle_Interface*>(lib.d->extension_data(LV2_UI__idleInterface));
    }
    ~DirectUi()
    {
        if (handle) lib.d->cleanup(handle);
    }
    DirectUi(const DirectUi&) = delete;
    DirectUi& operator=(const DirectUi&) = delete;
};

// A host bug: ui:parent names a window that is gone. Xlib's own handler of
// the error that a window made in it brings would end the host's process;
// the UI is refused instead, with a line in the host's log.
TEST_F(Lv2Host, AParentThatNamesNoWindowIsRefusedAndTheHostLives)
{
    const Window stale = screen.parent(0, 0, 400, 400);
    XDestroyWindow(screen.dpy, stale);
    XSync(screen.dpy, False);
    for (const Window parent : {stale, Window(0x7ffffff0)}) {
        DirectUi ui(parent);
        ASSERT_TRUE(ui.lib.d) << dlerror();
        EXPECT_EQ(ui.handle, nullptr);
        EXPECT_TRUE(ui.ctl.logged("names no window")) << (ui.ctl.logs.empty() ? "nothing logged" : ui.ctl.logs[0]);
    }
    // The host goes on, and a UI in a window that exists is made.
    const Window parent = screen.parent(0, 0, 400, 400);
    DirectUi ok(parent);
    EXPECT_NE(ok.handle, nullptr);
    XDestroyWindow(screen.dpy, parent);
}

// A host that destroys its window with no round trip (XFlush, not XSync)
// and calls idle again: the UI may push to its window before it hears that
// the window went with its parent. The error that push brings ends nothing;
// the window is gone from then on, the idle call says the UI is closed, and
// the cleanup makes no request of the window.
TEST_F(Lv2Host, AParentDestroyedBeforeIdleEndsTheUiNotTheHost)
{
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const Window parent = screen.parent(0, 0, 400, 400);
        DirectUi ui(parent);
        ASSERT_NE(ui.handle, nullptr);
        ASSERT_NE(ui.idle, nullptr);
        EXPECT_EQ(ui.idle->idle(ui.handle), 0);
        // Something to show, so that the next idle call pushes it.
        const float v = 0.1f * float(round + 1);
        ui.lib.d->port_event(ui.handle, MixPort, sizeof v, 0, &v);
        XDestroyWindow(screen.dpy, parent);
        XFlush(screen.dpy);
        // Idle as a host's timer calls it, until the UI says it is closed.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int closed = 0;
        while (closed == 0 && std::chrono::steady_clock::now() < end) {
            closed = ui.idle->idle(ui.handle);
            if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(closed, 1) << "the UI did not notice its window was gone";
        EXPECT_EQ(ui.idle->idle(ui.handle), 1);
    }
}

// Two UIs of one bundle on two threads at once, as a host that runs each
// plugin's UI on a thread of its own: each made in a parent window of its
// thread's own connection, fed port events and idle calls, then its parent
// destroyed under it until its idle call says it is closed, three times.
// The UIs share the library's copy of everything a process shares (the text
// engine, the class tables, the X error trap); neither disturbs the other
// or the host, and the sanitizer build sees no fault.
TEST_F(Lv2Host, TwoUisOnTwoThreadsAtOnce)
{
    std::atomic<int> failures{0};
    const auto run = [&](int seed) {
        Screen own;
        if (!own.dpy) return void(++failures);
        for (int round = 0; round < 3; ++round) {
            const Window parent = own.parent(seed * 400, 0, 400, 400);
            DirectUi ui(parent);
            if (!ui.handle || !ui.idle) return void(++failures);
            for (int i = 0; i < 50; ++i) {
                const float v = 0.01f * float((i * 7 + seed) % 100);
                ui.lib.d->port_event(ui.handle, MixPort, sizeof v, 0, &v);
                if (ui.idle->idle(ui.handle) != 0) ++failures;
            }
            XDestroyWindow(own.dpy, parent);
            XFlush(own.dpy);
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            int closed = 0;
            while (closed == 0 && std::chrono::steady_clock::now() < end) {
                closed = ui.idle->idle(ui.handle);
                if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            if (closed != 1) ++failures;
        }
    };
    std::thread a(run, 0);
    std::thread b(run, 1);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
}

// ---- On the accessibility bus ----------------------------------------------------------

// A client of the accessibility bus that lv2_host_test.sh starts on a session
// bus of its own (at-spi2-core's bus and registry): the applications the
// registry's desktop holds, and the names on the bus. It asks the registry
// and the bus alone, never a UI, which answers in its idle calls only.
class AccessibilityBus {
public:
    AccessibilityBus()
    {
        const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        DBusConnection* s = session && *session ? open(session) : nullptr;
        if (!s) return;
        DBusMessage* reply = call(s, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
        const char* address = nullptr;
        if (reply && dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &address, DBUS_TYPE_INVALID) && address)
            conn_ = open(address);
        if (reply) dbus_message_unref(reply);
        close(s);
    }
    ~AccessibilityBus() { close(conn_); }
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;
    explicit operator bool() const { return conn_ != nullptr; }

    // The bus names of the applications on the desktop.
    std::set<std::string> applications()
    {
        std::set<std::string> names;
        DBusMessage* reply = call(conn_, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                                  "org.a11y.atspi.Accessible", "GetChildren");
        DBusMessageIter it, array, ref;
        if (reply && dbus_message_iter_init(reply, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_ARRAY) {
            dbus_message_iter_recurse(&it, &array);
            for (; dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT; dbus_message_iter_next(&array)) {
                dbus_message_iter_recurse(&array, &ref);
                const char* name = nullptr;
                if (dbus_message_iter_get_arg_type(&ref) == DBUS_TYPE_STRING) dbus_message_iter_get_basic(&ref, &name);
                if (name) names.insert(name);
            }
        }
        if (reply) dbus_message_unref(reply);
        return names;
    }
    // A connection of that unique name is open on the bus.
    bool onBus(const std::string& name)
    {
        DBusError e;
        dbus_error_init(&e);
        const bool has = dbus_bus_name_has_owner(conn_, name.c_str(), &e);
        dbus_error_free(&e);
        return has;
    }

private:
    static DBusConnection* open(const char* address)
    {
        DBusError e;
        dbus_error_init(&e);
        DBusConnection* c = dbus_connection_open_private(address, &e);
        if (c) {
            dbus_connection_set_exit_on_disconnect(c, FALSE);
            if (!dbus_bus_register(c, &e)) close(std::exchange(c, nullptr));
        }
        dbus_error_free(&e);
        return c;
    }
    static void close(DBusConnection* c)
    {
        if (!c) return;
        dbus_connection_close(c);
        dbus_connection_unref(c);
    }
    static DBusMessage* call(DBusConnection* c, const char* to, const char* path, const char* iface, const char* member)
    {
        DBusMessage* m = dbus_message_new_method_call(to, path, iface, member);
        DBusMessage* reply = m ? dbus_connection_send_with_reply_and_block(c, m, 10000, nullptr) : nullptr;
        if (m) dbus_message_unref(m);
        return reply;
    }
    DBusConnection* conn_ = nullptr;
};

// Each UI is an application of its own on the accessibility bus, from its
// host's first idle call on until its cleanup: two at once are two
// applications on two connections; the one cleaned up first leaves the
// desktop while the other stays, and a UI cleaned up leaves the bus too (its
// connection closed, not only its application withdrawn), round after round.
TEST_F(Lv2Host, EachUiIsAnApplicationOnTheAccessibilityBusUntilItsCleanup)
{
    AccessibilityBus bus;
    if (!bus) GTEST_SKIP() << "no accessibility bus (lv2_host_test.sh starts one where at-spi2-core is installed)";
    const std::set<std::string> before = bus.applications();
    const auto ours = [&] {
        std::set<std::string> apps;
        for (const std::string& name : bus.applications())
            if (!before.count(name)) apps.insert(name);
        return apps;
    };
    const auto none = [] {};
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const Window pa = screen.parent(0, 0, 400, 400), pb = screen.parent(400, 0, 400, 400);
        std::optional<DirectUi> a, b;
        a.emplace(pa);
        b.emplace(pb);
        ASSERT_TRUE(a->handle && a->idle && b->handle && b->idle);
        std::set<std::string> apps;
        EXPECT_TRUE(idleFor(
            screen.dpy,
            [&] {
                a->idle->idle(a->handle);
                b->idle->idle(b->handle);
            },
            [&] { return (apps = ours()).size() == 2; }))
            << apps.size() << " applications of ours on the desktop, not 2";
        a.reset();
        std::set<std::string> left;
        EXPECT_TRUE(idleFor(
            screen.dpy, [&] { b->idle->idle(b->handle); },
            [&] { return (left = ours()).size() == 1 && apps.count(*left.begin()); }))
            << left.size() << " applications of ours once the first UI was cleaned up, not the other's alone";
        b.reset();
        EXPECT_TRUE(idleFor(screen.dpy, none, [&] { return ours().empty(); })) << "an application left on the desktop";
        for (const std::string& name : apps)
            EXPECT_TRUE(idleFor(screen.dpy, none, [&] { return !bus.onBus(name); })) << name << " stayed on the bus";
        XDestroyWindow(screen.dpy, pa);
        XDestroyWindow(screen.dpy, pb);
    }
}

TEST_F(Lv2Host, RefusesWhatItCannotUseWithAMessage)
{
    const testing_support::TempDir temp;
    const fs::path& work = temp.path();
    auto copy = [&](const std::string& name) {
        const fs::path dir = work / name;
        fs::create_directories(dir);
        fs::copy(Bundles / "ambience.lv2", dir, fs::copy_options::recursive);
        return dir;
    };
    const fs::path noForm = copy("noform"), broken = copy("broken"), noPort = copy("noport"), ok = copy("ok");
    fs::remove(noForm / "ui.form");
    std::ofstream(broken / "ui.form") << "{\"format\": \"tovra-form\", \"version\": 1,";
    std::ofstream(noPort / "ports") << "0 size 0 1\n1 hf_damp 0 1\n3 output 0 1\n";

    struct Case {
        const char* what;
        fs::path bundle;
        bool parent, map;
        const char* logged;  // empty: made
    };
    const Case cases[] = {
        {"no parent", ok, false, true, "no parent window"},
        {"no form", noForm, true, true, "ui.form: cannot open"},
        {"broken form", broken, true, true, "ui.form: line 1"},
        {"no such port", noPort, true, true, "\"mix\" is bound to no port of the plugin"},
        {"no URID map", ok, true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Direct lib(c.bundle);
        ASSERT_TRUE(lib.d) << dlerror();
        EXPECT_EQ(std::string(lib.d->URI), uiOf(Ambience));
        Controller ctl;
        const Window parent = screen.parent(0, 0, 400, 400);
        const LV2_Feature parentF{LV2_UI__parent, reinterpret_cast<void*>(parent)};
        const LV2_Feature mapF{LV2_URID__map, &ctl.map};
        const LV2_Feature logF{LV2_LOG__log, &ctl.log};
        std::vector<const LV2_Feature*> features;
        if (c.parent) features.push_back(&parentF);
        if (c.map) features.push_back(&mapF);
        features.push_back(&logF);
        features.push_back(nullptr);
        LV2UI_Widget widget = nullptr;
        LV2UI_Handle h = lib.d->instantiate(
            lib.d, Ambience.c_str(), c.bundle.c_str(),
            [](LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {}, &ctl, &widget, features.data());
        if (*c.logged) {
            EXPECT_EQ(h, nullptr);
            EXPECT_TRUE(ctl.logged(c.logged)) << (ctl.logs.empty() ? "nothing logged" : ctl.logs[0]);
        } else {
            ASSERT_NE(h, nullptr);
            EXPECT_NE(widget, nullptr);
            lib.d->port_event(h, MixPort, 4, 0, std::array<float, 1>{0.5f}.data());
            lib.d->cleanup(h);
        }
        XDestroyWindow(screen.dpy, parent);
    }
}

// A form edited after the bundle was written may ask for more than a port
// takes: the writes stay within the port's range (the bundle's ports file).
TEST_F(Lv2Host, WritesStayWithinThePortsRange)
{
    const testing_support::TempDir temp;
    const fs::path& dir = temp.path();
    fs::copy(Bundles / "ambience.lv2", dir, fs::copy_options::recursive);
    std::string form;
    {
        std::ifstream in(dir / "ui.form");
        form.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string from =
        R"("symbol": "mix", "name": "Mix", "minimum": 0, "maximum": 1, "default": 0.9, "value": 0.9)";
    ASSERT_NE(form.find(from), std::string::npos);
    form.replace(form.find(from), from.size(),
                 R"("symbol": "mix", "name": "Mix", "minimum": 0, "maximum": 2, "default": 2, "value": 0.5)");
    std::ofstream(dir / "ui.form") << form;

    Direct lib(dir);
    ASSERT_TRUE(lib.d);
    Controller ctl;
    const Window parent = screen.parent(0, 0, 400, 400);
    const LV2_Feature parentF{LV2_UI__parent, reinterpret_cast<void*>(parent)};
    const LV2_Feature mapF{LV2_URID__map, &ctl.map};
    const LV2_Feature logF{LV2_LOG__log, &ctl.log};
    const LV2_Feature* features[] = {&parentF, &mapF, &logF, nullptr};
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle h = lib.d->instantiate(
        lib.d, Ambience.c_str(), dir.c_str(),
        [](LV2UI_Controller c, uint32_t port, uint32_t, uint32_t, const void* buffer) {
            float v;
            std::memcpy(&v, buffer, sizeof v);
            static_cast<Controller*>(c)->writes.push_back({port, v});
        },
        &ctl, &widget, features);
    ASSERT_NE(h, nullptr);
    auto idle = static_cast<const LV2UI_Idle_Interface*>(lib.d->extension_data(LV2_UI__idleInterface));
    const Window ui = Window(reinterpret_cast<uintptr_t>(widget));
    const auto idleUntil = [&](const std::function<bool()>& done) {
        return idleFor(
            screen.dpy, [&] { idle->idle(h); }, done);
    };
    ASSERT_TRUE(idleUntil([&] { return viewable(screen.dpy, ui); }));
    XTestFakeMotionEvent(screen.dpy, DefaultScreen(screen.dpy), ResetX, ResetY, 0);
    XTestFakeButtonEvent(screen.dpy, 1, True, 0);
    XTestFakeButtonEvent(screen.dpy, 1, False, 0);
    ASSERT_TRUE(idleUntil([&] { return !ctl.writes.empty(); }));
    ASSERT_EQ(ctl.writes.size(), 1u);
    EXPECT_EQ(ctl.writes[0].port, MixPort);
    EXPECT_EQ(ctl.writes[0].value, 1.0f);
    EXPECT_TRUE(ctl.logged("outside the port's range: written clamped"));
    lib.d->cleanup(h);
    XDestroyWindow(screen.dpy, parent);
}

// swh triplePara's band frequencies are fractions of the sample rate: the UI
// takes the host's rate from its options (param:sampleRate), takes the Hz the
// host sends and writes Hz from a drag; without a rate it says so.
TEST_F(Lv2Host, TheHostsSampleRateTurnsFractionsOfItIntoHz)
{
    const std::string uri = "http://plugin.org.uk/swh-plugins/triplePara";
    if (!world().plugin(uri)) GTEST_SKIP() << "swh-lv2 is not installed";
    std::string made = (fs::path(::testing::TempDir()) / "tovra_lv2_rate_XXXXXX").string();
    ASSERT_NE(mkdtemp(made.data()), nullptr);
    const fs::path dir = made;
    const lv2ui::PluginInfo plugin = lv2ui::readPlugin(uri);
    const form::FormDescription d = lv2ui::generateForm(plugin);
    lv2ui::writeBundle(plugin, d, dir.string(), lv2ui::uiBinary());
    uint32_t band = 0;
    for (const lv2ui::PluginPort& p : plugin.ports)
        if (p.symbol == "fc_1") band = p.index;
    int x = 0, y = 0;  // the middle of the band's slider track, in pixels
    for (const form::FormControl& c : d.controls)
        if (c.name == "P_fc_1") x = (c.left + 120) / 15 + 20, y = (c.top + 360) / 15 + 8;
    ASSERT_GT(x, 0);

    for (const bool withRate : {true, false}) {
        SCOPED_TRACE(withRate ? "at 44100 Hz" : "with no rate");
        Direct lib(dir);
        ASSERT_TRUE(lib.d);
        Controller ctl;
        const Window parent = screen.parent(0, 0, d.width / 15, d.height / 15);
        const float rate = 44100;
        const LV2_Options_Option options[] = {{LV2_OPTIONS_INSTANCE, 0,
                                               ctl.map.map(ctl.map.handle, LV2_PARAMETERS__sampleRate), sizeof rate,
                                               ctl.map.map(ctl.map.handle, LV2_ATOM__Float), &rate},
                                              {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
        const LV2_Feature parentF{LV2_UI__parent, reinterpret_cast<void*>(parent)};
        const LV2_Feature mapF{LV2_URID__map, &ctl.map};
        const LV2_Feature logF{LV2_LOG__log, &ctl.log};
        const LV2_Feature optionsF{LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)};
        std::vector<const LV2_Feature*> features = {&parentF, &mapF, &logF};
        if (withRate) features.push_back(&optionsF);
        features.push_back(nullptr);
        LV2UI_Widget widget = nullptr;
        LV2UI_Handle h = lib.d->instantiate(
            lib.d, uri.c_str(), dir.c_str(),
            [](LV2UI_Controller c, uint32_t port, uint32_t, uint32_t, const void* buffer) {
                float v;
                std::memcpy(&v, buffer, sizeof v);
                static_cast<Controller*>(c)->writes.push_back({port, v});
            },
            &ctl, &widget, features.data());
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(ctl.logged("no sample rate"), !withRate);
        auto idle = static_cast<const LV2UI_Idle_Interface*>(lib.d->extension_data(LV2_UI__idleInterface));
        auto spin = [&] {
            XSync(screen.dpy, False);
            for (int i = 0; i < 6; ++i) {
                idle->idle(h);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        };
        const float hz = 1000;
        lib.d->port_event(h, band, sizeof hz, 0, &hz);
        spin();
        EXPECT_FALSE(ctl.logged("outside")) << ctl.logs.back();
        XTestFakeMotionEvent(screen.dpy, DefaultScreen(screen.dpy), x, y, 0);
        spin();
        XTestFakeButtonEvent(screen.dpy, 1, True, 0);
        spin();
        for (int dx = 10; dx <= 40; dx += 10) {
            XTestFakeMotionEvent(screen.dpy, DefaultScreen(screen.dpy), x + dx, y, 0);
            spin();
        }
        XTestFakeButtonEvent(screen.dpy, 1, False, 0);
        spin();
        ASSERT_FALSE(ctl.writes.empty());
        const double top = 0.49 * (withRate ? 44100 : 48000);
        for (const Write& w : ctl.writes) {
            EXPECT_EQ(w.port, band);
            EXPECT_GT(w.value, 1000);  // Hz, dragged up from the host's 1000 Hz
            EXPECT_LE(w.value, top * (1 + 1e-6));
        }
        lib.d->cleanup(h);
        XDestroyWindow(screen.dpy, parent);
    }
    fs::remove_all(dir);
}

// The desktop's settings as an XSETTINGS manager publishes them (GNOME's
// settings daemon): a window of the test's own owns the screen's selection
// and holds a theme's name and the window scaling factor in its property,
// until the owner goes.
struct XSettingsOwner {
    Display* dpy;
    Window w = 0;
    XSettingsOwner(Display* d, int32_t scale) : dpy(d)
    {
        std::vector<uint8_t> bytes{0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};  // LSB first, serial 1, 2 settings
        const auto number = [&](uint32_t v, int n) {
            for (int i = 0; i < n; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
        };
        const auto text = [&](std::string_view s) {
            bytes.insert(bytes.end(), s.begin(), s.end());
            while (bytes.size() % 4) bytes.push_back(0);
        };
        bytes.insert(bytes.end(), {1, 0});  // a string first
        number(13, 2);
        text("Net/ThemeName");
        number(0, 4);
        number(7, 4);
        text("Adwaita");
        bytes.insert(bytes.end(), {0, 0});  // then the integer
        number(23, 2);
        text("Gdk/WindowScalingFactor");
        number(0, 4);
        number(uint32_t(scale), 4);
        w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
        const Atom settings = XInternAtom(dpy, "_XSETTINGS_SETTINGS", False);
        XChangeProperty(dpy, w, settings, settings, 8, PropModeReplace, bytes.data(), int(bytes.size()));
        XSetSelectionOwner(dpy, XInternAtom(dpy, "_XSETTINGS_S0", False), w, CurrentTime);
        XSync(dpy, False);
    }
    ~XSettingsOwner()
    {
        XDestroyWindow(dpy, w);  // the selection goes with it
        XSync(dpy, False);
    }
    XSettingsOwner(const XSettingsOwner&) = delete;
    XSettingsOwner& operator=(const XSettingsOwner&) = delete;
};

// The scale, whoever says it: the host's ui:scaleFactor, the desktop's
// settings (XSETTINGS), or the host itself, whose window takes the size
// asked in units of its own (GTK and Qt count logical pixels at their
// scale, jalv.gtk3 at GDK_SCALE=2). Every pixel is then a 2 × 2 block, the
// host's window is the frame's size, as many of its units as it counts,
// and a host counting pixels is asked for the frame's size in pixels.
TEST_F(Lv2Host, TheScaleOfTheHostOrTheDesktopReplicatesEachPixel)
{
    struct Case {
        const char* what;
        float factor;        // ui:scaleFactor; 0: none
        int settings;        // the desktop's XSETTINGS Gdk/WindowScalingFactor; 0: no manager
        int unit;            // pixels a unit of the host's window sizes
        int scale;           // what the UI shows
        int askedW, askedH;  // the size it asks for last
    };
    const Case cases[] = {
        {"the host's scale factor, a host counting pixels", 2, 0, 1, 2, 720, 650},
        {"the desktop's settings, a host counting pixels", 0, 2, 1, 2, 720, 650},
        {"the desktop's settings, a host counting units of 2", 0, 2, 2, 2, 360, 325},
        {"no factor: a host counting units of 2 (QT_SCALE_FACTOR=2)", 0, 0, 2, 2, 360, 325},
        {"nothing scaled", 0, 0, 1, 1, 360, 325},
    };
    const fs::path bundle = Bundles / "ambience.lv2";
    int w, hh;
    const std::vector<uint32_t> one = expected(bundle, {}, w, hh);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<XSettingsOwner> owner;
        if (c.settings) owner.emplace(screen.dpy, c.settings);
        Direct lib(bundle);
        ASSERT_TRUE(lib.d);
        Controller ctl;
        const Window parent = screen.parent(0, 0, 200, 200);
        // The host lays its window out to the size asked, in its units.
        ctl.answer = [&](int aw, int ah) {
            XResizeWindow(screen.dpy, parent, unsigned(aw * c.unit), unsigned(ah * c.unit));
            XFlush(screen.dpy);
        };
        const LV2_URID scaleKey = ctl.map.map(ctl.map.handle, LV2_UI__scaleFactor);
        const LV2_URID floatType = ctl.map.map(ctl.map.handle, LV2_ATOM__Float);
        const LV2_Options_Option options[] = {
            {LV2_OPTIONS_INSTANCE, 0, scaleKey, sizeof c.factor, floatType, &c.factor},
            {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
        const LV2_Feature parentF{LV2_UI__parent, reinterpret_cast<void*>(parent)};
        const LV2_Feature mapF{LV2_URID__map, &ctl.map};
        const LV2_Feature resizeF{LV2_UI__resize, &ctl.resize};
        const LV2_Feature optionsF{LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)};
        std::vector<const LV2_Feature*> features{&parentF, &mapF, &resizeF};
        if (c.factor) features.push_back(&optionsF);
        features.push_back(nullptr);
        LV2UI_Widget widget = nullptr;
        LV2UI_Handle h = lib.d->instantiate(
            lib.d, Ambience.c_str(), bundle.c_str(), [](LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {},
            &ctl, &widget, features.data());
        ASSERT_NE(h, nullptr);
        auto idle = static_cast<const LV2UI_Idle_Interface*>(lib.d->extension_data(LV2_UI__idleInterface));
        const int fw = 360 * c.scale, fh = 325 * c.scale;
        std::vector<uint32_t> want;
        for (int y = 0; y < fh; ++y)
            for (int x = 0; x < fw; ++x) want.push_back(one[size_t(y / c.scale) * size_t(w) + size_t(x / c.scale)]);
        size_t wrong = 0;
        const Window ui = Window(reinterpret_cast<uintptr_t>(widget));
        idleFor(
            screen.dpy, [&] { idle->idle(h); },
            [&] {
                return ctl.width == c.askedW && ctl.height == c.askedH &&
                       (wrong = differing(pixelsOf(screen.dpy, ui, fw, fh), want)) == 0;
            });
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(ctl.width, c.askedW);
        EXPECT_EQ(ctl.height, c.askedH);
        Window root;
        int x, y;
        unsigned pw, ph, border, depth;
        XGetGeometry(screen.dpy, parent, &root, &x, &y, &pw, &ph, &border, &depth);
        EXPECT_EQ(int(pw), fw) << "the host's window is the frame's size";
        EXPECT_EQ(int(ph), fh);
        lib.d->cleanup(h);
        XDestroyWindow(screen.dpy, parent);
    }
}

// ---- Forms made from a plugin's ports ---------------------------------------------------

lv2ui::PluginPort port(uint32_t index, std::string symbol, bool input = true, std::string group = "")
{
    lv2ui::PluginPort p;
    p.index = index;
    p.symbol = p.name = std::move(symbol);
    p.control = true;
    p.input = input;
    p.minimum = 0;
    p.maximum = 10;
    p.defaultValue = 2;
    p.group = std::move(group);
    return p;
}

lv2ui::PluginInfo samplePlugin()
{
    lv2ui::PluginInfo info{"urn:test:plugin", "Test \"Plugin\"", {}};
    info.ports.push_back(port(0, "gain", true, "Input"));
    info.ports.back().unit = "dB";
    info.ports.push_back(port(1, "freq", true, "Filter"));
    info.ports.back().logarithmic = true;
    info.ports.back().minimum = 20;
    info.ports.back().maximum = 20000;
    info.ports.back().defaultValue = 1000;
    info.ports.push_back(port(2, "mode", true, "Filter"));
    info.ports.back().enumeration = info.ports.back().integer = true;
    info.ports.back().scalePoints = {{0, "Low pass"}, {1, "High pass"}, {2, "Band pass"}};
    info.ports.push_back(port(3, "bypass", true, "Input"));
    info.ports.back().toggled = true;
    info.ports.back().defaultValue = 0;
    info.ports.push_back(port(4, "taps", true, "Filter"));
    info.ports.back().integer = true;
    info.ports.push_back(port(5, "level", false, "Input"));
    info.ports.push_back(port(6, "hidden", true, "Input"));
    info.ports.back().notOnGui = true;
    lv2ui::PluginPort audio;
    audio.index = 7;
    audio.symbol = "in";
    info.ports.push_back(audio);
    return info;
}

TEST(Lv2Bundle, AFormMadeFromThePortsHasAFramePerGroupAndAControlPerKindOfPort)
{
    const form::FormDescription d = lv2ui::generateForm(samplePlugin());
    auto control = [&](std::string_view name) -> const form::FormControl& {
        for (const form::FormControl& c : d.controls)
            if (c.name == name) return c;
        throw std::runtime_error("no control " + std::string(name));
    };
    auto parameter = [&](std::string_view symbol) -> const form::FormParameter& {
        for (const form::FormParameter& p : d.parameters)
            if (p.symbol == symbol) return p;
        throw std::runtime_error("no parameter " + std::string(symbol));
    };
    EXPECT_EQ(d.title, "Test \"Plugin\"");
    EXPECT_EQ(control("Title").properties.find("Caption")->toString(), "Test \"Plugin\"");
    EXPECT_EQ(control("Frame1").properties.find("Caption")->toString(), "Input");
    EXPECT_EQ(control("Frame2").properties.find("Caption")->toString(), "Filter");
    EXPECT_EQ(control("P_gain").cls->name, "DSPSlider1");
    EXPECT_EQ(parameter("gain").format, "%.1f dB");
    EXPECT_TRUE(parameter("freq").logarithmic);
    EXPECT_EQ(parameter("mode").labels.size(), 3u);
    EXPECT_EQ(form::formatParameter(parameter("mode"), 1), "High pass");
    EXPECT_EQ(control("P_bypass").cls->name, "Button1");
    EXPECT_NE(control("P_bypass").properties.find("ToggleFlag")->toBoolean(), 0);
    EXPECT_TRUE(parameter("taps").integer);
    EXPECT_TRUE(parameter("level").output);
    EXPECT_EQ(control("P_level").cls->name, "Label1");
    EXPECT_EQ(control("Reset").action, "reset");
    for (const form::FormParameter& p : d.parameters) EXPECT_NE(p.symbol, "hidden");
    for (const form::FormControl& c : d.controls) {
        EXPECT_LE(c.left + c.width, d.width) << c.name;
        EXPECT_LE(c.top + c.height, d.height) << c.name;
    }
    // The form reads back as written, and runs.
    const form::FormDescription again = form::parseForm(form::formText(d), "made.form");
    host::Runtime runtime;
    form::Form form(runtime, again, "made.form");
    EXPECT_EQ(form.bindings()->readout(*form.bindings()->find("mode")), "Band pass");
}

TEST(Lv2Bundle, AFormIsCheckedAgainstThePluginsPorts)
{
    const lv2ui::PluginInfo plugin = samplePlugin();
    struct Case {
        const char* parameter;
        const char* message;
    };
    const Case cases[] = {
        {R"({"symbol": "decay", "minimum": 0, "maximum": 1})",
         "parameters[0] (\"decay\"): the plugin <urn:test:plugin> has no port \"decay\" (its control ports: gain, "
         "freq, mode, bypass, taps, level, hidden)"},
        {R"({"symbol": "in", "minimum": 0, "maximum": 1})",
         "the port \"in\" of <urn:test:plugin> is not a control port"},
        {R"({"symbol": "level", "minimum": 0, "maximum": 1})", "is an output port: the parameter must be an output"},
        {R"({"symbol": "gain", "minimum": 0, "maximum": 1, "output": true})",
         "is an input port: the parameter must not be an output"},
        {R"({"symbol": "gain", "minimum": -1, "maximum": 10})",
         "the range -1 to 10 goes beyond the port's own, 0 to 10: the UI would write values the plugin does not take"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameter);
        const std::string text = std::string(R"({"format": "tovra-form", "version": 1, "width": 100, "height": 100,
            "parameters": [)") + c.parameter +
                                 "], \"controls\": []}";
        try {
            lv2ui::checkForm(form::parseForm(text, "f.form"), plugin, "f.form");
            ADD_FAILURE() << "accepted";
        } catch (const lv2ui::BundleError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
