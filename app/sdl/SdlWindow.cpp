// The window backend of `tovra show` (app/WindowBackend.h), on SDL2 with its
// plain framebuffer: the form is composed straight into the window's pixels,
// only where it changed, and only those rectangles are pushed to the
// display. Built as the module tovra-window.so, which links SDL2 and X11 and
// nothing of the program.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/WindowBackend.h"
#include "host/value/Utf8.h"

namespace app {
namespace {

// ---- The scale -----------------------------------------------------------------------------

// The desktop's own scale: GDK_SCALE where it is set, else the X resource
// Xft.dpi (192 and up is 2, 288 and up 3, ...), else 1.
int desktopScale()
{
    if (const char* s = std::getenv("GDK_SCALE"); s && *s) {
        char* end = nullptr;
        const long n = std::strtol(s, &end, 10);
        if (*end == 0 && n >= 1) return int(std::min(n, 4L));
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 1;
    int scale = 1;
    if (const char* db = XResourceManagerString(d)) {
        for (const char* p = db; (p = std::strstr(p, "Xft.dpi:")); p += 8)
            if (p == db || p[-1] == '\n') {
                const double dpi = std::strtod(p + 8, nullptr);
                if (dpi >= 192) scale = int(std::min(4.0, dpi / 96));
                break;
            }
    }
    XCloseDisplay(d);
    return scale;
}

int floorDiv(int a, int n) { return a >= 0 ? a / n : -((-a + n - 1) / n); }

// SDL's buttons as the controls number them.
int16_t buttonOf(Uint8 sdlButton)
{
    switch (sdlButton) {
    case SDL_BUTTON_LEFT: return 1;
    case SDL_BUTTON_RIGHT: return 2;
    case SDL_BUTTON_MIDDLE: return 4;
    default: return 0;
    }
}

// Keys that type no text but have a KeyAscii.
int16_t keyAsciiOf(SDL_Keycode key)
{
    switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return 13;
    case SDLK_BACKSPACE: return 8;
    case SDLK_ESCAPE: return 27;
    default: return 0;
    }
}

// ---- Pixels on a window --------------------------------------------------------------------

// A window's framebuffer at a scale: the picture's pixels of 1× go straight
// into it at scale 1 (the framebuffer holds 0x..RRGGBB words), else through
// a picture of 1× enlarged into it.
//
// On X11 the framebuffer is pixels of our own, pushed with no wait for the
// server (SDL's own framebuffer waits after every push, a round trip for each
// batch of input). Where the server shares memory with us (MIT-SHM) the
// pixels lie in a segment it reads itself, and a push is a request of a few
// bytes; else XPutImage copies them into the request.
class Canvas {
public:
    Canvas(SDL_Window* window, int width, int height, int scale)
        : window_(window), width_(width), height_(height), scale_(scale)
    {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
        XWindowAttributes a;
        if (!XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &a) || !a.visual ||
            a.visual->red_mask != 0xFF0000 || a.visual->green_mask != 0xFF00 || a.visual->blue_mask != 0xFF ||
            (a.depth != 24 && a.depth != 32))
            return;
        display_ = info.info.x11.display;
        xwindow_ = info.info.x11.window;
        visual_ = a.visual;
        depth_ = a.depth;
        gc_ = XCreateGC(display_, xwindow_, 0, nullptr);
    }
    ~Canvas()
    {
        dropImage();
        if (gc_) XFreeGC(display_, gc_);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // The framebuffer, made again after a resize; null when there is none.
    SDL_Surface* surface()
    {
        SDL_Surface* s = display_ ? ownSurface() : SDL_GetWindowSurface(window_);
        if (!s) return nullptr;
        const Uint32 f = s->format->format;
        direct_ = scale_ == 1 && (f == SDL_PIXELFORMAT_RGB888 || f == SDL_PIXELFORMAT_ARGB8888) && s->pitch % 4 == 0;
        if (!direct_ && picture_.size() != size_t(width_) * size_t(height_))
            picture_.assign(size_t(width_) * size_t(height_), 0);
        return s;
    }

    // Composes rectangles of the picture (pixels of 1×) with `compose` and
    // pushes them; `all` also fills what lies beyond the picture with `back`
    // and pushes the whole window.
    void paint(const std::vector<host::Rect>& rects, bool all, uint32_t back,
               const std::function<void(const host::PixelView&, const host::Rect&)>& compose)
    {
        SDL_Surface* s = surface();
        if (!s || (rects.empty() && !all)) return;
        awaitServer();
        if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return;
        const host::PixelView screen{static_cast<uint32_t*>(s->pixels), s->pitch / 4, s->w, s->h};
        const host::PixelView picture{picture_.data(), width_, width_, height_};
        const int n = scale_;
        std::vector<SDL_Rect> pushed;
        const auto draw = [&](const host::Rect& r) {
            if (direct_) {
                compose({screen.pixels, screen.pitch, std::min(s->w, width_), std::min(s->h, height_)}, r);
            } else {
                compose(picture, r);
                blit(s, r);
            }
            pushed.push_back({r.left * n, r.top * n, r.width() * n, r.height() * n});
        };
        if (all) {
            fill(s, back);
            draw({0, 0, width_, height_});
        } else {
            for (const host::Rect& r : rects) draw(r.intersected({0, 0, width_, height_}));
        }
        if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
        if (all)
            push();
        else if (image_)
            put(pushed);
        else
            SDL_UpdateWindowSurfaceRects(window_, pushed.data(), int(pushed.size()));
    }

    // Pushes the window's pixels again, as they are (after an expose).
    void push()
    {
        if (!image_) {
            SDL_UpdateWindowSurface(window_);
            return;
        }
        put({{0, 0, image_->width, image_->height}});
    }

    // The number of pixels of 1× shown otherwise than `expected` has them (the
    // whole picture composed afresh): what a change left out of its rectangles.
    long differences(const std::vector<uint32_t>& expected)
    {
        SDL_Surface* s = surface();
        if (!s || expected.size() != size_t(width_) * size_t(height_)) return 0;
        if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return 0;
        long n = 0;
        const int w = std::min(s->w, width_), h = std::min(s->h, height_);
        for (int y = 0; y < (direct_ ? h : height_); ++y)
            for (int x = 0; x < (direct_ ? w : width_); ++x) {
                const uint32_t shown =
                    direct_ ? static_cast<const uint32_t*>(s->pixels)[size_t(y) * size_t(s->pitch / 4) + size_t(x)]
                            : picture_[size_t(y) * size_t(width_) + size_t(x)];
                n += ((shown ^ expected[size_t(y) * size_t(width_) + size_t(x)]) & 0xFFFFFFu) != 0;
            }
        if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
        return n;
    }

private:
    // Our own framebuffer of the window's size, and the XImage over its pixels.
    SDL_Surface* ownSurface()
    {
        int w = 0, h = 0;
        SDL_GetWindowSize(window_, &w, &h);
        if (own_ && own_->w == w && own_->h == h) return own_;
        dropImage();
        w = std::max(1, w), h = std::max(1, h);
        if (sharedImage(w, h)) return own_;
        own_ = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGB888);
        if (!own_) return nullptr;
        image_ = XCreateImage(display_, visual_, unsigned(depth_), ZPixmap, 0, static_cast<char*>(own_->pixels),
                              unsigned(own_->w), unsigned(own_->h), 32, own_->pitch);
        if (image_ && !takesAsItIs(*image_)) {
            image_->data = nullptr;  // the pixels are the surface's
            XDestroyImage(image_);
            image_ = nullptr;
        }
        if (!image_) {
            // Not a framebuffer X takes as it is: SDL's own, from now on.
            SDL_FreeSurface(own_);
            own_ = nullptr;
            XFreeGC(display_, gc_);
            gc_ = nullptr;
            display_ = nullptr;
            return SDL_GetWindowSurface(window_);
        }
        return own_;
    }

