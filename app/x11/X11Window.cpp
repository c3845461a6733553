// The window backend of `tovra show` (app/WindowBackend.h), on Xlib: the
// form is composed straight into the window's pixels, only where it changed,
// and only those rectangles are pushed to the display, through memory shared
// with the server where it offers it (MIT-SHM). The loop reads the display's
// connection itself (through XCB): for each batch of input one wake, one
// read and one write, and no round trip to the server. Built as the module
// tovra-window.so, which links libX11, libX11-xcb and libXext and nothing of
// the program.
#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "app/WindowBackend.h"
#include "app/x11/PicturePlan.h"
#include "form/X11Input.h"
#include "host/value/Utf8.h"

namespace app {
namespace {

// ---- The scale -----------------------------------------------------------------------------

// The desktop's own scale: GDK_SCALE where it is set, else the X resource
// Xft.dpi (192 and up is 2, 288 and up 3, ...), else 1.
int desktopScale(Display* d)
{
    if (const char* s = std::getenv("GDK_SCALE"); s && *s) {
        char* end = nullptr;
        const long n = std::strtol(s, &end, 10);
        if (*end == 0 && n >= 1) return int(std::min(n, 4L));
    }
    int scale = 1;
    if (const char* db = XResourceManagerString(d)) {
        for (const char* p = db; (p = std::strstr(p, "Xft.dpi:")); p += 8)
            if (p == db || p[-1] == '\n') {
                const double dpi = std::strtod(p + 8, nullptr);
                if (dpi >= 192) scale = int(std::min(4.0, dpi / 96));
                break;
            }
    }
    return scale;
}

int floorDiv(int a, int n) { return a >= 0 ? a / n : -((-a + n - 1) / n); }

// ---- What the server and the system tell us ------------------------------------------------

// Xlib's own handlers end the process on any error of the server and when
// the connection is lost; a window must outlive both (a focus asked for a
// window just closed, a segment the server cannot attach, a server that went
// away while a form waits to be saved). While the window is open, errors are
// counted, and a lost connection is noted: Xlib then marks the display
// broken, every later call on it returns at once, and the loop ends.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* d)
        : old_(XSetErrorHandler(&ErrorTrap::handler)), oldIo_(XSetIOErrorHandler(&ErrorTrap::ioHandler))
    {
        lost_ = false;
        XSetIOErrorExitHandler(
            d, [](Display*, void*) {}, nullptr);
    }
    ~ErrorTrap()
    {
        XSetErrorHandler(old_);
        XSetIOErrorHandler(oldIo_);
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
    static unsigned long count() { return count_; }
    static bool lost() { return lost_; }

private:
    static int handler(Display*, XErrorEvent*)
    {
        ++count_;
        return 0;
    }
    static int ioHandler(Display*)
    {
        lost_ = true;
        return 0;
    }
    static inline unsigned long count_ = 0;
    static inline bool lost_ = false;
    XErrorHandler old_;
    XIOErrorHandler oldIo_;
};

// SIGINT and SIGTERM close the window as the window manager's close does:
// the handler writes to a pipe that the loop waits on beside the display.
class SignalPipe {
public:
    SignalPipe()
    {
        if (pipe2(fds_, O_NONBLOCK | O_CLOEXEC) != 0) return;
        writeEnd_ = fds_[1];
        struct sigaction a {};
        a.sa_handler = &SignalPipe::handler;
        sigemptyset(&a.sa_mask);
        for (int i = 0; i < 2; ++i) sigaction(Signals[i], &a, &old_[i]);
    }
    ~SignalPipe()
    {
        if (fds_[0] < 0) return;
        for (int i = 0; i < 2; ++i) sigaction(Signals[i], &old_[i], nullptr);
        writeEnd_ = -1;
        close(fds_[0]);
        close(fds_[1]);
    }
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    int fd() const { return fds_[0]; }
    // True once a signal came (it stays raised).
    bool raised()
    {
        char b[16];
        while (fds_[0] >= 0 && read(fds_[0], b, sizeof b) > 0) raised_ = true;
        return raised_;
    }

private:
    static constexpr int Signals[2] = {SIGINT, SIGTERM};
    static void handler(int)
    {
        const int e = errno;
        const char c = 1;
        if (writeEnd_ >= 0) (void)!write(writeEnd_, &c, 1);
        errno = e;
    }
    static inline volatile sig_atomic_t writeEnd_ = -1;
    int fds_[2] = {-1, -1};
    struct sigaction old_[2]{};
    bool raised_ = false;
};

// The atoms a window manager and the window speak in, asked for in one round trip.
enum AtomId {
    WmProtocols,
    WmDeleteWindow,
    NetWmName,
    Utf8String,
    NetWmIcon,
    NetWmPid,
    NetWmWindowType,
    NetWmWindowTypeDialog,
    NetWmState,
    NetWmStateModal,
    NetWmStateSkipTaskbar,
    TovraSettle,
    AtomCount
};
constexpr const char* AtomNames[AtomCount] = {
    "WM_PROTOCOLS",
    "WM_DELETE_WINDOW",
    "_NET_WM_NAME",
    "UTF8_STRING",
    "_NET_WM_ICON",
    "_NET_WM_PID",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_DIALOG",
    "_NET_WM_STATE",
    "_NET_WM_STATE_MODAL",
    "_NET_WM_STATE_SKIP_TASKBAR",
    "_TOVRA_SETTLE",
};

struct Atoms {
    Atom atom[AtomCount] = {};
    explicit Atoms(Display* d) { XInternAtoms(d, const_cast<char**>(AtomNames), AtomCount, False, atom); }
    Atom operator[](AtomId id) const { return atom[id]; }
};

// The display's default visual, when it takes our pixels: 0x..RRGGBB words.
bool takesOurPixels(Display* d)
{
    const int s = DefaultScreen(d);
    const Visual* v = DefaultVisual(d, s);
    const int depth = DefaultDepth(d, s);
    return v && v->c_class == TrueColor && v->red_mask == 0xFF0000 && v->green_mask == 0xFF00 && v->blue_mask == 0xFF &&
           (depth == 24 || depth == 32);
}

// ---- Pixels on a window --------------------------------------------------------------------

// A window's pixels at a scale: the form's pixels of 1× are composed
// straight into them at scale 1, else into a picture of 1× that is enlarged
// into them. Pushes go out with no wait for the server. Where the server
// shares memory with us (MIT-SHM) the pixels lie in a segment it reads
// itself, and a push is a request of a few bytes; else XPutImage copies them
// into the request.
class Canvas {
public:
    using Compose = std::function<void(const host::PixelView&, const host::Rect&)>;

