// Slider1: the horizontal slider of the control screen. A thumb on a track
// sets one Single value between Min and Max on a grid of 1/Gran; the value is
// moved by a relative mouse drag and by the "+" and "-" keys, and reported
// with the events UpdateValue and Change.
#pragma once

#include <optional>
#include <span>

#include "host/runtime/StoredKeys.h"
#include "host/runtime/UserControl.h"

namespace TovraCtl {

using host::OLE_COLOR;
using host::PictureRef;

// ---- Pure pieces, shared by the property procedures, input and painting ----

// The value on the grid: v × gran rounded to a 32-bit integer (ties to even),
// divided by gran and rounded to Single. Fails with 6 when the product is
// beyond the 32-bit range or not a number, and with gran 0 (0 ÷ 0).
float Snap(float v, float gran);

// The four range tests in order: Min side first, then Max side. Within
// [Min, Max] for a normal range and [Max, Min] for a reversed one; with
// Min = Max nothing changes.
float ClampMinSide(float value, float min, float max);
float ClampMaxSide(float value, float min, float max);
inline float Clamp(float value, float min, float max) { return ClampMaxSide(ClampMinSide(value, min, max), min, max); }

// Thumb width: H × 1.5 rounded, ties to even (28 gives 42, 17 gives 26).
int ThumbWidth(float scaleHeight);

// Left column of the thumb: (value − min) × (W − T − 2) ÷ (max − min) + 1,
// rounded once. Where that has no integer answer (Max = Min, or far beyond
// the 32-bit range) the thumb stands at column 1.
int ThumbLeft(float value, float min, float max, float scaleWidth, int thumbWidth);

// The raw value of a drag step before snapping: the start value plus the
// pointer's travel, one pixel being |Max − Min| ÷ (W − T). Empty when W = T.
std::optional<float> DragValue(float startValue, float startX, float x, float min, float max, float scaleWidth,
                               int thumbWidth);

class Slider1 : public host::UserControl {
public:
    Slider1();

    // The keys of the property set, in the order read and written.
    static std::span<const host::StoredKey> StoredKeys();

    // ---- Properties and method, in declared order ----
    OLE_COLOR get_BackColor() const { return BackColor(); }
    void put_BackColor(OLE_COLOR v);
    OLE_COLOR get_ForeColor() const { return ForeColor(); }
    void put_ForeColor(OLE_COLOR v);
    int16_t get_Enabled() const { return Enabled(); }
    void put_Enabled(int16_t v);
    int16_t get_BackStyle() const { return BackStyle(); }
    void put_BackStyle(int16_t v);
    int16_t get_BorderStyle() const { return BorderStyle(); }
    void put_BorderStyle(int16_t v);
    void Refresh() { UserControl::Refresh(); }
    PictureRef get_Picture() const { return Picture(); }
    void putref_Picture(PictureRef v);
    float get_Min() const { return StoredMin; }
    void put_Min(float v);
    float get_Max() const { return StoredMax; }
    void put_Max(float v);
    float get_Gran() const { return StoredGran; }
    void put_Gran(float v);
    float get_Step1() const { return StoredStep1; }
    void put_Step1(float v);
    float get_Step10() const { return StoredStep10; }
    void put_Step10(float v);
    float get_Value() const { return StoredValue; }
    void put_Value(float v);
    int16_t get_Hover() const { return StoredHover; }
    int16_t get_Focused() const { return StoredFocused; }
    void put_Focused(int16_t v);

    // Drag state, for containers and tests that look at it.
    int16_t dragActive() const { return DragActive; }

protected:
    void UserControl_InitProperties() override;
    void UserControl_ReadProperties(host::PropertyBag& bag) override;
    void UserControl_WriteProperties(host::PropertyBag& bag) override;
    void UserControl_Show() override;
    void UserControl_Resize() override;
    void UserControl_Paint() override;
    void UserControl_Click() override;
    void UserControl_GotFocus() override;
    void UserControl_LostFocus() override;
    void UserControl_KeyPress(int16_t& KeyAscii) override;
    void UserControl_MouseDown(int16_t Button, int16_t Shift, float X, float Y) override;
    void UserControl_MouseMove(int16_t Button, int16_t Shift, float X, float Y) override;
    void UserControl_MouseUp(int16_t Button, int16_t Shift, float X, float Y) override;

private:
    bool inside(float X, float Y) const { return X >= 0 && X < ScaleWidth() && Y >= 0 && Y < ScaleHeight(); }
    void dragStep(float X);

    int16_t StoredFocused = host::vbFalse;
    int16_t StoredHover = host::vbFalse;
    float StoredMin = 0;
    float StoredMax = 0;
    float StoredGran = 0;
    float StoredStep1 = 0;
    float StoredStep10 = 0;
    float StoredValue = 0;
    int16_t DragActive = host::vbFalse;
    float DragStartValue = 0;
    float DragStartX = 0;
};

}  // namespace TovraCtl
