// Button1: the flat push button of the control screen, which can also latch
// (toggle mode). It shows a hover look while the pointer is over it and a
// focus look while it has the keyboard focus, and raises one event, Click.
#pragma once

#include <span>
#include <string>

#include "host/runtime/StoredKeys.h"
#include "host/runtime/UserControl.h"

namespace TovraCtl {

class Button1 : public host::UserControl {
public:
    Button1();

    // The keys of the property set, in the order read and written.
    static std::span<const host::StoredKey> StoredKeys();

    // ---- Properties, in declared order ----
    int16_t get_Hover() const { return StoredHover; }
    void put_Hover(int16_t v);
    std::string get_Caption() const { return StoredCaption; }
    void put_Caption(std::string v);
    int16_t get_Down() const { return StoredDown; }
    void put_Down(int16_t v);
    int16_t get_ToggleFlag() const { return StoredToggleFlag; }
    void put_ToggleFlag(int16_t v);
    int16_t get_Focused() const { return StoredFocused; }
    void put_Focused(int16_t v);
    int16_t get_Enabled() const { return Enabled(); }
    void put_Enabled(int16_t v);

protected:
    void UserControl_InitProperties() override;
    void UserControl_ReadProperties(host::PropertyBag& bag) override;
    void UserControl_WriteProperties(host::PropertyBag& bag) override;
    void UserControl_Show() override;
    void UserControl_Resize() override;
    void UserControl_Paint() override;
    void UserControl_GotFocus() override;
    void UserControl_LostFocus() override;
    void UserControl_KeyPress(int16_t& KeyAscii) override;
    void UserControl_AccessKeyPress(int16_t& KeyAscii) override;
    void UserControl_MouseDown(int16_t Button, int16_t Shift, float X, float Y) override;
    void UserControl_MouseMove(int16_t Button, int16_t Shift, float X, float Y) override;
    void UserControl_MouseUp(int16_t Button, int16_t Shift, float X, float Y) override;

private:
    bool inside(float X, float Y) const { return X >= 0 && X < ScaleWidth() && Y >= 0 && Y < ScaleHeight(); }
    void resync();
    void showFaceColour() { SetBackColor(StoredDown ? 0x888888 : 0xEEEEEE); }
    [[noreturn]] void refuseSet() const;

    int16_t StoredFocused = host::vbFalse;
    int16_t StoredToggleFlag = host::vbFalse;
    int16_t StoredDown = host::vbFalse;
    std::string StoredCaption;
    int16_t StoredHover = host::vbFalse;
};

}  // namespace TovraCtl