    Canvas(Display* d, ::Window w, int width, int height, int scale)
        : display_(d), window_(w), width_(width), height_(height), scale_(scale)
    {
        gc_ = XCreateGC(display_, window_, 0, nullptr);
        if (scale_ != 1) picture_.assign(size_t(width_) * size_t(height_), 0);
    }
    ~Canvas()
    {
        drop();
        XFreeGC(display_, gc_);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // The window's size in pixels of the screen; the pixels are made again when it changes.
    void resize(int w, int h)
    {
        w = std::max(1, w), h = std::max(1, h);
        if (image_ && image_->width == w && image_->height == h) return;
        drop();
        if (!shared(w, h)) own(w, h);
    }

    // One picture (app/x11/PicturePlan.h): the rectangles of the form
    // that changed, composed with `compose` (with `full`, all of it, and
    // what lies beyond it filled with `back`), pushed with the rectangles of
    // the window that the server asked for.
    void paint(std::span<const host::Rect> changed, bool full, std::span<const host::Rect> exposed, uint32_t back,
               const Compose& compose)
    {
        if (!image_) return;
        const host::PixelView window = view();
        const int n = scale_;
        const x11::PicturePlan plan =
            x11::planPicture({changed, full, exposed, n, width_, height_, window.width, window.height});
        if (!plan.compose.empty() || plan.fillBeyond) awaitServer();
        if (plan.fillBeyond) {
            // What lies beyond the form (right of it, below it) in its back colour.
            const int formWidth = std::min(window.width, width_ * n), formHeight = std::min(window.height, height_ * n);
            for (int y = 0; y < window.height; ++y) {
                const int from = y < formHeight ? formWidth : 0;
                std::fill_n(window.row(y) + from, window.width - from, back);
            }
        }
        const host::PixelView picture{picture_.data(), width_, width_, height_};
        for (const host::Rect& r : plan.compose) {
            if (n == 1) {
                compose({window.pixels, window.pitch, std::min(window.width, width_), std::min(window.height, height_)},
                        r);
            } else {
                compose(picture, r);
                host::enlarge(picture, r, n, window);
            }
        }
        put(plan.push);
    }

    // The server has carried out every request up to `sequence` (as an
    // event it sent tells, in the low 32 bits of the request's number).
    void serverAt(uint32_t sequence) { done_ = sequence; }

    // The number of pixels of 1× shown otherwise than `expected` has them (the
    // whole form composed afresh): what a change left out of its rectangles.
    long differences(const std::vector<uint32_t>& expected)
    {
        if (!image_ || expected.size() != size_t(width_) * size_t(height_)) return 0;
        const host::PixelView shown = scale_ == 1 ? view() : host::PixelView{picture_.data(), width_, width_, height_};
        long n = 0;
        for (int y = 0; y < std::min(shown.height, height_); ++y)
            for (int x = 0; x < std::min(shown.width, width_); ++x)
                n += ((shown.row(y)[x] ^ expected[size_t(y) * size_t(width_) + size_t(x)]) & 0xFFFFFFu) != 0;
        return n;
    }

private:
    host::PixelView view() const
    {
        return {reinterpret_cast<uint32_t*>(image_->data), image_->bytes_per_line / 4, image_->width, image_->height};
    }

    // Pixels of 32 bits in this machine's byte order, as we write them.
    static int ourByteOrder()
    {
        const int little = 1;
        return *reinterpret_cast<const char*>(&little) == 1 ? LSBFirst : MSBFirst;
    }

    Visual* visual() const { return DefaultVisual(display_, DefaultScreen(display_)); }
    unsigned depth() const { return unsigned(DefaultDepth(display_, DefaultScreen(display_))); }

    // Pixels of our own, which XPutImage copies out (and converts, for a
    // server of the other byte order).
    void own(int w, int h)
    {
        ownPixels_.assign(size_t(w) * size_t(h), 0);
        image_ = XCreateImage(display_, visual(), depth(), ZPixmap, 0, reinterpret_cast<char*>(ownPixels_.data()),
                              unsigned(w), unsigned(h), 32, w * 4);
        if (image_) image_->byte_order = ourByteOrder();
    }

    // The pixels in a segment shared with the server, where it offers
    // MIT-SHM and can attach it (not across a network); false: none.
    bool shared(int w, int h)
    {
        if (noShm_ || !XShmQueryExtension(display_)) return noShm_ = true, false;
        XImage* image = XShmCreateImage(display_, visual(), depth(), ZPixmap, nullptr, &shm_, unsigned(w), unsigned(h));
        if (!image) return noShm_ = true, false;
        if (image->bits_per_pixel != 32 || image->byte_order != ourByteOrder() || image->bytes_per_line % 4 != 0) {
            XDestroyImage(image);
            return noShm_ = true, false;
        }
        shm_.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * size_t(h), IPC_CREAT | 0600);
        void* at = shm_.shmid >= 0 ? shmat(shm_.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
        if (at == reinterpret_cast<void*>(-1)) {
            if (shm_.shmid >= 0) shmctl(shm_.shmid, IPC_RMID, nullptr);
            XDestroyImage(image);
            return noShm_ = true, false;
        }
        shm_.shmaddr = image->data = static_cast<char*>(at);
        shm_.readOnly = False;
        // The server's answer to the attach, once.
        const unsigned long errors = ErrorTrap::count();
        const bool attached = XShmAttach(display_, &shm_) && (XSync(display_, False), ErrorTrap::count() == errors);
        // The segment goes once both sides let go of it.
        shmctl(shm_.shmid, IPC_RMID, nullptr);
        if (!attached) {
            image->data = nullptr;
            XDestroyImage(image);
            shmdt(at);
            shm_.shmaddr = nullptr;
            return noShm_ = true, false;
        }
        image_ = image;
        shared_ = true;
        return true;
    }

    void drop()
    {
        if (image_) {
            image_->data = nullptr;  // the pixels are ours or the segment's
            XDestroyImage(image_);
            image_ = nullptr;
        }
        ownPixels_.clear();
        if (shared_) {
            // The server reads no more of it after the detach (requests run in order).
            XShmDetach(display_, &shm_);
            XSync(display_, False);
            shmdt(shm_.shmaddr);
            shm_.shmaddr = nullptr;
            shared_ = false;
        }
    }

    // The server reads shared pixels when it carries out a push: before they
    // change again, the last push is waited for where no event of the
    // server has shown it done yet (seldom: input that follows a push
    // arrives after it).
    void awaitServer()
    {
        if (!shared_ || int32_t(uint32_t(lastPut_) - done_) <= 0) return;
        XSync(display_, False);
        done_ = uint32_t(lastPut_);
    }

    // Rectangles of the window's pixels to the window, with no wait for the server.
    void put(const std::vector<host::Rect>& rects)
    {
        if (rects.empty()) return;
        for (const host::Rect& r : rects) {
            const host::Rect c = r.intersected({0, 0, image_->width, image_->height});
            if (c.empty()) continue;
            if (shared_) {
                lastPut_ = NextRequest(display_);
                XShmPutImage(display_, window_, gc_, image_, c.left, c.top, c.left, c.top, unsigned(c.width()),
                             unsigned(c.height()), False);
            } else {
                XPutImage(display_, window_, gc_, image_, c.left, c.top, c.left, c.top, unsigned(c.width()),
                          unsigned(c.height()));
            }
        }
        XFlush(display_);
    }

    Display* display_;
    ::Window window_;
    int width_, height_, scale_;
    GC gc_ = nullptr;
    XImage* image_ = nullptr;
    std::vector<uint32_t> ownPixels_;  // the image's pixels without MIT-SHM
    // MIT-SHM: the segment of image_, and the request of the last push of it.
    XShmSegmentInfo shm_{};
    bool shared_ = false, noShm_ = false;
    unsigned long lastPut_ = 0;
    uint32_t done_ = 0;
    std::vector<uint32_t> picture_;  // of 1×, at scales above 1
};

// ---- Top-level windows ---------------------------------------------------------------------

// The title as WM_NAME holds it: Latin-1 (what it cannot hold becomes '?').
std::string latin1(const std::string& utf8)
{
    std::string out;
    host::decodeUtf8(utf8, [&out](char32_t c) {
        out += c < 256 ? char(c) : '?';
        return true;
    });
    return out;
}

struct Place {
    int x, y, width, height;
};

constexpr long WindowEvents = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                              LeaveWindowMask | StructureNotifyMask;

// A top-level window with its title, its place, and the protocols a window
// manager talks to it with; `fixed`: of this size only (a box). The server
// fills what the window shows of nothing yet with `back`.
::Window createWindow(Display* d, const Atoms& atoms, const std::string& title, const Place& p, uint32_t back,
                      bool fixed)
{
    XSetWindowAttributes a{};
    a.background_pixel = back & 0xFFFFFF;
    a.bit_gravity = NorthWestGravity;
    a.event_mask = WindowEvents;
    const ::Window w =
        XCreateWindow(d, DefaultRootWindow(d), p.x, p.y, unsigned(p.width), unsigned(p.height), 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWBackPixel | CWBitGravity | CWEventMask, &a);
    std::string name = latin1(title);
    XTextProperty text{reinterpret_cast<unsigned char*>(name.data()), XA_STRING, 8, name.size()};
    XSizeHints* size = XAllocSizeHints();
    if (size) {
        size->flags = PPosition | PSize | (fixed ? PMinSize | PMaxSize : 0);
        size->x = p.x, size->y = p.y;
        size->width = size->min_width = size->max_width = p.width;
        size->height = size->min_height = size->max_height = p.height;
    }
    XWMHints hints{};
    hints.flags = InputHint | StateHint;
    hints.input = True;
    hints.initial_state = NormalState;
    char resName[] = "tovra", resClass[] = "Tovra";
    XClassHint cls{resName, resClass};
    XSetWMProperties(d, w, &text, &text, nullptr, 0, size, &hints, &cls);
    if (size) XFree(size);
    XChangeProperty(d, w, atoms[NetWmName], atoms[Utf8String], 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
    Atom protocols[] = {atoms[WmDeleteWindow]};
    XSetWMProtocols(d, w, protocols, 1);
    const long pid = long(getpid());
    XChangeProperty(d, w, atoms[NetWmPid], XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    return w;
}

// The icon, as _NET_WM_ICON holds it: width, height, then ARGB pixels, each in a long.
void setIcon(Display* d, const Atoms& atoms, ::Window w, const Screen& screen)
{
    int width = 0, height = 0;
    const std::vector<uint32_t> pixels = screen.icon(width, height);
    if (pixels.empty()) return;
    std::vector<unsigned long> data{static_cast<unsigned long>(width), static_cast<unsigned long>(height)};
    data.insert(data.end(), pixels.begin(), pixels.end());
    XChangeProperty(d, w, atoms[NetWmIcon], XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
}

// ---- Events ----------------------------------------------------------------------------------

// Events come through XCB, which owns the connection's queue: a wait reads
// the connection once and takes every event it brought, and what a round
// trip of Xlib read on the way is queued there too, found without asking
// the connection again.
struct FreeEvent {
    void operator()(xcb_generic_event_t* e) const { std::free(e); }
};
using Event = std::unique_ptr<xcb_generic_event_t, FreeEvent>;

int typeOf(const xcb_generic_event_t& e) { return e.response_type & 0x7F; }

// The window an event is about (0: none of ours to tell).
::Window windowOf(const xcb_generic_event_t& e)
{
    switch (typeOf(e)) {
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: return reinterpret_cast<const xcb_button_press_event_t&>(e).event;
    case XCB_MOTION_NOTIFY: return reinterpret_cast<const xcb_motion_notify_event_t&>(e).event;
    case XCB_LEAVE_NOTIFY: return reinterpret_cast<const xcb_leave_notify_event_t&>(e).event;
    case XCB_KEY_PRESS: return reinterpret_cast<const xcb_key_press_event_t&>(e).event;
    case XCB_EXPOSE: return reinterpret_cast<const xcb_expose_event_t&>(e).window;
    case XCB_CONFIGURE_NOTIFY: return reinterpret_cast<const xcb_configure_notify_event_t&>(e).window;
    case XCB_MAP_NOTIFY: return reinterpret_cast<const xcb_map_notify_event_t&>(e).window;
    case XCB_CLIENT_MESSAGE: return reinterpret_cast<const xcb_client_message_event_t&>(e).window;
    case XCB_PROPERTY_NOTIFY: return reinterpret_cast<const xcb_property_notify_event_t&>(e).window;
    default: return 0;
    }
}

bool isClose(const xcb_generic_event_t& e, const Atoms& atoms)
{
    if (typeOf(e) != XCB_CLIENT_MESSAGE) return false;
    const auto& m = reinterpret_cast<const xcb_client_message_event_t&>(e);
    return m.type == atoms[WmProtocols] && m.format == 32 && m.data.data32[0] == atoms[WmDeleteWindow];
}

// A key press as Xlib's keyboard functions take it.
XKeyEvent keyEvent(Display* d, const xcb_key_press_event_t& k)
{
    XKeyEvent e{};
    e.type = KeyPress;
    e.display = d;
    e.window = k.event, e.root = k.root, e.subwindow = k.child;
    e.time = k.time;
    e.x = k.event_x, e.y = k.event_y, e.x_root = k.root_x, e.y_root = k.root_y;
    e.state = k.state;
    e.keycode = k.detail;
    e.same_screen = k.same_screen;
    return e;
}

// A pointer event's place in pixels of the form, and its button.
struct Pointer {
    int x, y;
    unsigned button;
};
Pointer pointerOf(const xcb_generic_event_t& e, int scale)
{
    if (typeOf(e) == XCB_MOTION_NOTIFY) {
        const auto& m = reinterpret_cast<const xcb_motion_notify_event_t&>(e);
        return {floorDiv(m.event_x, scale), floorDiv(m.event_y, scale), 0};
    }
    const auto& b = reinterpret_cast<const xcb_button_press_event_t&>(e);
    return {floorDiv(b.event_x, scale), floorDiv(b.event_y, scale), b.detail};
}

// ---- The window ----------------------------------------------------------------------------

class Window {
public:
    Window(Screen& screen, Display* d, int scale)
        : screen_(screen), display_(d), xcb_(XGetXCBConnection(d)), atoms_(d), scale_(scale),
          width_(std::max(1, screen.width() * scale)), height_(std::max(1, screen.height() * scale))
    {
        const int s = DefaultScreen(d);
        const Place place{(DisplayWidth(d, s) - width_) / 2, (DisplayHeight(d, s) - height_) / 2, width_, height_};
        window_ = createWindow(d, atoms_, screen.title(), place, screen.backColor(), false);
        setIcon(d, atoms_, window_, screen);
        if (check_) XSelectInput(d, window_, WindowEvents | PropertyChangeMask);  // settle marks (below)
        canvas_.emplace(d, window_, screen.width(), screen.height(), scale);
        canvas_->resize(width_, height_);
        screen_.runBox = [this](BoxView& box) { return runBox(box); };
        screen_.screenOrigin = [this](int& x, int& y) { origin(x, y); };
    }
    ~Window()
    {
        screen_.runBox = nullptr;
        screen_.screenOrigin = nullptr;
        canvas_.reset();
        XDestroyWindow(display_, window_);
        XSync(display_, False);
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    void run()
    {
        XMapRaised(display_, window_);
        screen_.show();
        full_ = true;
        present();
        while (open_) {
            // The whole batch at hand, then one update of the screen. The
            // program's own work runs between batches, and when its
            // descriptor has something.
            const bool input = wait(timeoutMs(), screen_.idleFd());
            if (!open_) break;
            while (open_)
                if (const Event e = next())
                    handle(*e);
                else
                    break;
            batches_ += input;
            if (move_ && elapsedMs() - movedAt_ >= FrameMs) deliverMove();
            if (screen_.idle(input) || input) changed();
            if (due_ && elapsedMs() - shownAt_ >= FrameMs) present();
            if (!due_ && !move_) settled();
        }
        // TOVRA_WINDOW_CHECK: a change is shown within a frame (a change of
        // the last input before the close may be left).
        if (check_ && due_ && elapsedMs() - dueAt_ > 2 * FrameMs)
            std::fprintf(stderr, "tovra show: the window did not show a change of %lld ms ago\n",
                         static_cast<long long>(elapsedMs() - dueAt_));
        // TOVRA_WINDOW_STATS: how many pictures the input made.
        if (std::getenv("TOVRA_WINDOW_STATS"))
            std::fprintf(stderr, "tovra show: %ld batches of input, %ld of %ld moves delivered, %ld pictures\n",
                         batches_, delivered_, moves_, pictures_);
    }

    // No more pictures and moves than a screen shows frames: while input
    // comes faster than that (a mouse reports up to a thousand moves a
    // second), the form gets the pointer's latest place and is shown once a
    // frame; the first move and the first change after a quiet frame come
    // at once. Presses, releases, keys and the pointer leaving are never
    // held back or merged.
    //
    //   what comes                                what the window does
    //   a move, a frame after the last one        delivers it
    //   a move within the frame                   holds it (a later one replaces it)
    //   a press, release, key, leaving            delivers the move held, then it
    //   the frame of the move held is over        delivers the move held
    //   a change, a frame after the last picture  shows a picture
    //   a change within the frame                 shows it when the frame is over
    static constexpr int64_t FrameMs = 8;

private:
    // How long a wait may last (-1: as long as input takes): until a move
    // held or a picture due is to go.
    int timeoutMs() const
    {
        int ms = -1;
        const auto until = [&](int64_t at) {
            const int left = int(std::clamp<int64_t>(at - elapsedMs(), 0, FrameMs));
            ms = ms < 0 ? left : std::min(ms, left);
        };
        if (due_) until(shownAt_ + FrameMs);
        if (move_) until(movedAt_ + FrameMs);
        return ms;
    }

    // The form may look different from the last picture.
    void changed()
    {
        if (!due_) due_ = true, dueAt_ = elapsedMs();
    }

    // The move held back, if there is one.
    void deliverMove()
    {
        if (!move_) return;
        const Pointer p = *move_;
        move_.reset();
        movedAt_ = elapsedMs();
        ++delivered_;
        screen_.pointer(host::PointerAction::Move, 0, p.x, p.y);
        changed();
    }

    int64_t elapsedMs() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_)
            .count();
    }

    // The next event that has come, or null; never reads the connection.
    Event next()
    {
        Event e = pending_ ? std::move(pending_) : Event(xcb_poll_for_queued_event(xcb_));
        if (e) canvas_->serverAt(e->full_sequence);
        return e;
    }

    // Waits until an event has come (true), or the program's descriptor has
    // something, or `timeoutMs` (-1: none) ran out (false). A signal, or the
    // connection lost, closes the window. The flush comes before the look
    // at the queue: XCB's writing reads what has arrived on the way, and an
    // event read so would sit in the queue while the poll waits.
    bool wait(int timeoutMs, int idleFd)
    {
        for (;;) {
            XFlush(display_);
            if (pending_ || (pending_ = Event(xcb_poll_for_queued_event(xcb_)))) return true;
            if (ErrorTrap::lost()) {
                open_ = false;  // the server has gone
                return false;
            }
            pollfd p[3] = {{ConnectionNumber(display_), POLLIN, 0}, {signals_.fd(), POLLIN, 0}, {idleFd, POLLIN, 0}};
            const int r = poll(p, 3, timeoutMs);
            if ((p[1].revents && signals_.raised()) || (r < 0 && errno != EINTR)) {
                open_ = false;
                return false;
            }
            if (r == 0 || p[2].revents) return false;
            if (p[0].revents && (pending_ = Event(xcb_poll_for_event(xcb_)))) return true;
            if (p[0].revents && xcb_connection_has_error(xcb_)) {
                open_ = false;  // the server has gone
                return false;
            }
        }
    }

    // Paints what changed: the rectangles the screen reports, or everything
    // after a resize.
    void present()
    {
        due_ = false;
        shownAt_ = elapsedMs();
        ++pictures_;
        changed_.clear();
        screen_.update(changed_);
        canvas_->paint(changed_, full_, exposed_, screen_.backColor(),
                       [this](const host::PixelView& v, const host::Rect& r) { screen_.compose(v, r); });
        full_ = false;
        exposed_.clear();
        if (check_) {
            // TOVRA_WINDOW_CHECK: every picture shown is the whole form composed afresh.
            std::vector<uint32_t> all(size_t(screen_.width()) * size_t(screen_.height()));
            screen_.compose({all.data(), screen_.width(), screen_.width(), screen_.height()},
                            {0, 0, screen_.width(), screen_.height()});
            if (const long n = canvas_->differences(all))
                std::fprintf(stderr, "tovra show: the window shows %ld pixels otherwise than the form\n", n);
        }
    }

    // TOVRA_WINDOW_CHECK: a test sets _TOVRA_SETTLE on the window to a
    // number once its input is sent; the window answers with "tovra show:
    // settled N" on standard error once it has handled everything that came
    // before and the server has shown the picture (the pointer's latest
    // place delivered, no picture due). Events reach a client in the order
    // the server made them, so a test waits for this line, not for a time.
    void settled()
    {
        if (!settle_) return;
        settle_ = false;
        XSync(display_, False);
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, window_, atoms_[TovraSettle], 0, 1, False, XA_CARDINAL, &type, &format, &items,
                               &after, &data) == Success &&
            data && format == 32 && items == 1)
            std::fprintf(stderr, "tovra show: settled %lu\n", *reinterpret_cast<unsigned long*>(data));
        if (data) XFree(data);
    }

    // Events of the main window's own (shown, resized, closed) and of the
    // keyboard's map; true when it was one.
    bool windowEvent(const xcb_generic_event_t& e)
    {
        if (typeOf(e) == XCB_MAPPING_NOTIFY) {
            const auto& m = reinterpret_cast<const xcb_mapping_notify_event_t&>(e);
            XMappingEvent x{};
            x.type = MappingNotify, x.display = display_, x.request = m.request;
            x.first_keycode = m.first_keycode, x.count = m.count;
            XRefreshKeyboardMapping(&x);
            return true;
        }
        if (windowOf(e) != window_) return false;
        switch (typeOf(e)) {
        case XCB_EXPOSE: {
            const auto& x = reinterpret_cast<const xcb_expose_event_t&>(e);
            exposed_.push_back({x.x, x.y, x.x + x.width, x.y + x.height});
            return true;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto& c = reinterpret_cast<const xcb_configure_notify_event_t&>(e);
            if (c.width != width_ || c.height != height_) {
                width_ = c.width, height_ = c.height;
                canvas_->resize(width_, height_);
                full_ = true;
            }
            return true;
        }
        case XCB_CLIENT_MESSAGE:
            if (isClose(e, atoms_)) open_ = false;
            return true;
        case XCB_MAP_NOTIFY: return true;
        case XCB_PROPERTY_NOTIFY:
            settle_ = settle_ || reinterpret_cast<const xcb_property_notify_event_t&>(e).atom == atoms_[TovraSettle];
            return true;
        default: return false;
        }
    }

    void handle(const xcb_generic_event_t& e)
    {
        advanceClock();
        if (windowEvent(e) || windowOf(e) != window_) return;
        using host::PointerAction;
        if (typeOf(e) == XCB_MOTION_NOTIFY) {
            ++moves_;
            move_ = pointerOf(e, scale_);
            if (elapsedMs() - movedAt_ >= FrameMs) deliverMove();
            return;
        }
        deliverMove();
        switch (typeOf(e)) {
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE:
            // While a button is held the server keeps the moves coming from
            // outside (the press grabs the pointer for the window).
            if (const Pointer p = pointerOf(e, scale_); const int16_t b = form::x11::buttonOf(p.button)) {
                const bool down = typeOf(e) == XCB_BUTTON_PRESS;
                held_ = down ? held_ | b : held_ & ~b;
                screen_.pointer(down ? PointerAction::Down : PointerAction::Up, b, p.x, p.y);
            }
            break;
        case XCB_LEAVE_NOTIFY:
            // The pointer left with no button held: the control whose capture
            // waits for that move (a hover look) gets one, outside.
            if (held_ == 0) screen_.pointer(PointerAction::Move, 0, -1, -1);
            break;
        case XCB_KEY_PRESS: key(reinterpret_cast<const xcb_key_press_event_t&>(e)); break;
        default: break;
        }
    }

    void key(const xcb_key_press_event_t& e)
    {
        XKeyEvent xkey = keyEvent(display_, e);
        const form::x11::Key k(xkey);
        if (k.isTab()) return screen_.tab(k.backwards());
        if ((k.sym == XK_w || k.sym == XK_W) && k.control()) {
            open_ = false;
            return;
        }
        if (const int16_t code = form::x11::keyAsciiOf(k.sym)) {
            screen_.key(code);
            if (k.sym == XK_Escape) open_ = false;
            return;
        }
        k.typed([this](int16_t c) { screen_.key(c); });
    }

    // The desktop's clock runs with the steady clock, in milliseconds.
    void advanceClock()
    {
        const int64_t ms = elapsedMs();
        if (ms > clock_) screen_.advanceClock(ms - clock_), clock_ = ms;
    }

    // The top left of the window's inside on the screen.
    void origin(int& x, int& y)
    {
        ::Window child;
        if (!XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), 0, 0, &x, &y, &child)) x = y = 0;
    }