    // Pixels of 32 bits in this machine's byte order, as our surfaces hold them.
    static bool takesAsItIs(const XImage& image)
    {
        const int little = 1;
        const bool lsb = *reinterpret_cast<const char*>(&little) == 1;
        return image.bits_per_pixel == 32 && image.byte_order == (lsb ? LSBFirst : MSBFirst);
    }

    // Errors of the server while the segment is attached (an X error handler
    // takes no context of its own).
    static bool& attachFailed()
    {
        static bool failed = false;
        return failed;
    }

    // The framebuffer in a segment shared with the server, where it offers
    // MIT-SHM and can attach it (not across a network); false: none.
    bool sharedImage(int w, int h)
    {
        if (noShm_ || !XShmQueryExtension(display_)) {
            noShm_ = true;
            return false;
        }
        XImage* image =
            XShmCreateImage(display_, visual_, unsigned(depth_), ZPixmap, nullptr, &shm_, unsigned(w), unsigned(h));
        if (!image) return noShm_ = true, false;
        if (!takesAsItIs(*image) || image->bytes_per_line % 4 != 0) {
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
        // The server's answer to the attach, once, with a handler of our own.
        attachFailed() = false;
        XSync(display_, False);
        const auto old = XSetErrorHandler([](Display*, XErrorEvent*) {
            attachFailed() = true;
            return 0;
        });
        const bool attached = XShmAttach(display_, &shm_) && (XSync(display_, False), !attachFailed());
        XSetErrorHandler(old);
        // The segment goes once both sides let go of it.
        shmctl(shm_.shmid, IPC_RMID, nullptr);
        if (attached)
            own_ = SDL_CreateRGBSurfaceWithFormatFrom(at, w, h, 32, image->bytes_per_line, SDL_PIXELFORMAT_RGB888);
        if (!own_) {
            if (attached) XShmDetach(display_, &shm_);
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

    void dropImage()
    {
        if (image_) {
            image_->data = nullptr;
            XDestroyImage(image_);
            image_ = nullptr;
        }
        if (own_) SDL_FreeSurface(own_);
        own_ = nullptr;
        if (shared_) {
            // The server reads no more of it after the detach (requests run in order).
            XShmDetach(display_, &shm_);
            XFlush(display_);
            shmdt(shm_.shmaddr);
            shm_.shmaddr = nullptr;
            shared_ = false;
        }
    }

    // The server reads shared pixels when it carries out a push: before they
    // change again, the last push is waited for where no answer of the
    // server has shown it done yet (seldom: input that follows a push
    // arrives after it).
    void awaitServer()
    {
        if (shared_ && LastKnownRequestProcessed(display_) < lastPut_) XSync(display_, False);
    }

    // Rectangles of our framebuffer to the window, with no wait for the server.
    void put(const std::vector<SDL_Rect>& rects)
    {
        for (const SDL_Rect& r : rects) {
            const int x = std::max(0, r.x), y = std::max(0, r.y);
            const int w = std::min(r.x + r.w, image_->width) - x, h = std::min(r.y + r.h, image_->height) - y;
            if (w <= 0 || h <= 0) continue;
            if (shared_) {
                lastPut_ = NextRequest(display_);
                XShmPutImage(display_, xwindow_, gc_, image_, x, y, x, y, unsigned(w), unsigned(h), False);
            } else {
                XPutImage(display_, xwindow_, gc_, image_, x, y, x, y, unsigned(w), unsigned(h));
            }
        }
        XFlush(display_);
    }

    void fill(SDL_Surface* s, uint32_t argb)
    {
        SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, Uint8(argb >> 16), Uint8(argb >> 8), Uint8(argb)));
    }

    // A rectangle of the 1× picture into the framebuffer, enlarged.
    void blit(SDL_Surface* s, const host::Rect& r)
    {
        const host::PixelView picture{picture_.data(), width_, width_, height_};
        const Uint32 f = s->format->format;
        if ((f == SDL_PIXELFORMAT_RGB888 || f == SDL_PIXELFORMAT_ARGB8888) && s->pitch % 4 == 0) {
            host::enlarge(picture, r, scale_, {static_cast<uint32_t*>(s->pixels), s->pitch / 4, s->w, s->h});
            return;
        }
        // Any other framebuffer: SDL converts, a row of blocks at a time.
        std::vector<uint32_t> row(size_t(r.width()) * size_t(scale_) * size_t(scale_));
        const host::PixelView band{row.data(), r.width() * scale_, r.width() * scale_, scale_};
        for (int y = r.top; y < r.bottom; ++y) {
            const host::PixelView one{picture.row(y) + r.left, width_, r.width(), 1};
            host::enlarge(one, {0, 0, r.width(), 1}, scale_, band);
            SDL_Surface* from = SDL_CreateRGBSurfaceWithFormatFrom(row.data(), band.width, scale_, 32, band.pitch * 4,
                                                                   SDL_PIXELFORMAT_RGB888);
            if (!from) return;
            SDL_Rect to{r.left * scale_, y * scale_, band.width, scale_};
            SDL_BlitSurface(from, nullptr, s, &to);
            SDL_FreeSurface(from);
        }
    }

    SDL_Window* window_;
    int width_, height_, scale_;
    bool direct_ = false;
    // X11: our framebuffer and what pushes it (display_ null: SDL's framebuffer).
    Display* display_ = nullptr;
    ::Window xwindow_ = 0;
    Visual* visual_ = nullptr;
    int depth_ = 0;
    GC gc_ = nullptr;
    SDL_Surface* own_ = nullptr;
    XImage* image_ = nullptr;
    // MIT-SHM: the segment of image_, and the request of the last push of it.
    XShmSegmentInfo shm_{};
    bool shared_ = false, noShm_ = false;
    unsigned long lastPut_ = 0;
    std::vector<uint32_t> picture_;  // of 1×, where the framebuffer cannot take it directly
};

// ---- The window ----------------------------------------------------------------------------

class Window {
public:
    Window(Screen& screen, SDL_Window* window, int scale)
        : screen_(screen), window_(window), id_(SDL_GetWindowID(window)), scale_(scale),
          canvas_(window, screen.width(), screen.height(), scale)
    {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) display_ = info.info.x11.display;
        screen_.runBox = [this](BoxView& box) { return runBox(box); };
        screen_.screenOrigin = [this](int& x, int& y) { SDL_GetWindowPosition(window_, &x, &y); };
    }
    ~Window()
    {
        screen_.runBox = nullptr;
        screen_.screenOrigin = nullptr;
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    void run()
    {
        screen_.show();
        full_ = true;
        present();
        SDL_StartTextInput();
        SDL_Event e;
        while (open_) {
            // The whole batch at hand, then one update of the screen. The
            // wait has read what the display sent: the rest of the batch is
            // in SDL's queue already, and taken without asking the display
            // again. The program's own work runs between batches, and when
            // the wait it asked for runs out.
            const int timeout = screen_.idleMs();
            const bool input = wait(e, timeout);
            if (!input && timeout < 0) break;
            if (input) {
                do handle(e);
                while (open_ && next(e));
            }
            if (!screen_.idle(input) && !input) continue;
            present();
        }
    }

private:
    static bool next(SDL_Event& e) { return SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1; }

    // The next event, waiting for it. On X11 a wait is one poll of the
    // display's connection and one pump of what came (SDL's own wait reads
    // the connection some twenty times for each event). A signal ends the
    // poll, and the pump turns SIGINT and SIGTERM into SDL_QUIT. False when
    // `timeoutMs` (-1: none) ran out with no event.
    bool wait(SDL_Event& e, int timeoutMs = -1)
    {
        if (!display_) return (timeoutMs < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, timeoutMs)) == 1;
        for (;;) {
            if (next(e)) return true;
            if (XEventsQueued(display_, QueuedAlready) == 0) {
                XFlush(display_);
                pollfd p{ConnectionNumber(display_), POLLIN, 0};
                if (poll(&p, 1, timeoutMs) == 0) {
                    SDL_PumpEvents();
                    return next(e);
                }
            }
            SDL_PumpEvents();
        }
    }

