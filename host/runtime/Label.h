// Label: the intrinsic windowless text element. It lives on a parent surface
// and is drawn there after the parent's own painting, clipped to its
// rectangle. Its place and size are in the parent's scale units; its font is
// the parent's unless one is set. Lines break at line-break characters only.
#pragma once

#include <span>
#include <string>

#include "host/gfx/Bitmap.h"
#include "host/gfx/Font.h"
#include "host/runtime/Dispatch.h"
#include "host/value/Object.h"

namespace host {

class UserControl;

class Label : public Object {
public:
    Label(UserControl& parent, std::string name);

    const ClassInfo& classInfo() const override;
    const std::string& name() const { return name_; }

    // Properties. Each change asks the parent window for a repaint.
    const std::string& Caption() const { return caption_; }
    void SetCaption(std::string v);
    int16_t Alignment() const { return alignment_; }  // 0 left, 1 right, 2 centre
    void SetAlignment(int16_t v);
    OLE_COLOR ForeColor() const { return foreColor_; }
    void SetForeColor(OLE_COLOR v);
    OLE_COLOR BackColor() const { return backColor_; }
    void SetBackColor(OLE_COLOR v);
    int16_t BackStyle() const { return backStyle_; }  // 0 transparent, 1 opaque
    void SetBackStyle(int16_t v);
    FontRef Font() const;  // the parent's font unless set
    void SetFont(FontRef f);
    float Left() const { return left_; }
    float Top() const { return top_; }
    float Width() const { return width_; }
    float Height() const { return height_; }
    void SetLeft(float v);
    void SetTop(float v);
    void SetWidth(float v);
    void SetHeight(float v);

    // Draws the label on its parent's image.
    void draw(Bitmap& image, const Rect& client) const;

private:
    void changed();

    UserControl& parent_;
    std::string name_;
    std::string caption_;
    int16_t alignment_ = 0;
    OLE_COLOR foreColor_ = 0x80000012;
    OLE_COLOR backColor_ = 0x8000000F;
    int16_t backStyle_ = 1;
    FontRef font_;
    float left_ = 0, top_ = 0, width_ = 0, height_ = 0;
};

// X of a line of text `textWidth` wide in a box from `left` to `right`.
int alignedX(int16_t alignment, int left, int right, int textWidth);

}  // namespace host