    // ---- The message box: a window of its own, modal to this one ----

    int runBox(BoxView& view)
    {
        present();
        const int n = scale_, w = view.width() * n, h = view.height() * n;
        int x = 0, y = 0;
        origin(x, y);
        const ::Window box =
            createWindow(display_, atoms_, view.title(), {x + (width_ - w) / 2, y + (height_ - h) / 2, w, h}, 0, true);
        XSetTransientForHint(display_, box, window_);
        const Atom type = atoms_[NetWmWindowTypeDialog];
        XChangeProperty(display_, box, atoms_[NetWmWindowType], XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&type), 1);
        const Atom state[] = {atoms_[NetWmStateModal], atoms_[NetWmStateSkipTaskbar]};
        XChangeProperty(display_, box, atoms_[NetWmState], XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(state), 2);
        int answer = -1;
        {
            Canvas canvas(display_, box, view.width(), view.height(), n);
            canvas.resize(w, h);
            XMapRaised(display_, box);
            const auto draw = [&] {
                canvas.paint({}, true, {}, 0, [&](const host::PixelView& v, const host::Rect&) { view.draw(v); });
            };
            draw();
            answer = boxLoop(view, box, draw);
        }
        XDestroyWindow(display_, box);
        // The keyboard back to the window that raised the box.
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XFlush(display_);
        return answer;
    }