    // Paints what changed: the rectangles the screen reports, or everything
    // after a resize.
    void present()
    {
        changed_.clear();
        screen_.update(changed_);
        if (full_ || !changed_.empty())
            canvas_.paint(changed_, full_, screen_.backColor(),
                          [this](const host::PixelView& v, const host::Rect& r) { screen_.compose(v, r); });
        else if (exposed_)
            canvas_.push();
        full_ = exposed_ = false;
        if (check_) {
            // TOVRA_WINDOW_CHECK: every picture shown is the whole form composed afresh.
            std::vector<uint32_t> all(size_t(screen_.width()) * size_t(screen_.height()));
            screen_.compose({all.data(), screen_.width(), screen_.width(), screen_.height()},
                            {0, 0, screen_.width(), screen_.height()});
            if (const long n = canvas_.differences(all))
                std::fprintf(stderr, "tovra show: the window shows %ld pixels otherwise than the form\n", n);
        }
    }

    // Window events of the main window; true when it was one.
    bool windowEvent(const SDL_Event& e)
    {
        if (e.type != SDL_WINDOWEVENT || e.window.windowID != id_) return false;
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: open_ = false; break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: full_ = true; break;
        case SDL_WINDOWEVENT_EXPOSED: exposed_ = true; break;
        default: break;
        }
        return true;
    }

