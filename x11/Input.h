// X11 input as a screen takes it (form/View.h): mouse buttons by the
// controls' numbers and the wheel, the modifiers held, named keys and the
// text they type as KeyAscii.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdint>

#include "form/View.h"

namespace x11 {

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

// The wheel's notches of a button press: away from the user 1, towards -1.
inline int wheelOf(unsigned xbutton) { return xbutton == Button4 ? 1 : xbutton == Button5 ? -1 : 0; }

inline uint8_t modifiersOf(unsigned state)
{
    return uint8_t(((state & ShiftMask) ? form::mod::Shift : 0) | ((state & ControlMask) ? form::mod::Control : 0) |
                   ((state & Mod1Mask) ? form::mod::Alt : 0));
}

// The named keys, with what they type (KeyAscii) where they type something.
struct NamedKey {
    KeySym sym;
    form::Key key;
    int16_t text;
};
constexpr NamedKey NamedKeys[] = {
    {XK_Tab, form::Key::Tab, 9},          {XK_ISO_Left_Tab, form::Key::Tab, 9},     // Shift+Tab in some keymaps
    {XK_Return, form::Key::Return, 13},   {XK_KP_Enter, form::Key::Return, 13},     //
    {XK_Escape, form::Key::Escape, 27},   {XK_BackSpace, form::Key::BackSpace, 8},  //
    {XK_space, form::Key::Space, 32},     {XK_Left, form::Key::Left, 0},            //
    {XK_KP_Left, form::Key::Left, 0},     {XK_Right, form::Key::Right, 0},          //
    {XK_KP_Right, form::Key::Right, 0},   {XK_Up, form::Key::Up, 0},                //
    {XK_KP_Up, form::Key::Up, 0},         {XK_Down, form::Key::Down, 0},            //
    {XK_KP_Down, form::Key::Down, 0},     {XK_Prior, form::Key::PageUp, 0},         //
    {XK_KP_Prior, form::Key::PageUp, 0},  {XK_Next, form::Key::PageDown, 0},        //
    {XK_KP_Next, form::Key::PageDown, 0}, {XK_Home, form::Key::Home, 0},            //
    {XK_KP_Home, form::Key::Home, 0},     {XK_End, form::Key::End, 0},              //
    {XK_KP_End, form::Key::End, 0},
};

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
    bool control() const { return (state & ControlMask) != 0; }

    // The key as the screen takes it: a named key, or each character it
    // types as KeyAscii (the printable ones of Latin-1: a chord with Ctrl
    // types control characters, which are no text).
    template <class F> void inputs(F&& f) const
    {
        const uint8_t held = modifiersOf(state) | (sym == XK_ISO_Left_Tab ? form::mod::Shift : 0);
        for (const NamedKey& n : NamedKeys)
            if (n.sym == sym) return f(form::Input::typed(n.key, n.text, held));
        for (int i = 0; i < length; ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c >= 32 && c != 127) f(form::Input::typed(form::Key::Char, int16_t(c), held));
        }
    }

    // The key as a listener to the whole keyboard takes it (form::DeviceKey):
    // the text it types where that is printable, as UTF-8, else the name of
    // its symbol ("Return", "KP_Enter").
    form::DeviceKey device(bool pressed, unsigned code, unsigned time) const
    {
        form::DeviceKey d;
        d.pressed = pressed;
        d.symbol = uint32_t(sym);
        d.code = code;
        d.state = state;
        d.time = time;
        const auto first = static_cast<unsigned char>(text[0]);
        d.typesText = length > 0 && first >= 32 && first != 127;
        if (d.typesText) {
            for (int i = 0; i < length; ++i) {
                const auto c = static_cast<unsigned char>(text[i]);  // Latin-1
                if (c < 0x80) {
                    d.text += char(c);
                } else {
                    d.text += char(0xC0 | (c >> 6));
                    d.text += char(0x80 | (c & 0x3F));
                }
            }
        } else if (const char* name = sym != NoSymbol ? XKeysymToString(sym) : nullptr) {
            d.text = name;
        }
        return d;
    }
};

}  // namespace x11