    int boxLoop(BoxView& view, ::Window box, const std::function<void()>& draw)
    {
        int answer = -1, pressed = -1;
        const auto choose = [&](int button) {
            if (view.answer(button) > 0) answer = view.answer(button);
        };
        while (answer < 0 && open_) {
            if (!wait(-1, -1)) continue;
            bool redraw = false;
            while (answer < 0 && open_) {
                const Event e = next();
                if (!e) break;
                advanceClock();
                if (windowEvent(*e)) continue;      // the main window keeps repainting
                if (windowOf(*e) != box) continue;  // its input is dropped, as a modal box does
                switch (typeOf(*e)) {
                case XCB_MAP_NOTIFY:
                    // Shown: the keyboard goes to it.
                    XSetInputFocus(display_, box, RevertToParent, CurrentTime);
                    break;
                case XCB_CLIENT_MESSAGE:
                    if (isClose(*e, atoms_)) choose(view.escapeButton());
                    break;
                case XCB_EXPOSE: redraw = true; break;
                case XCB_BUTTON_PRESS:
                    if (const Pointer p = pointerOf(*e, scale_); p.button == Button1) {
                        pressed = view.buttonAt(p.x, p.y);
                        view.setPressed(pressed);
                        redraw = true;
                    }
                    break;
                case XCB_MOTION_NOTIFY:
                    if (const Pointer p = pointerOf(*e, scale_); pressed >= 0) {
                        view.setPressed(view.buttonAt(p.x, p.y) == pressed ? pressed : -1);
                        redraw = true;
                    }
                    break;
                case XCB_BUTTON_RELEASE:
                    if (const Pointer p = pointerOf(*e, scale_); p.button == Button1 && pressed >= 0) {
                        if (view.buttonAt(p.x, p.y) == pressed) choose(pressed);
                        pressed = -1;
                        view.setPressed(-1);
                        redraw = true;
                    }
                    break;
                case XCB_KEY_PRESS: {
                    XKeyEvent xkey = keyEvent(display_, reinterpret_cast<const xcb_key_press_event_t&>(*e));
                    const form::x11::Key k(xkey);
                    if (k.sym == XK_Return || k.sym == XK_KP_Enter || k.sym == XK_space) {
                        choose(view.enterButton());
                    } else if (k.sym == XK_Escape) {
                        choose(view.escapeButton());
                    } else if (k.isTab() || k.sym == XK_Left || k.sym == XK_Right) {
                        view.moveFocus(k.sym == XK_Left || (k.isTab() && k.backwards()));
                        redraw = true;
                    }
                    break;
                }
                default: break;
                }
            }
            present();
            if (redraw && answer < 0) draw();
            settled();
        }
        // The program ends under the box: it answers as Escape would (else its default).
        if (answer < 0) answer = view.answer(view.escapeButton() >= 0 ? view.escapeButton() : view.enterButton());
        return answer;
    }

