#include "ctl/Button1.h"

#include "ctl/TovraCtl.h"
#include "host/runtime/Painter.h"

namespace TovraCtl {

using namespace host;
namespace ids = Button1Ids;

Button1::Button1()
    : UserControl({.BackColor = 0xEEEEEE,
                   .ScaleMode = ScalePixels,
                   .Width = 1245,
                   .Height = 360,
                   .Font = FontSpec{"Tahoma", 8.25f, true}})
{
}

// ---- Property procedures ----------------------------------------------------

void Button1::refuseSet() const
{
    // Hover and Focused follow the pointer and the focus; no caller sets them.
    throw Error(Ambient().UserMode ? err::SetNotSupportedAtRuntime : err::SetNotPermitted);
}

void Button1::put_Hover(int16_t) { refuseSet(); }

void Button1::put_Caption(std::string v)
{
    StoredCaption = std::move(v);
    PropertyChanged(ids::Caption);
    Paint();
}

void Button1::put_Down(int16_t v)
{
    if (v == StoredDown) return;  // the full 16 bits are compared
    StoredDown = v;
    PropertyChanged(ids::Down);
    showFaceColour();
    Paint();
}

void Button1::put_ToggleFlag(int16_t v)
{
    StoredToggleFlag = v;  // a latched button stays down in push mode
    PropertyChanged(ids::ToggleFlag);
    Paint();
}

void Button1::put_Focused(int16_t) { refuseSet(); }

void Button1::put_Enabled(int16_t v)
{
    SetEnabled(v);
    PropertyChanged(ids::Enabled);
    Paint();
}

// ---- Persistence and lifecycle ----------------------------------------------
//
// The re-sync that ends InitProperties and ReadProperties flips Enabled and
// Down twice each through their puts. One paint runs disabled, which clears
// Hover and, in push mode, Down:
//
//   before                 Hover after  Down after   face after
//   enabled, toggle        False        as before    0x888888 if down, else 0xEEEEEE
//   enabled, push          False        False        0xEEEEEE
//   disabled, toggle       False        as before    0x888888 if down, else 0xEEEEEE
//   disabled, push         False        False        0x888888 until Show sets 0xEEEEEE

void Button1::resync()
{
    put_Enabled(static_cast<int16_t>(~get_Enabled()));
    put_Enabled(static_cast<int16_t>(~get_Enabled()));
    put_Down(static_cast<int16_t>(~get_Down()));
    put_Down(static_cast<int16_t>(~get_Down()));
}

void Button1::UserControl_InitProperties()
{
    StoredHover = vbFalse;
    StoredCaption = "text";
    StoredDown = vbFalse;
    StoredToggleFlag = vbFalse;
    StoredFocused = vbFalse;
    resync();
}

std::span<const StoredKey> Button1::StoredKeys()
{
    using C = Button1;
    using T = VarType;
    static const StoredKey table[] = {
        stored<&C::StoredHover>("Hover", T::Boolean, Variant::Boolean(vbFalse)),
        stored<&C::StoredCaption>("Caption", T::String, Variant::String("text")),
        stored<&C::StoredDown>("Down", T::Boolean, Variant::Boolean(vbFalse)),
        stored<&C::StoredToggleFlag>("ToggleFlag", T::Boolean, Variant::Boolean(vbFalse)),
        stored<&C::StoredFocused>("Focused", T::Boolean, Variant::Boolean(vbFalse)),
        stored<&C::Enabled, &C::SetEnabled>("Enabled", T::Boolean, Variant::Boolean(vbTrue)),
    };
    return table;
}

void Button1::UserControl_ReadProperties(PropertyBag& bag)
{
    readKeys(*this, bag, StoredKeys());
    resync();
}

void Button1::UserControl_WriteProperties(PropertyBag& bag) { writeKeys(*this, bag, StoredKeys()); }

void Button1::UserControl_Show()
{
    showFaceColour();
    Paint();
}

void Button1::UserControl_Resize() { Paint(); }

void Button1::UserControl_GotFocus()
{
    StoredFocused = vbTrue;
    Paint();
}

void Button1::UserControl_LostFocus()
{
    StoredFocused = vbFalse;
    Paint();
}

// ---- Keyboard and mouse -----------------------------------------------------
//
// Push mode, enabled (H = StoredHover, D = StoredDown):
//
//   from H,D   event                      actions                                        to H,D
//   F,any      move inside, Button 0      H := True; Paint; SetCapture                   T,same
//   F,any      move inside, Button ≠ 0    H := True; Paint                               T,same
//   T,any      move outside, Button 0     H := False; Paint; ReleaseCapture              F,same
//   T,any      move outside, Button ≠ 0   H := False; Paint                              F,same
//   any,F      press                      Down := True (notify, face, Paint)             same,T
//   any,T      press                      nothing                                        same
//   any        release inside             Down := False; ReleaseCapture; H := F; Paint; Click  F,F
//   any        release outside            Down := False; ReleaseCapture                  same,F
//
// Toggle mode: a press flips Down, paints again and raises Click; a release
// inside releases the capture, clears H, paints and raises Click again.

void Button1::UserControl_KeyPress(int16_t& KeyAscii)
{
    // Enter, or Ctrl+T (DC4, 20); not the space bar.
    if (Enabled() && (KeyAscii == 13 || KeyAscii == 20)) RaiseEvent(ids::Click);
}

void Button1::UserControl_AccessKeyPress(int16_t&) { RaiseEvent(ids::Click); }

void Button1::UserControl_MouseDown(int16_t, int16_t, float, float)
{
    if (!Enabled()) return;
    if (StoredToggleFlag) {
        put_Down(static_cast<int16_t>(~StoredDown));
        Paint();
        RaiseEvent(ids::Click);
    } else {
        put_Down(vbTrue);
    }
}

void Button1::UserControl_MouseMove(int16_t Button, int16_t, float X, float Y)
{
    if (!Enabled()) return;
    HoverStep(StoredHover, inside(X, Y), Button);
}

void Button1::UserControl_MouseUp(int16_t, int16_t, float X, float Y)
{
    if (!Enabled()) return;
    if (!StoredToggleFlag) put_Down(vbFalse);
    ReleaseCapture();
    if (inside(X, Y)) {
        StoredHover = vbFalse;
        Paint();
        RaiseEvent(ids::Click);
    }
}

// ---- Painting ---------------------------------------------------------------
//
//   state                        border and bevel                 caption
//   enabled, up, not hovered     0xAAAAAA border                  bold, 0x666666
//   enabled, up, hovered         0x777777 border, raised bevel    bold, underlined, 0x000000
//   enabled, down, not hovered   0xAAAAAA border                  bold, 0xDDDDDD
//   enabled, down, hovered       0xAAAAAA border, sunken bevel    bold, underlined, 0xFFFFFF
//   disabled, up                 0xAAAAAA border                  regular, "(caption)", 0x666666
//   disabled, down (toggle)      0xAAAAAA border                  regular, "(caption)", 0xDDDDDD
//
// Focused and enabled: a black outer border, and a 0xD3D9DC inner ring when
// neither hovered nor down.

void Button1::UserControl_Paint()
{
    // 1. A disabled button lets go of the hover and push-mode press states.
    if (!Enabled()) {
        if (StoredHover) {
            StoredHover = vbFalse;
            ReleaseCapture();
        }
        if (!StoredToggleFlag && StoredDown) {
            StoredDown = vbFalse;
            ReleaseCapture();
        }
    }

    const float W = ScaleWidth(), H = ScaleHeight();
    const bool hovered = StoredHover != 0, down = StoredDown != 0;
    const Painter paint(*this);

    // 2. Face.
    paint.fill(1, 1, W - 2, H - 2, BackColor());

    // 3. Border and bevel.
    if (down) {
        paint.box(0, 0, W - 1, H - 1, 0xAAAAAA);
        if (hovered) {
            paint.line(1, 1, W - 1, 1, 0x000000);
            paint.line(1, 1, 1, H - 1, 0x000000);
            paint.line(2, 2, W - 2, 2, 0x666666);
            paint.line(2, 2, 2, H - 2, 0x666666);
        }
    } else if (hovered) {
        paint.bevel(0, 0, W - 1, H - 1, 0x777777, 0xBBBBBB, 0xFFFFFF);
    } else {
        paint.box(0, 0, W - 1, H - 1, 0xAAAAAA);
    }

    // 4. Underlined exactly while hovered; assigned only when it differs.
    if (hovered && FontUnderline() != vbTrue) SetFontUnderline(vbTrue);
    if (!hovered && FontUnderline() != vbFalse) SetFontUnderline(vbFalse);

    // 5. Caption colour.
    SetForeColor(down ? (hovered ? 0xFFFFFF : 0xDDDDDD) : (hovered ? 0x000000 : 0x666666));

    // 6. Caption, centred with the measures of the font that will print.
    std::string text;
    if (Enabled()) {
        if (!FontBold()) SetFontBold(vbTrue);
        text = StoredCaption;
    } else {
        if (FontBold()) SetFontBold(vbFalse);
        text = "(" + StoredCaption + ")";
    }
    SetCurrentX((W - TextWidth(text)) / 2);
    SetCurrentY((H - TextHeight(text)) / 2);
    Print(text);

    // 7. Focus border and ring.
    if (Enabled() && StoredFocused) {
        paint.box(0, 0, W - 1, H - 1, 0x000000);
        if (!hovered && !down) paint.box(1, 1, W - 2, H - 2, 0xD3D9DC);
    }
}

}  // namespace TovraCtl
