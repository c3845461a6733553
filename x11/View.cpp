#include "x11/View.h"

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
#include <atomic>
#include <bitset>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "host/value/Utf8.h"
#include "x11/Input.h"
#include "x11/Settings.h"

namespace x11 {

int hostUnit(int width, int height, int askedWidth, int askedHeight)
{
    if (askedWidth <= 0 || askedHeight <= 0) return 0;
    int unit = 0;
    const auto candidate = [&](int exact, int asked, int other, int otherAsked) {
        if (exact % asked != 0) return;
        const int k = exact / asked;
        if (k >= 1 && k <= MostHostUnit && other >= int64_t(k) * otherAsked) unit = std::max(unit, k);
    };
    candidate(width, askedWidth, height, askedHeight);
    candidate(height, askedHeight, width, askedWidth);
    return unit;
}

std::vector<host::Rect> toPush(const std::vector<host::Rect>& changed, const std::vector<host::Rect>& exposed,
                               const host::Rect& frame)
{
    std::vector<host::Rect> out;
    const auto holds = [](const host::Rect& outer, const host::Rect& inner) {
        const host::Rect i = outer.intersected(inner);
        return i.width() == inner.width() && i.height() == inner.height();
    };
    for (const std::vector<host::Rect>* list : {&changed, &exposed})
        for (const host::Rect& r : *list) {
            const host::Rect c = r.intersected(frame);
            if (c.empty() || std::any_of(out.begin(), out.end(), [&](const host::Rect& o) { return holds(o, c); }))
                continue;
            std::erase_if(out, [&](const host::Rect& o) { return holds(c, o); });
            out.push_back(c);
        }
    return out;
}

namespace {

// ---- The trap ------------------------------------------------------------------------------

// Xlib's own handlers end the process on an error it reads and when the
// connection is lost. While one of the view's calls runs (a Trap lives), the
// view's handlers are Xlib's: an error or a loss on its own connection is
// noted, any other connection's goes on to the handler that was there, and
// the handlers are the host's again when the call returns. (The view's own
// connection is read only in its calls.) A lost connection ends nothing: its
// exit handler does nothing, and Xlib marks the display broken, so that every
// later call on it returns at once.
//
// Xlib's handlers belong to the process, and views may run on several
// threads at once (two plugin UIs of a host): the first trap of any thread
// puts ours in and the last one out puts the host's back; each thread knows
// the displays of its own calls, on which Xlib reports their errors.
class Trap {
public:
    explicit Trap(Display* d) : display_(d), outer_(current_)
    {
        if (outer_ && outer_->display_ == d) return;  // a call within a call of the view's
        current_ = this;
        const std::lock_guard hold(mutex_);
        if (traps_++ == 0) {
            old_ = XSetErrorHandler(&Trap::error);
            oldIo_ = XSetIOErrorHandler(&Trap::io);
        }
        installed_ = true;
    }
    ~Trap()
    {
        if (!installed_) return;
        current_ = outer_;
        const std::lock_guard hold(mutex_);
        if (--traps_ == 0) {
            XSetErrorHandler(old_);
            XSetIOErrorHandler(oldIo_);
        }
    }
    Trap(const Trap&) = delete;
    Trap& operator=(const Trap&) = delete;

    // The display lost its connection (ever, while the view ran).
    static bool lost(Display* d);
    static void forget(Display* d);

private:
    static bool ours(Display* d)
    {
        for (Trap* t = current_; t; t = t->outer_)
            if (t->display_ == d) return true;
        return false;
    }
    static int error(Display* d, XErrorEvent* e)
    {
        if (ours(d)) return 0;  // an error of a request that answers is handled where it is made
        const XErrorHandler old = old_;
        return old ? old(d, e) : 0;
    }
    static int io(Display* d)
    {
        if (ours(d)) {
            const std::lock_guard hold(mutex_);
            lostDisplays_.push_back(d);
            return 0;
        }
        const XIOErrorHandler old = oldIo_;
        return old ? old(d) : 0;
    }

