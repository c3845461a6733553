#include "app/Window.h"

#include <cstdlib>
#include <ostream>

#if TOVRA_HAVE_SDL
#include <SDL.h>

#include "a11y/Session.h"  // a11y

#include <array>
#include <functional>
#include <string_view>
#endif

namespace app {

#if !TOVRA_HAVE_SDL

bool runWindow(Form&, const std::string&, std::string& noDisplay, std::ostream&)
{
    noDisplay = "this tovra was built without SDL2";
    return false;
}

#else

namespace {

// ---- The message box ----------------------------------------------------------------
//
// A style is the sum of a button set (0 to 5), an icon (16, 32, 48, 64) and
// a default button (0, 256, 512); the answer is the chosen button's value.

struct BoxButton {
    const char* text;
    int answer;  // 1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore, 6 Yes, 7 No
};

struct ButtonSet {
    std::array<BoxButton, 3> buttons;
    int count;
    int escape;  // the button Escape chooses, or -1 for none
};

constexpr ButtonSet ButtonSets[] = {
    {{{{"OK", 1}}}, 1, 0},
    {{{{"OK", 1}, {"Cancel", 2}}}, 2, 1},
    {{{{"Abort", 3}, {"Retry", 4}, {"Ignore", 5}}}, 3, -1},
    {{{{"Yes", 6}, {"No", 7}, {"Cancel", 2}}}, 3, 2},
    {{{{"Yes", 6}, {"No", 7}}}, 2, -1},
    {{{{"Retry", 4}, {"Cancel", 2}}}, 2, 1},
};

Uint32 boxIcon(int style)
{
    switch (style & 0x70) {
    case 16: return SDL_MESSAGEBOX_ERROR;
    case 48: return SDL_MESSAGEBOX_WARNING;
    default: return SDL_MESSAGEBOX_INFORMATION;
    }
}

// Shows the box modal to `parent`; returns the answer, or -1 when SDL cannot.
int showBox(SDL_Window* parent, std::string_view prompt, int style, const std::string& title)
{
    const ButtonSet& set = ButtonSets[unsigned(style & 7) < std::size(ButtonSets) ? style & 7 : 0];
    const int defaultButton = std::min((style >> 8) & 3, set.count - 1);
    SDL_MessageBoxButtonData buttons[3] = {};
    for (int i = 0; i < set.count; ++i) {
        buttons[i].buttonid = set.buttons[size_t(i)].answer;
        buttons[i].text = set.buttons[size_t(i)].text;
        if (i == defaultButton) buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (i == set.escape) buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    }
    const std::string text(prompt);
    const SDL_MessageBoxData data{boxIcon(style) | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT,
                                  parent,
                                  title.c_str(),
                                  text.c_str(),
                                  set.count,
                                  buttons,
                                  nullptr};
    int chosen = -1;
    if (SDL_ShowMessageBox(&data, &chosen) != 0) return -1;
    // Closing the box by other means chooses Escape's button, else the default.
    if (chosen < 0) chosen = set.buttons[size_t(set.escape >= 0 ? set.escape : defaultButton)].answer;
    return chosen;
}

// ---- Input ------------------------------------------------------------------------------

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

// The code points of UTF-8 text; a broken sequence gives nothing for its bytes.
void forEachCodePoint(const char* s, const std::function<void(char32_t)>& f)
{
    for (const auto* p = reinterpret_cast<const unsigned char*>(s); *p;) {
        const int n = *p < 0x80 ? 1 : (*p >> 5) == 6 ? 2 : (*p >> 4) == 14 ? 3 : (*p >> 3) == 30 ? 4 : 0;
        if (n == 0) {
            ++p;
            continue;
        }
        char32_t c = n == 1 ? *p : *p & (0x7F >> n);
        int i = 1;
        for (; i < n && (p[i] & 0xC0) == 0x80; ++i) c = (c << 6) | (p[i] & 0x3F);
        if (i == n) f(c);
        p += i;
    }
}

class Window {
public:
    Window(Form& form, const std::string& title, SDL_Window* window, std::ostream& err)
        : form_(form), runtime_(form.runtime()), title_(title), window_(window), err_(err),
          oldBox_(std::move(runtime_.messageBox))
    {
        runtime_.messageBox = [this](host::UserControl&, std::string_view prompt, int style, std::string_view t) {
            return messageBox(prompt, style, t);
        };
    }
    ~Window()
    {
        if (captured_) SDL_CaptureMouse(SDL_FALSE);
        runtime_.messageBox = std::move(oldBox_);
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    void run()
    {
        form_.show();
        present();
        SDL_StartTextInput();
        // a11y: the form on the accessibility bus while the window is open (a11y/Session.h).
        a11y::Session accessibility(form_, title_, [this](int& x, int& y) { SDL_GetWindowPosition(window_, &x, &y); },
                                    err_);
        SDL_Event e;
        while (open_) {
            const int wait = accessibility.waitMs();                 // a11y: wakes to serve the bus,
            const bool input = SDL_WaitEventTimeout(&e, wait) != 0;  // a11y: else waits as long as it takes
            if (!input && wait < 0) break;                           // a11y
            // The whole batch at hand, then one update of the screen.
            if (input) {  // a11y
                do handle(e);
                while (open_ && SDL_PollEvent(&e));
            }
            if (!accessibility.pump(input) && !input) continue;  // a11y: a call from the bus may change the screen
            runtime_.updateWindows();
            present();
            followCapture();
        }
    }

private:
    void handle(const SDL_Event& e)
    {
        advanceClock(e.common.timestamp);
        using host::PointerAction;
        switch (e.type) {
        case SDL_QUIT: open_ = false; break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) open_ = false;
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (const int16_t b = buttonOf(e.button.button))
                form_.pointer(e.type == SDL_MOUSEBUTTONDOWN ? PointerAction::Down : PointerAction::Up, b, e.button.x,
                              e.button.y);
            break;
        case SDL_MOUSEMOTION: form_.pointer(PointerAction::Move, 0, e.motion.x, e.motion.y); break;
        case SDL_TEXTINPUT:
            forEachCodePoint(e.text.text, [this](char32_t c) {
                if (c > 0 && c < 256) runtime_.desktop().key(int16_t(c));
            });
            break;
        case SDL_KEYDOWN: key(e.key.keysym); break;
        default: break;
        }
    }

