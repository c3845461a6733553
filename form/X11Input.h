// X11 input as the form takes it, for every window of ours on an X display
// (the window of `tovra show`, the LV2 plugin UI): mouse buttons by the
// controls' numbers, the keys that have a KeyAscii, Tab, and typed text.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdint>

namespace form::x11 {

// The controls' buttons: 1 left, 2 right, 4 middle; 0 for the rest (the wheel).
inline int16_t buttonOf(unsigned xbutton)
{
    switch (xbutton) {
    case Button1: return 1;
    case Button3: return 2;
    case Button2: return 4;
    default: return 0;
    }
}

// Keys that type no text of their own but have a KeyAscii.
inline int16_t keyAsciiOf(KeySym sym)
{
    switch (sym) {
    case XK_Return:
    case XK_KP_Enter: return 13;
    case XK_BackSpace: return 8;
    case XK_Escape: return 27;
    default: return 0;
    }
}

// A key press read once: its symbol and the Latin-1 text it types.
struct Key {
    KeySym sym = NoSymbol;
    char text[32] = {};
    int length = 0;
    unsigned state = 0;

    explicit Key(XKeyEvent& e) : state(e.state)
    {
        length = XLookupString(&e, text, sizeof text, &sym, nullptr);
        if (length < 0 || length > int(sizeof text)) length = 0;
    }
    bool isTab() const { return sym == XK_Tab || sym == XK_ISO_Left_Tab; }
    // Shift+Tab (some keymaps make it a key of its own).
    bool backwards() const { return sym == XK_ISO_Left_Tab || (state & ShiftMask); }
    bool control() const { return (state & ControlMask) != 0; }

    // Each character typed, as KeyAscii: the printable ones of Latin-1
    // (a chord with Ctrl types control characters, which are no text).
    template <class F> void typed(F&& f) const
    {
        for (int i = 0; i < length; ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c >= 32 && c != 127) f(int16_t(c));
        }
    }
};

}  // namespace form::x11