    Screen& screen_;
    Display* display_;
    xcb_connection_t* xcb_;
    Atoms atoms_;
    SignalPipe signals_;
    Event pending_;  // taken by a wait, not yet handled
    int scale_;
    int width_, height_;  // of the window, pixels of the screen
    ::Window window_ = 0;
    std::optional<Canvas> canvas_;
    std::vector<host::Rect> changed_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    int64_t clock_ = 0;
    int64_t shownAt_ = 0;          // when the last picture was shown, milliseconds of the steady clock
    bool due_ = false;             // the form may look different from the last picture
    int64_t dueAt_ = 0;            // since when
    std::optional<Pointer> move_;  // the pointer's latest place, not yet delivered
    int64_t movedAt_ = -FrameMs;   // when the last move was delivered
    long batches_ = 0, pictures_ = 0, moves_ = 0, delivered_ = 0;
    int16_t held_ = 0;  // the buttons held over the window
    bool open_ = true;
    bool full_ = false;                // everything to compose again (first picture, resize)
    std::vector<host::Rect> exposed_;  // of the window, since the last picture: the server lost its pixels there
    bool check_ = std::getenv("TOVRA_WINDOW_CHECK") != nullptr;
    bool settle_ = false;  // a settle mark came (TOVRA_WINDOW_CHECK)
};

bool run(Screen& screen, const WindowOptions& options, std::string& noDisplay, std::ostream& err)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        const char* name = std::getenv("DISPLAY");
        noDisplay = std::string("cannot open the X display ") + (name && *name ? name : "(DISPLAY is not set)");
        return false;
    }
    XSetEventQueueOwner(d, XCBOwnsEventQueue);
    if (!takesOurPixels(d)) {
        noDisplay = "the X display has no 24-bit true colour visual";
        XCloseDisplay(d);
        return false;
    }
    const int scale = options.scale >= 1 && options.scale <= 4 ? options.scale : desktopScale(d);
    ErrorTrap trap(d);
    {
        Window w(screen, d, scale);
        w.run();
    }
    XCloseDisplay(d);
    if (ErrorTrap::lost()) err << "tovra show: the connection to the X display was lost; the window is gone\n";
    return true;
}

constexpr WindowBackend backend{WindowBackendVersion, &run};

}  // namespace
}  // namespace app

extern "C" __attribute__((visibility("default"))) const app::WindowBackend* tovra_window_backend()
{
    return &app::backend;
}
