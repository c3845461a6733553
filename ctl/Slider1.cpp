#include "ctl/Slider1.h"

#include <cmath>
#include <limits>

#include "ctl/TovraCtl.h"
#include "host/runtime/Painter.h"

namespace TovraCtl {

using namespace host;
namespace ids = Slider1Ids;

// ---- Pure pieces ------------------------------------------------------------

float Snap(float v, float gran)
{
    const int32_t n = roundToLong(v * gran);  // the product is a Single
    if (gran == 0) throw Error(n == 0 ? err::Overflow : err::DivisionByZero);
    const double snapped = n / static_cast<double>(gran);
    if (std::fabs(snapped) > std::numeric_limits<float>::max()) throw Error(err::Overflow);
    return static_cast<float>(snapped);
}

float ClampMinSide(float value, float min, float max)
{
    if (max > min && value < min) return min;
    if (max < min && value > min) return min;
    return value;
}

float ClampMaxSide(float value, float min, float max)
{
    if (max > min && value > max) return max;
    if (max < min && value < max) return max;
    return value;
}

int ThumbWidth(float scaleHeight) { return static_cast<int>(roundHalfEven(scaleHeight * 1.5)); }

int ThumbLeft(float value, float min, float max, float scaleWidth, int thumbWidth)
{
    const double span = static_cast<double>(max) - static_cast<double>(min);
    const double p = (static_cast<double>(value) - min) * (scaleWidth - thumbWidth - 2) / span + 1;
    if (span == 0 || !std::isfinite(p)) return 1;
    const double r = roundHalfEven(p);
    if (r < -2147483648.0 || r > 2147483647.0) return 1;
    return static_cast<int>(r);
}

std::optional<float> DragValue(float startValue, float startX, float x, float min, float max, float scaleWidth,
                               int thumbWidth)
{
    const double track = scaleWidth - thumbWidth;
    if (track == 0) return std::nullopt;
    const float travel = std::fabs(min - max) * (x - startX);  // rounded to Single
    const double raw = startValue + travel / track;
    if (std::isfinite(raw) && std::fabs(raw) > std::numeric_limits<float>::max()) throw Error(err::Overflow);
    return static_cast<float>(raw);
}

// ---- Design-time settings ---------------------------------------------------

Slider1::Slider1()
    : UserControl({.BackColor = 0xEEEEEE,
                   .ScaleMode = ScalePixels,
                   .Width = 5475,
                   .Height = 420,
                   .Font = FontSpec{"Tahoma", 8.25f, true}})
{
}

// ---- Property procedures ----------------------------------------------------

void Slider1::put_BackColor(OLE_COLOR v)
{
    SetBackColor(v);
    PropertyChanged(ids::BackColor);
}

void Slider1::put_ForeColor(OLE_COLOR v)
{
    SetForeColor(v);  // the painting does not use it
    PropertyChanged(ids::ForeColor);
}

void Slider1::put_Enabled(int16_t v)
{
    SetEnabled(v);
    PropertyChanged(ids::Enabled);
    Paint();
}

void Slider1::put_BackStyle(int16_t v)
{
    SetBackStyle(v);
    PropertyChanged(ids::BackStyle);
}

void Slider1::put_BorderStyle(int16_t v)
{
    SetBorderStyle(v);
    PropertyChanged(ids::BorderStyle);
}

void Slider1::putref_Picture(PictureRef v)
{
    SetPicture(std::move(v));
    PropertyChanged(ids::Picture);
}

void Slider1::put_Min(float v)
{
    StoredMin = v;
    PropertyChanged(ids::Min);
    Paint();
}

void Slider1::put_Max(float v)
{
    StoredMax = v;
    PropertyChanged(ids::Max);
    Paint();
}

void Slider1::put_Gran(float v)
{
    StoredGran = v;
    PropertyChanged(ids::Gran);
}

void Slider1::put_Step1(float v)
{
    StoredStep1 = v;
    PropertyChanged(ids::Step1);
}

void Slider1::put_Step10(float v)
{
    StoredStep10 = v;
    PropertyChanged(ids::Step10);
}

void Slider1::put_Value(float v)
{
    const float old = StoredValue;
    StoredValue = Snap(v, StoredGran);  // a failed snap leaves the old value
    PropertyChanged(ids::Value);
    if (StoredValue != old) {
        Paint();
        RaiseEvent(ids::UpdateValue);
    }
}

void Slider1::put_Focused(int16_t)
{
    // Only the slider's own focus handlers change the flag.
    throw Error(Ambient().UserMode ? err::SetNotSupportedAtRuntime : err::SetNotPermitted);
}

// ---- Persistence and lifecycle ----------------------------------------------

void Slider1::UserControl_InitProperties()
{
    StoredGran = 1;
    StoredStep1 = 1;
    StoredMin = 0;
    StoredMax = 100;
    StoredStep10 = 10;
    StoredValue = 0;
    StoredHover = vbFalse;
    StoredFocused = vbFalse;
    // Twice through the put: the container hears "Enabled" twice and the
    // slider paints once in each state, ending as it was.
    put_Enabled(static_cast<int16_t>(~get_Enabled()));
    put_Enabled(static_cast<int16_t>(~get_Enabled()));
}

// Value is restored as stored: neither snapped nor clamped.
std::span<const StoredKey> Slider1::StoredKeys()
{
    using C = Slider1;
    using T = VarType;
    static const StoredKey table[] = {
        stored<&C::BackColor, &C::SetBackColor>("BackColor", T::Color, Variant::Color(0x8000000F)),
        stored<&C::ForeColor, &C::SetForeColor>("ForeColor", T::Color, Variant::Color(0x80000012)),
        stored<&C::Enabled, &C::SetEnabled>("Enabled", T::Boolean, Variant::Boolean(vbTrue)),
        stored<&C::BackStyle, &C::SetBackStyle>("BackStyle", T::Integer, Variant::Integer(1)),
        stored<&C::BorderStyle, &C::SetBorderStyle>("BorderStyle", T::Integer, Variant::Integer(0)),
        stored<&C::Picture, &C::putref_Picture>("Picture", T::Picture, Variant::Nothing()),  // notifies "Picture"
        stored<&C::StoredMin>("Min", T::Single, Variant::Integer(0)),
        stored<&C::StoredMax>("Max", T::Single, Variant::Integer(100)),
        stored<&C::StoredGran>("Gran", T::Single, Variant::Integer(1)),
        stored<&C::StoredStep1>("Step1", T::Single, Variant::Integer(1)),
        stored<&C::StoredStep10>("Step10", T::Single, Variant::Integer(10)),
        stored<&C::StoredValue>("Value", T::Single, Variant::Integer(0)),
        stored<&C::StoredHover>("Hover", T::Boolean, Variant::Integer(0)),
        stored<&C::StoredFocused>("Focused", T::Boolean, Variant::Boolean(vbFalse)),
    };
    return table;
}

void Slider1::UserControl_ReadProperties(PropertyBag& bag) { readKeys(*this, bag, StoredKeys()); }

void Slider1::UserControl_WriteProperties(PropertyBag& bag) { writeKeys(*this, bag, StoredKeys()); }

void Slider1::UserControl_Show()
{
    Paint();
    RaiseEvent(ids::UpdateValue);
}

void Slider1::UserControl_Resize() { Refresh(); }

// ---- Painting ---------------------------------------------------------------
//
//   look       condition                              track and thumb colours
//   active     Enabled and (Focused or Hover)         grey bevel, 3-row track, grip
//   idle       Enabled, neither                       all 0xAAAAAA
//   disabled   not Enabled                            0xD3D9DC, middle track row only
//
// The frame is highlighted whenever Focused or Hover is set, whatever the look.

void Slider1::UserControl_Paint()
{
    const float W = ScaleWidth(), H = ScaleHeight();
    const OLE_COLOR Back = BackColor();
    const int M = static_cast<int>(roundHalfEven(H / 2.0));
    const int T = ThumbWidth(H);
    const int P = ThumbLeft(StoredValue, StoredMin, StoredMax, W, T);
    const int C = static_cast<int>(roundHalfEven(T / 2.0));
    const bool highlighted = StoredFocused || StoredHover;

    const Painter paint(*this);

    // 1. Background, leaving the track rows and the outermost pixels.
    paint.fill(1, 1, W - 2, M - 2, Back);
    paint.fill(1, M + 2, W - 2, H - 2, Back);

    // 2. Frame.
    if (highlighted)
        paint.bevel(0, 0, W - 1, H - 1, 0x777777, 0xFFFFFF, 0xBBBBBB);
    else
        paint.box(0, 0, W - 1, H - 1, 0xAAAAAA);

    // 3. Thumb face.
    paint.fill(P + 1, 2, P + T - 2, H - 3, Back);

    // 4. Track and thumb in the look of the state.
    if (Enabled() && highlighted) {
        paint.line(2, M - 1, P, M - 1, 0xAAAAAA);
        paint.line(2, M, P, M, 0xBBBBBB);
        paint.line(2, M + 1, P, M + 1, 0xD3D9DC);
        paint.line(P + T, M - 1, W - 1, M - 1, 0xAAAAAA);
        paint.line(P + T, M, W - 1, M, 0xBBBBBB);
        paint.line(P + T, M + 1, W - 1, M + 1, 0xD3D9DC);
        paint.box(P, 1, P + T - 1, H - 2, 0x666666);
        paint.line(P + 1, 2, P + T - 2, 2, 0xFFFFFF);
        paint.line(P + 1, 2, P + 1, H - 3, 0xFFFFFF);
        paint.line(P + 1, H - 3, P + T - 1, H - 3, 0xBBBBBB);
        paint.line(P + T - 2, 2, P + T - 2, H - 3, 0xBBBBBB);
        paint.line(P + C - 3, 5, P + C - 3, H - 5, 0x777777);
        paint.line(P + C, 5, P + C, H - 5, 0x888888);
        paint.line(P + C + 3, 5, P + C + 3, H - 5, 0xAAAAAA);
    } else if (Enabled()) {
        paint.box(P, 1, P + T - 1, H - 2, 0xAAAAAA);
        for (int y : {M - 1, M, M + 1}) paint.line(0, y, P, y, 0xAAAAAA);
        for (int y : {M - 1, M, M + 1}) paint.line(P + T, y, W - 1, y, 0xAAAAAA);
        for (int x : {P + C - 3, P + C, P + C + 3}) paint.line(x, 5, x, H - 5, 0xAAAAAA);
    } else {
        paint.box(P, 1, P + T - 1, H - 2, 0xD3D9DC);
        paint.line(0, M, P, M, 0xD3D9DC);
        paint.line(P + T, M, W - 1, M, 0xD3D9DC);
    }

    // 5. Focus rectangle over the frame.
    if (StoredFocused) paint.box(0, 0, W - 1, H - 1, 0x000000);
}

// ---- Input ------------------------------------------------------------------
//
// Mouse states of an enabled slider (D = DragActive, H = StoredHover):
//
//   from D,H    event                     actions                                  to D,H
//   F,F         move inside, Button 0     H := True; Paint; SetCapture             F,T
//   F,F         move inside, Button ≠ 0   H := True; Paint                         F,T
//   F,T         move outside, Button 0    H := False; Paint; ReleaseCapture        F,F
//   F,T         move outside, Button ≠ 0  H := False; Paint                        F,F
//   any         press                     D := True; remember Value and X          T,same
//   T,any       move                      drag step, no hover tracking             same
//   any         release inside            H := False; ReleaseCapture; Paint; D := F  F,F
//   any         release outside           H := False; ReleaseCapture; D := F       F,F

void Slider1::UserControl_KeyPress(int16_t& KeyAscii)
{
    if (KeyAscii == 45) {  // "-"
        StoredValue = StoredValue - StoredStep1;
        StoredValue = ClampMinSide(StoredValue, StoredMin, StoredMax);
    } else if (KeyAscii == 43) {  // "+"
        StoredValue = StoredValue + StoredStep1;
        StoredValue = ClampMaxSide(StoredValue, StoredMin, StoredMax);
    }
    // Every key, these two and any other, repaints and reports.
    Paint();
    RaiseEvent(ids::Change);
    RaiseEvent(ids::UpdateValue);
}

void Slider1::UserControl_MouseDown(int16_t, int16_t, float X, float)
{
    DragActive = vbTrue;
    DragStartValue = StoredValue;
    DragStartX = X;
}

void Slider1::UserControl_MouseMove(int16_t Button, int16_t, float X, float Y)
{
    if (!Enabled()) return;
    if (DragActive)
        dragStep(X);
    else
        HoverStep(StoredHover, inside(X, Y), Button);
}

void Slider1::dragStep(float X)
{
    // A zero-length track or a zero grid has no value to move to: the step
    // does nothing rather than divide by zero.
    const int T = ThumbWidth(ScaleHeight());
    const float old = StoredValue;
    const std::optional<float> raw = DragValue(DragStartValue, DragStartX, X, StoredMin, StoredMax, ScaleWidth(), T);
    if (!raw || StoredGran == 0) return;
    StoredValue = Snap(*raw, StoredGran);
    StoredValue = Clamp(StoredValue, StoredMin, StoredMax);
    if (StoredValue != old) {
        Paint();
        RaiseEvent(ids::Change);
        RaiseEvent(ids::UpdateValue);
    }
}

void Slider1::UserControl_MouseUp(int16_t, int16_t, float X, float Y)
{
    if (!Enabled()) return;
    StoredHover = vbFalse;
    ReleaseCapture();
    if (inside(X, Y)) Paint();
    DragActive = vbFalse;
}

void Slider1::UserControl_Click()
{
    // Brings the slider's window in front of its siblings; touches no field,
    // property or event of the slider.
    ZOrder();
}

void Slider1::UserControl_GotFocus()
{
    StoredFocused = vbTrue;
    Paint();
}

void Slider1::UserControl_LostFocus()
{
    StoredFocused = vbFalse;
    Paint();
}

}  // namespace TovraCtl