    Display* display_;
    Trap* outer_;
    bool installed_ = false;
    static inline thread_local Trap* current_ = nullptr;
    // Shared by every thread, under the mutex (the handlers read the old
    // ones while a trap of theirs lives, so these do not change under them).
    static inline std::mutex mutex_;
    static inline int traps_ = 0;
    static inline std::atomic<XErrorHandler> old_ = nullptr;
    static inline std::atomic<XIOErrorHandler> oldIo_ = nullptr;
    static inline std::vector<Display*> lostDisplays_;
};

bool Trap::lost(Display* d)
{
    const std::lock_guard hold(mutex_);
    return std::find(lostDisplays_.begin(), lostDisplays_.end(), d) != lostDisplays_.end();
}

void Trap::forget(Display* d)
{
    const std::lock_guard hold(mutex_);
    std::erase(lostDisplays_, d);
}

// SIGINT and SIGTERM close a top-level window as the window manager's close
// does: the handler writes to a pipe that the loop waits on beside the display.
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
    XSettingsSettings,
    WmLocaleName,  // asked by XSetWMProperties: known beforehand, it takes no round trip of its own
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
    "_XSETTINGS_SETTINGS",
    "WM_LOCALE_NAME",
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

// ---- Events ----------------------------------------------------------------------------------

// Events come through XCB, which owns the connection's queue: a wait reads
// the connection once and takes every event it brought, and what a round
// trip of Xlib read on the way is queued there too, found without asking
// the connection again. Errors of the view's requests come the same way.
struct FreeEvent {
    void operator()(xcb_generic_event_t* e) const { std::free(e); }
};
using Event = std::unique_ptr<xcb_generic_event_t, FreeEvent>;

int typeOf(const xcb_generic_event_t& e) { return e.response_type & 0x7F; }
bool isError(const xcb_generic_event_t& e) { return e.response_type == 0; }

// The window an event is about (0: none of ours to tell).
::Window windowOf(const xcb_generic_event_t& e)
{
    switch (typeOf(e)) {
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: return reinterpret_cast<const xcb_button_press_event_t&>(e).event;
    case XCB_MOTION_NOTIFY: return reinterpret_cast<const xcb_motion_notify_event_t&>(e).event;
    case XCB_LEAVE_NOTIFY: return reinterpret_cast<const xcb_leave_notify_event_t&>(e).event;
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: return reinterpret_cast<const xcb_key_press_event_t&>(e).event;
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: return reinterpret_cast<const xcb_focus_in_event_t&>(e).event;
    case XCB_UNMAP_NOTIFY: return reinterpret_cast<const xcb_unmap_notify_event_t&>(e).window;
    case XCB_EXPOSE: return reinterpret_cast<const xcb_expose_event_t&>(e).window;
    case XCB_CONFIGURE_NOTIFY: return reinterpret_cast<const xcb_configure_notify_event_t&>(e).window;
    case XCB_MAP_NOTIFY: return reinterpret_cast<const xcb_map_notify_event_t&>(e).window;
    case XCB_DESTROY_NOTIFY: return reinterpret_cast<const xcb_destroy_notify_event_t&>(e).window;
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

// Pointer input as a screen or a box takes it, in pixels of its frame.
std::optional<form::Input> pointerInput(const xcb_generic_event_t& e)
{
    using form::Input;
    switch (typeOf(e)) {
    case XCB_MOTION_NOTIFY: {
        const auto& m = reinterpret_cast<const xcb_motion_notify_event_t&>(e);
        return Input::move(m.event_x, m.event_y, modifiersOf(m.state));
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
        const auto& b = reinterpret_cast<const xcb_button_press_event_t&>(e);
        const bool down = typeOf(e) == XCB_BUTTON_PRESS;
        if (const int16_t button = buttonOf(b.detail))
            return down ? Input::press(button, b.event_x, b.event_y, modifiersOf(b.state))
                        : Input::release(button, b.event_x, b.event_y, modifiersOf(b.state));
        if (const int steps = wheelOf(b.detail); steps && down)
            return Input::wheel(steps, b.event_x, b.event_y, modifiersOf(b.state));
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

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

constexpr long EventMask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                           KeyReleaseMask | LeaveWindowMask | FocusChangeMask | StructureNotifyMask;

// Whether a focus event gives the window the keyboard (true) or takes it
// (false); nothing for one that changes neither: a keyboard grab's, or the
// focus following the pointer (no window manager gave it: keys go wherever
// the pointer is).
std::optional<bool> keyboardFocus(const xcb_generic_event_t& e)
{
    const auto& f = reinterpret_cast<const xcb_focus_in_event_t&>(e);
    if (f.mode == XCB_NOTIFY_MODE_GRAB || f.mode == XCB_NOTIFY_MODE_UNGRAB) return std::nullopt;
    if (f.detail == XCB_NOTIFY_DETAIL_INFERIOR || f.detail >= XCB_NOTIFY_DETAIL_POINTER) return std::nullopt;
    return typeOf(e) == XCB_FOCUS_IN;
}

// A window in `parent` (the root: a top-level window) at its place; the
// server fills what it shows of nothing yet with `back`.
::Window createWindow(Display* d, ::Window parent, const Place& p, uint32_t back)
{
    XSetWindowAttributes a{};
    a.background_pixel = back & 0xFFFFFF;
    a.bit_gravity = NorthWestGravity;
    a.event_mask = EventMask;
    return XCreateWindow(d, parent, p.x, p.y, unsigned(p.width), unsigned(p.height), 0, CopyFromParent, InputOutput,
                         CopyFromParent, CWBackPixel | CWBitGravity | CWEventMask, &a);
}

// A top-level window's title, place, and the protocols a window manager
// talks to it with; `fixed`: of this size only (a box).
void describe(Display* d, const Atoms& atoms, ::Window w, const std::string& title, const Place& p, bool fixed)
{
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
}

// The icon, as _NET_WM_ICON holds it: width, height, then ARGB pixels, each in a long.
void setIcon(Display* d, const Atoms& atoms, ::Window w, const form::ViewedScreen& screen)
{
    int width = 0, height = 0;
    const std::vector<uint32_t> pixels = screen.icon(width, height);
    if (pixels.empty()) return;
    std::vector<unsigned long> data{static_cast<unsigned long>(width), static_cast<unsigned long>(height)};
    data.insert(data.end(), pixels.begin(), pixels.end());
    XChangeProperty(d, w, atoms[NetWmIcon], XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
}

// The desktop's window scaling factor from its XSETTINGS manager (0: none):
// the property of the owner of the screen's selection, read through XCB.
int settingsScale(Display* d, const Atoms& atoms)
{
    xcb_connection_t* c = XGetXCBConnection(d);
    const std::string selection = "_XSETTINGS_S" + std::to_string(DefaultScreen(d));
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(selection.size()), selection.c_str()), nullptr);
    const xcb_atom_t name = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(atom);
    if (name == XCB_ATOM_NONE) return 0;  // no manager ever took it
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, name), nullptr);
    const xcb_window_t manager = owner ? owner->owner : xcb_window_t(XCB_WINDOW_NONE);
    std::free(owner);
    if (manager == XCB_WINDOW_NONE) return 0;
    xcb_generic_error_t* error = nullptr;
    const xcb_atom_t settings = xcb_atom_t(atoms[XSettingsSettings]);
    xcb_get_property_reply_t* p =
        xcb_get_property_reply(c, xcb_get_property(c, 0, manager, settings, settings, 0, 1 << 16), &error);
    std::free(error);
    if (!p) return 0;
    const auto* bytes = static_cast<const uint8_t*>(xcb_get_property_value(p));
    const std::optional<int32_t> scale =
        p->format == 8 ? xsettingsInteger({bytes, size_t(xcb_get_property_value_length(p))}, "Gdk/WindowScalingFactor")
                       : std::nullopt;
    std::free(p);
    return scale && *scale > 0 ? *scale : 0;
}

// ---- Pixels on a window --------------------------------------------------------------------

// A frame of fixed size on a window. Pushes go out with no wait for the
// server. Where the server shares memory with us (MIT-SHM) the pixels lie in
// a segment it reads itself; else XPutImage copies them into the request.
class Canvas {
public:
    // `queue`: where events read while the canvas waits for the server go.
    // `completions`: each shared push asks the server for an event once it
    // has read the pixels, so that the server's progress is known without
    // a round trip even when no input follows.
    Canvas(Display* d, ::Window w, int width, int height, bool completions, std::deque<Event>& queue)
        : display_(d), xcb_(XGetXCBConnection(d)), window_(w), width_(std::max(1, width)), height_(std::max(1, height)),
          completions_(completions), queue_(queue)
    {
        gc_ = XCreateGC(display_, window_, 0, nullptr);
        if (!shared()) own();
    }
    ~Canvas() { drop(true); }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    host::PixelView frame() const
    {
        if (!image_) return {};
        return {reinterpret_cast<uint32_t*>(image_->data), image_->bytes_per_line / 4, width_, height_};
    }
    host::Rect bounds() const { return {0, 0, width_, height_}; }

    // The server has carried out every request up to `sequence` (as an
    // event it sent tells, in the low 32 bits of the request's number).
    void serverAt(uint32_t sequence)
    {
        if (int32_t(sequence - done_) > 0) done_ = sequence;
    }

    // The frame may be written: the server has read the last push of shared
    // pixels (seldom not: input that follows a push arrives after it). With
    // `wait` the push is waited for, a round trip; else false until an
    // event shows it done.
    bool writable(bool wait)
    {
        if (!shared_ || int32_t(uint32_t(lastPut_) - done_) <= 0) return true;
        if (!wait) return false;
        XSync(display_, False);
        done_ = uint32_t(lastPut_);
        return true;
    }

    // Rectangles of the frame to the window, with no wait for the server.
    void put(const std::vector<host::Rect>& rects)
    {
        if (!image_) return;
        for (const host::Rect& r : rects) {
            const host::Rect c = r.intersected(bounds());
            if (c.empty()) continue;
            if (shared_) {
                lastPut_ = NextRequest(display_);
                XShmPutImage(display_, window_, gc_, image_, c.left, c.top, c.left, c.top, unsigned(c.width()),
                             unsigned(c.height()), completions_ ? True : False);
            } else {
                XPutImage(display_, window_, gc_, image_, c.left, c.top, c.left, c.top, unsigned(c.width()),
                          unsigned(c.height()));
            }
        }
        XFlush(display_);
    }

    // Lets go of everything without a request (the connection is gone).
    void abandon() { drop(false); }

private:
    Visual* visual() const { return DefaultVisual(display_, DefaultScreen(display_)); }
    unsigned depth() const { return unsigned(DefaultDepth(display_, DefaultScreen(display_))); }

    // Pixels of 32 bits in this machine's byte order, as we write them.
    static int ourByteOrder()
    {
        const int little = 1;
        return *reinterpret_cast<const char*>(&little) == 1 ? LSBFirst : MSBFirst;
    }

    // Pixels of our own, which XPutImage copies out (and converts, for a
    // server of the other byte order).
    void own()
    {
        ownPixels_.assign(size_t(width_) * size_t(height_), 0);
        image_ = XCreateImage(display_, visual(), depth(), ZPixmap, 0, reinterpret_cast<char*>(ownPixels_.data()),
                              unsigned(width_), unsigned(height_), 32, width_ * 4);
        if (image_) image_->byte_order = ourByteOrder();
    }

    // The pixels in a segment shared with the server, where it offers
    // MIT-SHM and can attach it (not across a network); false: none.
    bool shared()
    {
        if (!XShmQueryExtension(display_)) return false;
        XImage* image =
            XShmCreateImage(display_, visual(), depth(), ZPixmap, nullptr, &shm_, unsigned(width_), unsigned(height_));
        if (!image) return false;
        if (image->bits_per_pixel != 32 || image->byte_order != ourByteOrder() || image->bytes_per_line % 4 != 0) {
            XDestroyImage(image);
            return false;
        }
        shm_.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * size_t(height_), IPC_CREAT | 0600);
        void* at = shm_.shmid >= 0 ? shmat(shm_.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
        if (at == reinterpret_cast<void*>(-1)) {
            if (shm_.shmid >= 0) shmctl(shm_.shmid, IPC_RMID, nullptr);
            XDestroyImage(image);
            return false;
        }
        shm_.shmaddr = image->data = static_cast<char*>(at);
        shm_.readOnly = False;
        host::populate(at, size_t(image->bytes_per_line) * size_t(height_));
        // The server's answer to the attach, once: an error of it comes back
        // as an event of our queue, in order before the round trip's answer.
        const uint32_t attach = uint32_t(NextRequest(display_));
        bool attached = XShmAttach(display_, &shm_);
        XSync(display_, False);
        while (Event e = Event(xcb_poll_for_queued_event(xcb_))) {
            if (isError(*e) && e->full_sequence == attach)
                attached = false;
            else
                queue_.push_back(std::move(e));
        }
        // The segment goes once both sides let go of it.
        shmctl(shm_.shmid, IPC_RMID, nullptr);
        if (!attached) {
            image->data = nullptr;
            XDestroyImage(image);
            shmdt(at);
            shm_.shmaddr = nullptr;
            return false;
        }
        image_ = image;
        shared_ = true;
        return true;
    }

    void drop(bool requests)
    {
        if (image_) {
            image_->data = nullptr;  // the pixels are ours or the segment's
            XDestroyImage(image_);
            image_ = nullptr;
        }
        ownPixels_.clear();
        if (shared_) {
            // The server reads no more of it after the detach (requests run in order).
            if (requests) {
                XShmDetach(display_, &shm_);
                XSync(display_, False);
            }
            shmdt(shm_.shmaddr);
            shm_.shmaddr = nullptr;
            shared_ = false;
        }
        if (gc_ && requests) XFreeGC(display_, gc_);
        gc_ = nullptr;
    }

    Display* display_;
    xcb_connection_t* xcb_;
    ::Window window_;
    int width_, height_;
    bool completions_;
    std::deque<Event>& queue_;
    GC gc_ = nullptr;
    XImage* image_ = nullptr;
    std::vector<uint32_t> ownPixels_;  // the image's pixels without MIT-SHM
    // MIT-SHM: the segment of image_, and the request of the last push of it.
    XShmSegmentInfo shm_{};
    bool shared_ = false;
    unsigned long lastPut_ = 0;
    uint32_t done_ = 0;
};

// ---- The view ----------------------------------------------------------------------------

class Window final : public View {
public:
    Window(form::ViewedScreen& screen, Display* d, ::Window parent)
        : screen_(screen), display_(d), xcb_(XGetXCBConnection(d)), atoms_(d), embedded_(parent != 0), parent_(parent)
    {
        const Trap trap(display_);
        char* resources = XResourceManagerString(display_);
        scale_.resources = resources ? resources : "";
        scale_.settings = settingsScale(d, atoms_);
        screen_.chooseScale(scale_);
        width_ = std::max(1, screen_.width());
        height_ = std::max(1, screen_.height());
        const int s = DefaultScreen(d);
        if (embedded_) {
            window_ = createWindow(d, parent, {0, 0, width_, height_}, screen_.backColor());
            placed_ = {0, 0, width_, height_};
            // The host's window: its size, which ours fills, as it changes.
            XSelectInput(d, parent, StructureNotifyMask);
            const xcb_get_geometry_cookie_t geometry = xcb_get_geometry(xcb_, xcb_drawable_t(parent));
            const xcb_get_window_attributes_cookie_t attributes = xcb_get_window_attributes(xcb_, xcb_window_t(parent));
            if (xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(xcb_, geometry, nullptr)) {
                parentSized(g->width, g->height);
                std::free(g);
            }
            if (xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(xcb_, attributes, nullptr)) {
                parentShown_ = a->map_state == XCB_MAP_STATE_VIEWABLE;
                std::free(a);
            }
        } else {
            const Place place{(DisplayWidth(d, s) - width_) / 2, (DisplayHeight(d, s) - height_) / 2, width_, height_};
            window_ = createWindow(d, DefaultRootWindow(d), place, screen_.backColor());
            describe(d, atoms_, window_, screen_.title(), place, false);
            setIcon(d, atoms_, window_, screen_);
        }
        if (check_) XSelectInput(d, window_, EventMask | PropertyChangeMask);  // settle marks (settled())
        shmCompletion_ = XShmGetEventBase(d) + ShmCompletion;
        // The frame of an embedded view is read by the server while the host
        // runs: its progress comes from completion events, never a wait.
        canvas_.emplace(d, window_, width_, height_, embedded_, pending_);
        XMapRaised(display_, window_);
        screen_.show(this);
        all_ = true;
        present();
    }
    ~Window() override
    {
        const Trap trap(display_);
        // A gesture under way ends with the view (a plugin window closed during a drag).
        screen_.input(form::Input::lost());
        screen_.show(nullptr);
        if (lost()) {
            canvas_->abandon();
        } else {
            canvas_.reset();
            if (!destroyed_) XDestroyWindow(display_, window_);
            XSync(display_, False);
        }
        canvas_.reset();
        XCloseDisplay(display_);
        Trap::forget(display_);
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    ::Window window() const override { return window_; }
    bool gone() const override { return destroyed_ || lost(); }
    bool lost() const override { return lost_ || Trap::lost(display_); }

    bool idle() override
    {
        if (gone()) return false;
        advanceClock();
        // A call at rest (nothing came, nothing is held, due or asked for:
        // the host's ticks while the UI is left alone) reads the connection
        // once, through XCB, and calls nothing of Xlib's, so it sets no
        // trap. Every call that makes requests flushes them before it
        // returns, so none wait for the next.
        Event e = next(true);
        noteLoss();
        if (gone()) return false;
        if (!e && !move_ && !due_ && !settle_ && exposed_.empty()) {
            screen_.idle(false);
            if (!screen_.changed()) return true;
            const Trap trap(display_);
            show();
            return !gone();
        }
        const Trap trap(display_);
        bool input = false;
        for (; e && !gone(); e = next(true)) handle(*e), input = true;
        noteLoss();
        if (gone()) return false;
        round(input);
        XFlush(display_);
        return !gone();
    }

    void run() override
    {
        const Trap trap(display_);
        SignalPipe signals;
        signals_ = &signals;
        while (open_ && !gone()) {
            // The whole batch at hand, then one update of the screen. The
            // program's own work runs between batches, and when one of its
            // descriptors has something.
            const bool input = wait(timeoutMs(), screen_.waitFds());
            if (!open_ || gone()) break;
            while (open_ && !gone())
                if (const Event e = next(false))
                    handle(*e);
                else
                    break;
            if (!gone()) round(input);
        }
        signals_ = nullptr;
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

    // The top left of the window's inside on the screen (asked through XCB,
    // which hands back the error of a window gone).
    void origin(int& x, int& y) override
    {
        x = y = 0;
        if (gone()) return;
        const Trap trap(display_);
        xcb_generic_error_t* error = nullptr;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(xcb_)).data->root;
        xcb_translate_coordinates_reply_t* r =
            xcb_translate_coordinates_reply(xcb_, xcb_translate_coordinates(xcb_, window_, root, 0, 0), &error);
        if (r) x = r->dst_x, y = r->dst_y;
        std::free(r);
        std::free(error);
    }

    bool runBox(form::ViewedBox& box) override;

    void askHost(std::function<void(int width, int height)> resize) override
    {
        const Trap trap(display_);
        host_ = std::move(resize);
        unit_ = screen_.scale();
        answer_ = true;
        report();
        roomy();
        // The server has the window's size before the host looks.
        fit();
        XSync(display_, False);
    }

    void hostSized(int width, int height) override
    {
        const Trap trap(display_);
        if (gone() || !embedded_ || width <= 0 || height <= 0) return;
        parentW_ = width * unit_;
        parentH_ = height * unit_;
        filling_ = true;
        fit();
        XFlush(display_);
    }

    // No more pictures and moves than a screen shows frames: while input
    // comes faster than that (a mouse reports up to a thousand moves a
    // second), the form gets the pointer's latest place and is shown once a
    // frame; the first move and the first change after a quiet frame come
    // at once. Presses, releases, keys and the pointer leaving are never
    // held back or merged. The moves of one batch (all an idle call of the
    // host's finds) are one: its last.
    //
    //   what comes                                what the view does
    //   moves, a frame after the last one         delivers the last of the batch at its end
    //   a move within the frame                   holds it (a later one replaces it)
    //   a press, release, key, leaving            delivers the move held, then it
    //   the frame of the move held is over        delivers the move held
    //   a change, a frame after the last picture  shows a picture
    //   a change within the frame                 shows it when the frame is over
    static constexpr int64_t FrameMs = 8;

private:
    // After a batch of events: the move held once its frame is over, the
    // screen's own work, then what is to be shown.
    void round(bool input)
    {
        advanceClock();
        batches_ += input;
        if (move_ && elapsedMs() - movedAt_ >= FrameMs) deliverMove();
        screen_.idle(input);
        show();
    }

    // A picture when one is due, and the answer to a settle mark.
    void show()
    {
        if (screen_.changed() || !exposed_.empty()) changed();
        if (due_ && elapsedMs() - shownAt_ >= FrameMs) present();
        settled();
    }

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
        // What the screen shows by itself when its time comes (a tooltip).
        if (const int64_t due = screen_.dueInMs(); due >= 0)
            ms = ms < 0 ? int(std::min<int64_t>(due, 60000)) : int(std::min<int64_t>(ms, due));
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
        const form::Input m = *move_;
        move_.reset();
        movedAt_ = elapsedMs();
        ++delivered_;
        screen_.input(m);
    }

    int64_t elapsedMs() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_)
            .count();
    }

    // The next event that has come, or null; `read`: reading the connection
    // for it, without waiting.
    Event next(bool read)
    {
        Event e;
        if (!pending_.empty()) {
            e = std::move(pending_.front());
            pending_.pop_front();
        } else {
            e = Event(read ? xcb_poll_for_event(xcb_) : xcb_poll_for_queued_event(xcb_));
        }
        if (e) canvas_->serverAt(e->full_sequence);
        // Once the server is past the push of the whole frame, no exposure is older.
        if (e && wholeAt_ && int32_t(e->full_sequence - *wholeAt_) >= 0) wholeAt_.reset();
        return e;
    }

    void noteLoss()
    {
        if (xcb_connection_has_error(xcb_)) lost_ = true;
    }

    // Waits until an event has come (true), or one of `fds` has something,
    // or `timeoutMs` (-1: none) ran out (false). A signal, or the connection
    // lost, closes the window. The flush comes before the look at the
    // queue: XCB's writing reads what has arrived on the way, and an event
    // read so would sit in the queue while the poll waits.
    bool wait(int timeoutMs, const std::vector<int>& fds)
    {
        for (;;) {
            XFlush(display_);
            if (!pending_.empty()) return true;
            if (Event e = Event(xcb_poll_for_queued_event(xcb_))) {
                pending_.push_back(std::move(e));
                return true;
            }
            noteLoss();
            if (lost()) return false;  // the server has gone
            std::vector<pollfd> p{{ConnectionNumber(display_), POLLIN, 0}, {signals_ ? signals_->fd() : -1, POLLIN, 0}};
            for (const int fd : fds) p.push_back({fd, POLLIN, 0});
            const int r = poll(p.data(), nfds_t(p.size()), timeoutMs);
            if ((p[1].revents && signals_->raised()) || (r < 0 && errno != EINTR)) {
                open_ = false;
                return false;
            }
            if (r == 0 || std::any_of(p.begin() + 2, p.end(), [](const pollfd& f) { return f.revents != 0; }))
                return false;
            if (p[0].revents) {
                if (Event e = Event(xcb_poll_for_event(xcb_))) {
                    pending_.push_back(std::move(e));
                    return true;
                }
                noteLoss();
                if (lost()) return false;
            }
        }
    }

    // Composes what changed and pushes it with what the server asked for.
    void present()
    {
        // The server may still read the last push of the frame: then the
        // next round shows it (an embedded view never waits).
        if (!canvas_->writable(!embedded_)) return;
        due_ = false;
        shownAt_ = elapsedMs();
        ++pictures_;
        screen_.present(canvas_->frame(), all_, changed_);
        all_ = false;
        const std::vector<host::Rect> push = toPush(changed_, exposed_, canvas_->bounds());
        const host::Rect whole = canvas_->bounds();
        if (push.size() == 1 && push[0].left == whole.left && push[0].top == whole.top &&
            push[0].right == whole.right && push[0].bottom == whole.bottom)
            wholeAt_ = uint32_t(NextRequest(display_));
        canvas_->put(push);
        exposed_.clear();
        // TOVRA_WINDOW_CHECK: every picture shown is the whole form composed afresh.
        if (check_)
            if (const long n = screen_.differences(canvas_->frame()))
                std::fprintf(stderr, "tovra show: the window shows %ld pixels otherwise than the form\n", n);
    }

    // An error of one of the view's requests: one that says its window is
    // no more (a push to a window its host destroyed before the view heard
    // so) makes it gone, and no request goes to it any more.
    void error(const xcb_generic_error_t& e)
    {
        if ((e.error_code == BadWindow || e.error_code == BadDrawable) && e.resource_id == window_) destroyed_ = true;
    }

    // Events of the main window's own (shown, resized, exposed, closed,
    // destroyed) and of the keyboard's map; true when it was one.
    bool windowEvent(const xcb_generic_event_t& e)
    {
        if (isError(e)) {
            error(reinterpret_cast<const xcb_generic_error_t&>(e));
            return true;
        }
        if (typeOf(e) == shmCompletion_) return true;
        if (typeOf(e) == XCB_MAPPING_NOTIFY) {
            const auto& m = reinterpret_cast<const xcb_mapping_notify_event_t&>(e);
            XMappingEvent x{};
            x.type = MappingNotify, x.display = display_, x.request = m.request;
            x.first_keycode = m.first_keycode, x.count = m.count;
            XRefreshKeyboardMapping(&x);
            return true;
        }
        if (embedded_ && windowOf(e) == parent_) {
            parentEvent(e);
            return true;
        }
        if (windowOf(e) != window_) return false;
        switch (typeOf(e)) {
        case XCB_EXPOSE: {
            // An exposure the server made before it took a push of the whole
            // frame (a window mapped with no window manager, pushed at once)
            // is drawn over already.
            if (wholeAt_ && int32_t(e.full_sequence - *wholeAt_) < 0) return true;
            const auto& x = reinterpret_cast<const xcb_expose_event_t&>(e);
            exposed_.push_back({x.x, x.y, x.x + x.width, x.y + x.height});
            return true;
        }
        case XCB_CONFIGURE_NOTIFY: {
            // The frame keeps its size; beyond it the server fills. An
            // embedded window fills its host's from the top left, whoever
            // moved or sized it.
            const auto& c = reinterpret_cast<const xcb_configure_notify_event_t&>(e);
            placed_ = {c.x, c.y, c.width, c.height};
            if (embedded_) fit();
            return true;
        }
        case XCB_DESTROY_NOTIFY:
            screen_.input(form::Input::lost());
            destroyed_ = true;
            open_ = false;
            return true;
        case XCB_FOCUS_IN:
        case XCB_FOCUS_OUT: {
            if (const std::optional<bool> has = keyboardFocus(e)) screen_.keyboardFocus(*has);
            if (typeOf(e) == XCB_FOCUS_IN) return true;
            // The keyboard gone elsewhere, or grabbed: a drag ends there.
            const auto& f = reinterpret_cast<const xcb_focus_out_event_t&>(e);
            // (Pointer details tell the window under the pointer of a focus
            // it never had.)
            const bool ours = f.detail == XCB_NOTIFY_DETAIL_ANCESTOR || f.detail == XCB_NOTIFY_DETAIL_NONLINEAR ||
                              f.detail == XCB_NOTIFY_DETAIL_NONLINEAR_VIRTUAL;
            if (ours && f.mode != XCB_NOTIFY_MODE_UNGRAB) screen_.input(form::Input::lost());
            return true;
        }
        case XCB_UNMAP_NOTIFY: return true;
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

    // TOVRA_WINDOW_CHECK: a test sets _TOVRA_SETTLE on the window to a
    // number once its input is sent; the view answers with "tovra show:
    // settled N" ("tovra lv2 ui: settled N" embedded) on standard error once
    // it has handled everything that came before and the server has shown
    // the picture (the pointer's latest place delivered, no picture due).
    // Events reach a client in the order the server made them, so a test
    // waits for this line, not for a time.
    void settled()
    {
        if (!settle_ || due_ || move_ || gone()) return;
        settle_ = false;
        xcb_generic_error_t* error = nullptr;
        xcb_get_property_reply_t* p = xcb_get_property_reply(
            xcb_, xcb_get_property(xcb_, 0, window_, xcb_atom_t(atoms_[TovraSettle]), XCB_ATOM_CARDINAL, 0, 1), &error);
        if (p && p->format == 32 && xcb_get_property_value_length(p) == 4) {
            uint32_t mark;
            std::memcpy(&mark, xcb_get_property_value(p), sizeof mark);
            std::fprintf(stderr, "%s: settled %u\n", embedded_ ? "tovra lv2 ui" : "tovra show", unsigned(mark));
        }
        std::free(p);
        std::free(error);
    }

    void handle(const xcb_generic_event_t& e)
    {
        advanceClock();
        if (windowEvent(e) || windowOf(e) != window_) return;
        if (typeOf(e) == XCB_MOTION_NOTIFY) {
            // Held: the round after the batch delivers its latest place.
            ++moves_;
            move_ = pointerInput(e);
            return;
        }
        deliverMove();
        switch (typeOf(e)) {
        case XCB_BUTTON_PRESS:
            // The keyboard comes with a press on an embedded window, as a
            // window of its own gets it from the window manager.
            if (embedded_) XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
            // The user is at work: the host has laid its window out.
            answer_ = false;
            filling_ = true;
            [[fallthrough]];
        case XCB_BUTTON_RELEASE:
            // While a button is held the server keeps the moves coming from
            // outside (the press grabs the pointer for the window).
            if (const std::optional<form::Input> in = pointerInput(e)) screen_.input(*in);
            break;
        case XCB_LEAVE_NOTIFY:
            // A grab taken or given up while a button is held: the
            // pointer's release will not come here.
            if (const uint8_t mode = reinterpret_cast<const xcb_leave_notify_event_t&>(e).mode;
                mode == XCB_NOTIFY_MODE_GRAB || mode == XCB_NOTIFY_MODE_UNGRAB)
                screen_.input(form::Input::lost());
            screen_.input(form::Input::leave());
            break;
        case XCB_KEY_PRESS: key(reinterpret_cast<const xcb_key_press_event_t&>(e)); break;
        case XCB_KEY_RELEASE: {
            // The listeners to the keyboard hear it; the release of a key
            // handed to the host goes there too, whatever they do with it.
            const auto& k = reinterpret_cast<const xcb_key_release_event_t&>(e);
            intercepted(k);
            if (forwarded_[k.detail]) forward(k, false);
            break;
        }
        default: break;
        }
    }

    // A key pressed or released goes to the screen's listener to the whole
    // keyboard first; true when it took it.
    bool intercepted(const xcb_key_press_event_t& e)
    {
        XKeyEvent xkey = keyEvent(display_, e);
        const bool pressed = (e.response_type & 0x7F) == XCB_KEY_PRESS;
        return screen_.interceptKey(Key(xkey).device(pressed, e.detail, e.time));
    }

    void key(const xcb_key_press_event_t& e)
    {
        if (intercepted(e)) return;  // a screen reader's command: neither the screen's nor the host's
        XKeyEvent xkey = keyEvent(display_, e);
        const Key k(xkey);
        // A window of its own closes on Ctrl+W, and on Escape once the focused control has seen it.
        if (!embedded_ && k.control() && (k.sym == XK_w || k.sym == XK_W)) {
            open_ = false;
            return;
        }
        // A key the screen does not use is its host's: an embedded view
        // hands it to the host's window, as if typed there (Space starts
        // and stops a host's transport). A modifier alone is not handed
        // on: the host's shortcuts read the modifiers from the state of
        // the key they come with, and a GTK host's accessibility bridge
        // holds its thread (this view's too) in a call to the screen
        // reader for each key it gets, while the screen reader asks this
        // view about the control it is on, seconds of silence for a Shift.
        bool used = false;
        k.inputs([&](const form::Input& in) { used |= screen_.input(in); });
        if (embedded_ && !used && !IsModifierKey(k.sym) && !gone()) forward(e, true);
        if (!embedded_ && k.sym == XK_Escape) open_ = false;
    }

    // A key event sent on to the host's window, in its coordinates, to the
    // program that made that window whatever it asks for (no event mask):
    // GTK 3 and Qt read keys through XInput 2 and ask for none of X's own,
    // yet take those sent to their windows, as their embedding does.
    void forward(const xcb_key_press_event_t& e, bool press)
    {
        xcb_key_press_event_t f = e;
        f.response_type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
        f.event = xcb_window_t(parent_);
        f.child = XCB_WINDOW_NONE;
        f.event_x = int16_t(f.event_x + placed_.x);
        f.event_y = int16_t(f.event_y + placed_.y);
        xcb_send_event(xcb_, 0, xcb_window_t(parent_), XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&f));
        forwarded_[e.detail] = press;
    }

    // ---- The host's window ----

    // Its size and its being shown, as the host makes them.
    void parentEvent(const xcb_generic_event_t& e)
    {
        switch (typeOf(e)) {
        case XCB_CONFIGURE_NOTIFY: {
            const auto& c = reinterpret_cast<const xcb_configure_notify_event_t&>(e);
            parentSized(c.width, c.height);
            break;
        }
        case XCB_UNMAP_NOTIFY:
            parentShown_ = false;
            screen_.input(form::Input::lost());  // hidden during a drag
            break;
        case XCB_MAP_NOTIFY:
            // Shown: a host that takes no sizes has laid it out.
            parentShown_ = true;
            if (!host_) filling_ = true;
            roomy();
            fit();
            break;
        default: break;
        }
    }

    // The host's window is w × h pixels. The first size of it that
    // answers the size asked (hostUnit) tells the host's unit: where it is
    // not the one guessed, the screen is shown at least at that scale and
    // the size is asked again in those units. From then on the view fills
    // the host's window.
    void parentSized(int w, int h)
    {
        parentW_ = w;
        parentH_ = h;
        if (answer_)
            if (const int k = hostUnit(w, h, reported_.width, reported_.height)) {
                answer_ = false;
                filling_ = true;
                if (k != unit_) {
                    unit_ = k;
                    if (k > screen_.scale()) rescale();
                    report();
                }
            }
        fit();
    }

    // A host's window shown with room for the whole frame before any answer
    // came (a host that takes the size asked without resizing): the view
    // waits no more and fills it.
    void roomy()
    {
        if (answer_ && parentShown_ && parentW_ >= width_ && parentH_ >= height_) answer_ = false, filling_ = true;
    }

    // The frame's size asked of the host, in its units (rounded up). The
    // first is asked in the units of the scale the screen is shown at, as a
    // toolkit that scales counts (GTK's, Qt's); a host counting pixels
    // makes its window smaller than the frame, and is asked again in
    // pixels: a host's window grows to a size asked, but seldom shrinks.
    void report()
    {
        if (!host_ || gone()) return;
        reported_ = {0, 0, (width_ + unit_ - 1) / unit_, (height_ + unit_ - 1) / unit_};
        host_(reported_.width, reported_.height);
    }

    // The screen at the scale the host's unit asks for: a frame of its new
    // size, drawn whole.
    void rescale()
    {
        const int before = screen_.scale();
        scale_.hostUnit = unit_;
        screen_.chooseScale(scale_);
        if (screen_.scale() == before) return;
        width_ = std::max(1, screen_.width());
        height_ = std::max(1, screen_.height());
        canvas_.reset();
        canvas_.emplace(display_, window_, width_, height_, embedded_, pending_);
        all_ = true;
        changed();
    }

    // The embedded window over all of the host's, from its top left, and
    // never smaller than the frame, once the host has laid its window out;
    // before, of the size asked while the host's answer is awaited (a host
    // may read the window's size too, as the size in its own units: suil's
    // GTK 3 socket does), else of the frame's.
    void fit()
    {
        if (gone() || !embedded_) return;
        const Place want = filling_  ? Place{0, 0, std::max(width_, parentW_), std::max(height_, parentH_)}
                           : answer_ ? Place{0, 0, reported_.width, reported_.height}
                                     : Place{0, 0, width_, height_};
        if (want.x == placed_.x && want.y == placed_.y && want.width == placed_.width && want.height == placed_.height)
            return;
        placed_ = want;
        XMoveResizeWindow(display_, window_, 0, 0, unsigned(want.width), unsigned(want.height));
    }

    // The screen's clock runs with the steady clock, in milliseconds.
    void advanceClock()
    {
        const int64_t ms = elapsedMs();
        if (ms > clock_) screen_.advance(ms - clock_), clock_ = ms;
    }

    int boxLoop(form::ViewedBox& box, ::Window window, Canvas& canvas);

    form::ViewedScreen& screen_;
    Display* display_;
    xcb_connection_t* xcb_;
    Atoms atoms_;
    bool embedded_;
    ::Window parent_;           // the host's window (embedded)
    form::DisplayScale scale_;  // what the display and the host say of the scale
    Place placed_{0, 0, 1, 1};  // the window in its parent, as last configured
    int parentW_ = 0, parentH_ = 0;
    std::function<void(int, int)> host_;  // asks the host for a size (ui:resize)
    Place reported_{0, 0, 0, 0};          // the size last asked, in the host's units
    bool answer_ = false;                 // the host's answer to the first size asked is awaited
    bool filling_ = false;                // the host has laid its window out: the view fills it
    bool parentShown_ = false;            // the host's window is viewable
    int unit_ = 1;                        // pixels in a unit of the host's sizes
    std::bitset<256> forwarded_;          // keys whose press went to the host, by keycode
    SignalPipe* signals_ = nullptr;
    std::deque<Event> pending_;   // taken by a wait or a look at the queue, not yet handled
    int width_ = 1, height_ = 1;  // of the frame
    ::Window window_ = 0;
    int shmCompletion_ = -1;
    std::optional<Canvas> canvas_;
    std::vector<host::Rect> changed_, exposed_;
    std::optional<uint32_t> wholeAt_;  // the request of the last push of the whole frame
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    int64_t clock_ = 0;
    int64_t shownAt_ = -FrameMs;       // when the last picture was shown, milliseconds of the steady clock
    bool due_ = false;                 // the form may look different from the last picture
    int64_t dueAt_ = 0;                // since when
    std::optional<form::Input> move_;  // the pointer's latest place, not yet delivered
    int64_t movedAt_ = -FrameMs;       // when the last move was delivered
    long batches_ = 0, pictures_ = 0, moves_ = 0, delivered_ = 0;
    bool open_ = true;
    bool all_ = false;        // everything to compose again (the first picture)
    bool destroyed_ = false;  // the window is gone: no requests to it
    bool lost_ = false;       // the connection is
    bool check_ = std::getenv("TOVRA_WINDOW_CHECK") != nullptr;
    bool settle_ = false;  // a settle mark came (TOVRA_WINDOW_CHECK)
};

// ---- The message box: a window of its own, modal to the view's ----

bool Window::runBox(form::ViewedBox& box)
{
    // An embedded view runs in its host's calls: it holds no loop of its own.
    if (embedded_ || gone() || !open_) return false;
    const Trap trap(display_);
    present();
    const int w = std::max(1, box.width()), h = std::max(1, box.height());
    int x = 0, y = 0;
    origin(x, y);
    const Place place{x + (width_ - w) / 2, y + (height_ - h) / 2, w, h};
    const ::Window window = createWindow(display_, DefaultRootWindow(display_), place, 0);
    describe(display_, atoms_, window, box.title(), place, true);
    XSetTransientForHint(display_, window, window_);
    const Atom type = atoms_[NetWmWindowTypeDialog];
    XChangeProperty(display_, window, atoms_[NetWmWindowType], XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&type), 1);
    const Atom state[] = {atoms_[NetWmStateModal], atoms_[NetWmStateSkipTaskbar]};
    XChangeProperty(display_, window, atoms_[NetWmState], XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(state), 2);
    {
        Canvas canvas(display_, window, w, h, false, pending_);
        XMapRaised(display_, window);
        boxLoop(box, window, canvas);
    }
    XDestroyWindow(display_, window);
    // The keyboard back to the window that raised the box.
    if (!gone()) XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XFlush(display_);
    return true;
}

int Window::boxLoop(form::ViewedBox& box, ::Window window, Canvas& canvas)
{
    const auto draw = [&] {
        canvas.writable(true);
        box.present(canvas.frame());
        canvas.put({canvas.bounds()});
    };
    draw();
    while (box.answer() == 0 && open_ && !gone()) {
        // The program's own work goes on while the box is up: a screen
        // reader reads the alert just announced and gets its answers.
        if (!wait(-1, screen_.waitFds())) {
            if (open_ && !gone()) screen_.idle(false);
            continue;
        }
        bool redraw = false;
        while (box.answer() == 0 && open_ && !gone()) {
            const Event e = next(false);
            if (!e) break;
            advanceClock();
            if (windowEvent(*e)) continue;         // the main window keeps repainting
            if (windowOf(*e) != window) continue;  // its input is dropped, as a modal box does
            switch (typeOf(*e)) {
            case XCB_MAP_NOTIFY:
                // Shown: the keyboard goes to it.
                XSetInputFocus(display_, window, RevertToParent, CurrentTime);
                break;
            case XCB_CLIENT_MESSAGE:
                if (isClose(*e, atoms_)) box.close();
                break;
            case XCB_EXPOSE: redraw = true; break;
            case XCB_BUTTON_PRESS:
            case XCB_BUTTON_RELEASE:
            case XCB_MOTION_NOTIFY:
                if (const std::optional<form::Input> in = pointerInput(*e)) redraw |= box.input(*in);
                break;
            case XCB_KEY_PRESS: {
                const auto& k = reinterpret_cast<const xcb_key_press_event_t&>(*e);
                if (intercepted(k)) break;
                XKeyEvent xkey = keyEvent(display_, k);
                Key(xkey).inputs([&](const form::Input& in) { redraw |= box.input(in); });
                break;
            }
            case XCB_KEY_RELEASE: intercepted(reinterpret_cast<const xcb_key_press_event_t&>(*e)); break;
            default: break;
            }
        }
        if (screen_.changed() || !exposed_.empty()) changed();
        if (due_) present();
        if (redraw && box.answer() == 0) draw();
        settled();
    }
    return box.answer();
}

}  // namespace

std::unique_ptr<View> View::open(form::ViewedScreen& screen, Display* d, ::Window parent, std::string& why)
{
    const Trap trap(d);
    XSetIOErrorExitHandler(
        d, [](Display*, void*) {}, nullptr);
    XSetEventQueueOwner(d, XCBOwnsEventQueue);
    const auto refuse = [&](std::string reason) -> std::unique_ptr<View> {
        why = std::move(reason);
        XCloseDisplay(d);
        Trap::forget(d);
        return nullptr;
    };
    if (!takesOurPixels(d)) return refuse("the X display has no 24-bit true colour visual");
    if (parent) {
        // A parent that names no window (a stale id) would fail the window made in it.
        xcb_connection_t* c = XGetXCBConnection(d);
        xcb_generic_error_t* error = nullptr;
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, xcb_window_t(parent)), &error);
        const bool exists = a != nullptr;
        std::free(a);
        std::free(error);
        if (!exists) {
            char id[32];
            std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(parent));
            return refuse(std::string("the parent window ") + id + " names no window of the X display");
        }
    }
    return std::make_unique<Window>(screen, d, parent);
}

}  // namespace x11
