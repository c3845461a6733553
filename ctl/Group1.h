// Group1: a captioned frame that groups other controls. It draws a one-pixel
// outline and, with a caption, a title bar in reverse colours: the frame
// colour as the bar, the background colour as the text.
#pragma once

#include <span>
#include <string>

#include "host/runtime/StoredKeys.h"
#include "host/runtime/UserControl.h"

namespace TovraCtl {

class Group1 : public host::UserControl {
public:
    Group1();

    // The keys of the property set, in the order read and written.
    static std::span<const host::StoredKey> StoredKeys();

    // ---- Properties, in declared order ----
    host::OLE_COLOR get_BackColor() const { return BackColor(); }
    void put_BackColor(host::OLE_COLOR v);
    host::FontRef get_Font() const { return Font(); }
    void putref_Font(host::FontRef v);
    host::OLE_COLOR get_ForeColor() const { return ForeColor(); }
    void put_ForeColor(host::OLE_COLOR v);
    std::string get_Caption() const { return StoredCaption; }
    void put_Caption(std::string v);
    host::PictureRef get_Picture() const { return Picture(); }
    void putref_Picture(host::PictureRef v);

protected:
    void UserControl_InitProperties() override;
    void UserControl_ReadProperties(host::PropertyBag& bag) override;
    void UserControl_WriteProperties(host::PropertyBag& bag) override;
    void UserControl_Resize() override;
    void UserControl_Show() override;
    void UserControl_Paint() override;

private:
    std::string StoredCaption;
};

}  // namespace TovraCtl
