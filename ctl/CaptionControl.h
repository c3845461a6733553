// CaptionControl: what Label1 and Gradient1 share. Neither keeps state or
// draws: each public property lives on the surface or on the inner text
// element Label2, and a read asks that home while an assignment stores there
// and notifies the container.
//
//   property      home                 notified as
//   BackColor     surface BackColor    "BackColor"
//   ForeColor     Label2.ForeColor     "ForeColor"
//   Enabled       surface Enabled      "Enabled"
//   Font          Label2.Font (by ref) "Font"
//   BackStyle     surface BackStyle    "BackStyle"
//   BorderStyle   surface BorderStyle  "BorderStyle"
//   Refresh       surface Refresh      —
//   Caption       Label2.Caption       "Caption"
//   Alignment     Label2.Alignment     "Alignment"
//   Picture       surface Picture      "Picture"   (Label1 only: ctl/Label1.h)
//
// Each is notified by the member id of the class that has it.
#pragma once

#include <span>
#include <string>

#include "host/runtime/StoredKeys.h"
#include "host/runtime/UserControl.h"

namespace TovraCtl {

class CaptionControl : public host::UserControl {
public:
    host::OLE_COLOR get_BackColor() const { return BackColor(); }
    void put_BackColor(host::OLE_COLOR v);
    host::OLE_COLOR get_ForeColor() const { return Label2.ForeColor(); }
    void put_ForeColor(host::OLE_COLOR v);
    int16_t get_Enabled() const { return Enabled(); }
    void put_Enabled(int16_t v);
    host::FontRef get_Font() const { return Label2.Font(); }
    void putref_Font(host::FontRef v);
    int16_t get_BackStyle() const { return BackStyle(); }
    void put_BackStyle(int16_t v);
    int16_t get_BorderStyle() const { return BorderStyle(); }
    void put_BorderStyle(int16_t v);
    void Refresh() { UserControl::Refresh(); }
    std::string get_Caption() const { return Label2.Caption(); }
    void put_Caption(std::string v);
    int16_t get_Alignment() const { return Label2.Alignment(); }
    void put_Alignment(int16_t v);

    // The eight keys both classes store, in order.
    static std::span<const host::StoredKey> SharedKeys();

protected:
    // The published ids of the class's shared members and its two events.
    struct Ids {
        host::DISPID BackColor, ForeColor, Enabled, Font, BackStyle, BorderStyle, Caption, Alignment;
        int Click, DblClick;
    };

    // Label2 with its design-time settings: "Label2" in 0x666666, transparent.
    CaptionControl(const host::SurfaceDesign& design, const Ids& ids, float left, float top, float width, float height);

    // Fits Label2 to the surface's outer size.
    virtual void layout() = 0;

    void UserControl_Initialize() override { layout(); }
    void UserControl_Resize() override { layout(); }
    void UserControl_Click() override { RaiseEvent(ids_.Click); }
    void UserControl_DblClick() override { RaiseEvent(ids_.DblClick); }

    host::Label& Label2;

private:
    // Label2's values as the property set restores them: stored, not notified.
    void restoreForeColor(host::OLE_COLOR v) { Label2.SetForeColor(v); }
    void restoreFont(host::FontRef v) { Label2.SetFont(std::move(v)); }
    void restoreCaption(std::string v) { Label2.SetCaption(std::move(v)); }
    void restoreAlignment(int16_t v) { Label2.SetAlignment(v); }

    Ids ids_;
};

}  // namespace TovraCtl