    void handle(const SDL_Event& e)
    {
        advanceClock(e.common.timestamp);
        using host::PointerAction;
        // The pointer left the window with no button held: the control whose
        // capture waits for that move (a hover look) gets one, outside. While
        // a button is held SDL keeps the moves coming from outside itself
        // (SDL_HINT_MOUSE_AUTO_CAPTURE); the window takes no pointer grab of
        // its own, which would race the clicks in flight.
        if (e.type == SDL_WINDOWEVENT && e.window.windowID == id_ && e.window.event == SDL_WINDOWEVENT_LEAVE &&
            SDL_GetMouseState(nullptr, nullptr) == 0)
            screen_.pointer(PointerAction::Move, 0, -1, -1);
        if (windowEvent(e)) return;
        const int n = scale_;
        switch (e.type) {
        case SDL_QUIT: open_ = false; break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (const int16_t b = buttonOf(e.button.button))
                screen_.pointer(e.type == SDL_MOUSEBUTTONDOWN ? PointerAction::Down : PointerAction::Up, b,
                                floorDiv(e.button.x, n), floorDiv(e.button.y, n));
            break;
        case SDL_MOUSEMOTION:
            screen_.pointer(PointerAction::Move, 0, floorDiv(e.motion.x, n), floorDiv(e.motion.y, n));
            break;
        case SDL_TEXTINPUT:
            // Typed characters of Latin-1 reach the form as KeyAscii; the
            // decoder is the platform's, inline, so the module links none of it.
            host::decodeUtf8(e.text.text, [this](char32_t c) {
                if (c > 0 && c < 256) screen_.key(int16_t(c));
                return true;
            });
            break;
        case SDL_KEYDOWN: key(e.key.keysym); break;
        default: break;
        }
    }