    void key(const SDL_Keysym& k)
    {
        if (k.sym == SDLK_TAB) return runtime_.desktop().key(9, (k.mod & KMOD_SHIFT) != 0);
        if (k.sym == SDLK_w && (k.mod & KMOD_CTRL)) {
            open_ = false;
            return;
        }
        if (const int16_t code = keyAsciiOf(k.sym)) runtime_.desktop().key(code);
        if (k.sym == SDLK_ESCAPE) open_ = false;
    }

    // The desktop's clock runs with SDL's, in the events' own milliseconds.
    void advanceClock(Uint32 timestamp)
    {
        const Uint64 now = timestamp ? timestamp : SDL_GetTicks64();
        if (now > clock_) runtime_.desktop().advance(int64_t(now - clock_));
        clock_ = std::max(clock_, now);
    }

    // Moves outside the window still arrive while a button is held or a
    // control holds the capture.
    void followCapture()
    {
        const bool want = runtime_.desktop().buttons() != 0 || runtime_.desktop().capture() != nullptr;
        if (want != captured_ && SDL_CaptureMouse(want ? SDL_TRUE : SDL_FALSE) == 0) captured_ = want;
    }

    void present()
    {
        const host::Bitmap image = form_.compose();
        SDL_Surface* target = SDL_GetWindowSurface(window_);
        // The surface only reads the pixels; SDL's signature wants them mutable.
        SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<uint32_t*>(image.pixels().data()), image.width(), image.height(), 32, image.width() * 4,
            SDL_PIXELFORMAT_ARGB8888);
        if (!target || !source) {
            if (source) SDL_FreeSurface(source);
            return;
        }
        SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
        SDL_BlitSurface(source, nullptr, target, nullptr);
        SDL_FreeSurface(source);
        SDL_UpdateWindowSurface(window_);
    }

    int messageBox(std::string_view prompt, int style, std::string_view title)
    {
        // The box takes the pointer: a capture held here would keep it from it.
        if (captured_ && SDL_CaptureMouse(SDL_FALSE) == 0) captured_ = false;
        runtime_.updateWindows();
        present();
        const int answer = showBox(window_, prompt, style, title.empty() ? title_ : std::string(title));
        if (answer > 0) return answer;
        err_ << "tovra show: cannot show the message box (" << SDL_GetError() << "): " << prompt << "\n";
        return 1;
    }

    Form& form_;
    host::Runtime& runtime_;
    std::string title_;
    SDL_Window* window_;
    std::ostream& err_;
    decltype(host::Runtime::messageBox) oldBox_;
    Uint64 clock_ = 0;
    bool captured_ = false;
    bool open_ = true;
};

bool hasDisplay(std::string& why)
{
    const auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    if (set("DISPLAY") || set("WAYLAND_DISPLAY")) return true;
    why = "neither DISPLAY nor WAYLAND_DISPLAY is set";
    return false;
}

}  // namespace

bool runWindow(Form& form, const std::string& title, std::string& noDisplay, std::ostream& err)
{
    if (!hasDisplay(noDisplay)) return false;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        noDisplay = std::string("SDL cannot start its video: ") + SDL_GetError();
        return false;
    }
    SDL_Window* window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          form.widthPixels(), form.heightPixels(), SDL_WINDOW_SHOWN);
    if (!window) {
        noDisplay = std::string("SDL cannot open a window: ") + SDL_GetError();
        SDL_Quit();
        return false;
    }
    {
        Window w(form, title, window, err);
        w.run();
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return true;
}

#endif

}  // namespace app
