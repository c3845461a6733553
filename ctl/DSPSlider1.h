// DSPSlider1: the titled slider of the control screen: one parameter of an
// effect, shown as a title at the top left, a value read-out at the top
// right and a slider below them, on a white framed panel. It keeps no state:
// every property lives in a child, reached by dispatch, and the slider's
// events are raised again as its own.
#pragma once

#include <span>
#include <string>

#include "host/runtime/StoredKeys.h"
#include "host/runtime/UserControl.h"

namespace TovraCtl {

class DSPSlider1 : public host::UserControl {
public:
    DSPSlider1();

    // The keys of the property set, in the order read and written.
    static std::span<const host::StoredKey> StoredKeys();
    static std::span<const host::ChildDesign> Children();
    static std::span<const host::HandlerDesign> Handlers();

    // ---- Properties and method, in declared order ----
    int16_t get_Enabled() const { return Enabled(); }
    void put_Enabled(int16_t v);
    void Refresh() { UserControl::Refresh(); }
    float get_Min() const;
    void put_Min(float v);
    float get_Max() const;
    void put_Max(float v);
    float get_Value() const;
    void put_Value(float v);
    float get_Gran() const;
    void put_Gran(float v);
    float get_Step1() const;
    void put_Step1(float v);
    std::string get_Caption() const;
    void put_Caption(std::string v);
    std::string get_ValueText() const;
    void put_ValueText(std::string v);
    float get_Step10() const;
    void put_Step10(float v);

    // ---- Events of the children ----
    void Slider11_UpdateValue();
    void Slider11_Change();

protected:
    void UserControl_GotFocus() override;
    void UserControl_Paint() override;
    void UserControl_ReadProperties(host::PropertyBag& bag) override;
    void UserControl_WriteProperties(host::PropertyBag& bag) override;
    void UserControl_Show() override;

private:
    float sliderGet(host::DISPID id) const;
    void sliderPut(host::DISPID id, float v, host::DISPID own);  // notified as our own member `own`
    void enableChildren(int16_t e);
    // The children's values as the property set restores them: not notified.
    template <host::DISPID Id> void restoreSlider(float v);
    void restoreCaption(std::string v);
    void restoreValueText(std::string v);
};

}  // namespace TovraCtl