    void key(const SDL_Keysym& k)
    {
        if (k.sym == SDLK_TAB) return screen_.tab((k.mod & KMOD_SHIFT) != 0);
        if (k.sym == SDLK_w && (k.mod & KMOD_CTRL)) {
            open_ = false;
            return;
        }
        if (const int16_t code = keyAsciiOf(k.sym)) screen_.key(code);
        if (k.sym == SDLK_ESCAPE) open_ = false;
    }

    // The desktop's clock runs with SDL's, in the events' own milliseconds.
    void advanceClock(Uint32 timestamp)
    {
        const Uint64 now = timestamp ? timestamp : SDL_GetTicks64();
        if (now > clock_) screen_.advanceClock(int64_t(now - clock_));
        clock_ = std::max(clock_, now);
    }

    // ---- The message box: a window of its own, modal to this one ----

    int runBox(BoxView& view)
    {
        present();
        const int n = scale_, w = view.width() * n, h = view.height() * n;
        int px = 0, py = 0, pw = 0, ph = 0;
        SDL_GetWindowPosition(window_, &px, &py);
        SDL_GetWindowSize(window_, &pw, &ph);
        SDL_Window* box = SDL_CreateWindow(view.title().c_str(), px + (pw - w) / 2, py + (ph - h) / 2, w, h,
                                           SDL_WINDOW_HIDDEN | SDL_WINDOW_SKIP_TASKBAR);
        if (!box) return -1;
        SDL_SetWindowModalFor(box, window_);
        SDL_ShowWindow(box);
        SDL_RaiseWindow(box);
        SDL_SetWindowInputFocus(box);
        const Uint32 boxId = SDL_GetWindowID(box);
        Canvas canvas(box, view.width(), view.height(), n);
        const auto draw = [&] {
            canvas.paint({}, true, 0, [&](const host::PixelView& v, const host::Rect&) { view.draw(v); });
        };
        draw();

        int answer = -1, pressed = -1;
        const auto choose = [&](int button) {
            if (view.answer(button) > 0) answer = view.answer(button);
        };
        SDL_Event e;
        while (answer < 0 && wait(e)) {
            bool redraw = false;
            do {
                advanceClock(e.common.timestamp);
                if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.windowID == id_ &&
                                           e.window.event == SDL_WINDOWEVENT_CLOSE)) {
                    // The program ends: the box answers as Escape would (else its default).
                    open_ = false;
                    answer = view.answer(view.escapeButton() >= 0 ? view.escapeButton() : view.enterButton());
                    break;
                }
                if (windowEvent(e)) continue;  // the main window keeps repainting
                if (e.type == SDL_WINDOWEVENT && e.window.windowID == boxId) {
                    if (e.window.event == SDL_WINDOWEVENT_CLOSE) choose(view.escapeButton());
                    if (e.window.event == SDL_WINDOWEVENT_EXPOSED) redraw = true;
                    continue;
                }
                // Input for the main window is dropped, as a modal box does.
                switch (e.type) {
                case SDL_MOUSEBUTTONDOWN:
                    if (e.button.windowID == boxId && e.button.button == SDL_BUTTON_LEFT) {
                        pressed = view.buttonAt(floorDiv(e.button.x, n), floorDiv(e.button.y, n));
                        view.setPressed(pressed);
                        redraw = true;
                    }
                    break;
                case SDL_MOUSEMOTION:
                    if (e.motion.windowID == boxId && pressed >= 0) {
                        const bool over = view.buttonAt(floorDiv(e.motion.x, n), floorDiv(e.motion.y, n)) == pressed;
                        view.setPressed(over ? pressed : -1);
                        redraw = true;
                    }
                    break;
                case SDL_MOUSEBUTTONUP:
                    if (e.button.button == SDL_BUTTON_LEFT && pressed >= 0) {
                        if (e.button.windowID == boxId &&
                            view.buttonAt(floorDiv(e.button.x, n), floorDiv(e.button.y, n)) == pressed)
                            choose(pressed);
                        pressed = -1;
                        view.setPressed(-1);
                        redraw = true;
                    }
                    break;
                case SDL_KEYDOWN:
                    if (e.key.windowID != boxId) break;
                    switch (e.key.keysym.sym) {
                    case SDLK_RETURN:
                    case SDLK_KP_ENTER:
                    case SDLK_SPACE: choose(view.enterButton()); break;
                    case SDLK_ESCAPE: choose(view.escapeButton()); break;
                    case SDLK_TAB:
                    case SDLK_LEFT:
                    case SDLK_RIGHT:
                        view.moveFocus(e.key.keysym.sym == SDLK_LEFT ||
                                       (e.key.keysym.sym == SDLK_TAB && (e.key.keysym.mod & KMOD_SHIFT)));
                        redraw = true;
                        break;
                    default: break;
                    }
                    break;
                default: break;
                }
            } while (answer < 0 && next(e));
            present();
            if (redraw && answer < 0) draw();
        }
        SDL_DestroyWindow(box);
        // The keyboard back to the window that raised the box.
        SDL_RaiseWindow(window_);
        SDL_SetWindowInputFocus(window_);
        return answer;
    }

    Screen& screen_;
    SDL_Window* window_;
    Display* display_ = nullptr;  // of X11, else SDL waits itself
    Uint32 id_;
    int scale_;
    Canvas canvas_;
    std::vector<host::Rect> changed_;
    Uint64 clock_ = 0;
    bool open_ = true;
    bool full_ = false;     // everything to compose again (first picture, resize)
    bool exposed_ = false;  // the pixels to push again
    bool check_ = std::getenv("TOVRA_WINDOW_CHECK") != nullptr;
};

void setIcon(SDL_Window* window, const Screen& screen)
{
    int w = 0, h = 0;
    std::vector<uint32_t> pixels = screen.icon(w, h);
    if (pixels.empty()) return;
    if (SDL_Surface* icon =
            SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_ARGB8888)) {
        SDL_SetWindowIcon(window, icon);
        SDL_FreeSurface(icon);
    }
}

bool run(Screen& screen, const WindowOptions& options, std::string& noDisplay, std::ostream&)
{
    // The plain framebuffer: where there is no GPU, SDL's default texture
    // path runs a software GL renderer over every frame.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // A click that gives the window the focus is a click like any other: SDL
    // drops a press that comes within a few milliseconds of the focus, which
    // here is the press on a control right after a message box closes.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "1");
    const int scale = options.scale >= 1 && options.scale <= 4 ? options.scale : desktopScale();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        noDisplay = std::string("SDL cannot start its video: ") + SDL_GetError();
        return false;
    }
    SDL_Window* window = SDL_CreateWindow(screen.title().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          std::max(1, screen.width() * scale), std::max(1, screen.height() * scale),
                                          SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (!window) {
        noDisplay = std::string("SDL cannot open a window: ") + SDL_GetError();
        SDL_Quit();
        return false;
    }
    setIcon(window, screen);
    {
        Window w(screen, window, scale);
        w.run();
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return true;
}

constexpr WindowBackend backend{WindowBackendVersion, &run};

}  // namespace
}  // namespace app

extern "C" __attribute__((visibility("default"))) const app::WindowBackend* tovra_window_backend()
{
    return &app::backend;
}
