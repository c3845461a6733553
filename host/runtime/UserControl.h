// UserControl: the base of every control. It gives a control its drawing
// surface (a window-backed pixel buffer with colours, font, picture and the
// Line/Print primitives), the container services it calls (PropertyChanged,
// Ambient, RaiseEvent, MsgBox, mouse capture), and the events the host fires
// at it, as virtual handlers named after the event (UserControl_Paint, ...).
//
// A control overrides only the handlers it has. The host (host::Runtime) fires
// the events; a control may run its own painting at once with Paint(), which
// draws straight on the surface without clearing it first.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/gfx/Bitmap.h"
#include "host/gfx/Font.h"
#include "host/gfx/Picture.h"
#include "host/runtime/Dispatch.h"
#include "host/runtime/Label.h"
#include "host/runtime/PropertyBag.h"
#include "host/value/Color.h"
#include "host/value/Object.h"
#include "host/value/Twips.h"
#include "host/value/Variant.h"

namespace host {

class Runtime;
using HWND = int32_t;

constexpr int16_t ScaleTwips = 1;
constexpr int16_t ScalePixels = 3;

// The forms of Line: a plain line, the outline of a box, a filled box.
enum class LineForm { Plain, B, BF };

struct FontSpec {
    std::string name;
    float size = 8.25f;
    bool bold = false;
    int16_t charset = 0;
};

// Design-time settings of a class's surface. What is left unset keeps the
// host's default: BackColor 0x8000000F, ForeColor 0x80000012, BackStyle 1,
// BorderStyle 0, Enabled True, no picture, twips, the container's font.
struct SurfaceDesign {
    OLE_COLOR BackColor = 0x8000000F;
    OLE_COLOR ForeColor = 0x80000012;
    int16_t ScaleMode = ScaleTwips;
    int Width = 4800;  // outer size, twips
    int Height = 3600;
    std::optional<FontSpec> Font = std::nullopt;
    bool CanGetFocus = true;
};

// What the container tells its controls about their surroundings.
struct AmbientProperties {
    int16_t UserMode = vbTrue;  // False while designing
    FontRef Font;
};

// Someone who watches what a control does: the script container prints it.
class Observer {
public:
    virtual ~Observer() = default;
    virtual void propertyChanged(UserControl&, std::string_view /*name*/) {}
    virtual void eventRaised(UserControl&, const EventInfo&) {}
    virtual void painted(UserControl&) {}
    virtual void captureSet(UserControl&) {}
    virtual void captureReleased(UserControl&) {}
};

class UserControl;

// A child as its composite reaches it: by member id, and SetFocus.
class ChildRef {
public:
    explicit ChildRef(UserControl& c) : c_(c) {}
    Variant get(DISPID id) const;
    void put(DISPID id, const Variant& v) const;
    void call(DISPID id) const;
    void SetFocus() const;  // the extender method: moves the keyboard focus here
    UserControl& control() const { return c_; }

private:
    UserControl& c_;
};

class UserControl : public Object {
public:
    explicit UserControl(const SurfaceDesign& design);
    ~UserControl() override;
    UserControl(const UserControl&) = delete;
    UserControl& operator=(const UserControl&) = delete;

    // ---- Identity -----------------------------------------------------------
    const ClassInfo& classInfo() const override { return *class_; }
    const std::string& name() const { return name_; }
    // The instance's path: the top-level name, then the children's names.
    std::string path() const;
    // The composite that declares this control as a design-time child.
    UserControl* owner() const { return owner_; }

    // ---- Constituent children and the window tree -----------------------------
    // The design-time children this control owns, in the order made.
    const std::vector<std::unique_ptr<UserControl>>& children() const { return children_; }
    UserControl* child(std::string_view name) const;
    // A child reached by dispatch, as a composite talks to it; error 5 when
    // there is no child of that name.
    class ChildRef Child(std::string_view name) const;

    // The window this one is placed in (null for a top-level window), the
    // windows placed in this one back to front, and this window's top left in
    // pixels of its container's image.
    UserControl* container() const { return container_; }
    const std::vector<UserControl*>& windows() const { return windows_; }
    int left() const { return left_; }
    int top() const { return top_; }

    // ---- The surface --------------------------------------------------------
    OLE_COLOR BackColor() const { return backColor_; }
    void SetBackColor(OLE_COLOR c) { backColor_ = c; }
    OLE_COLOR ForeColor() const { return foreColor_; }
    void SetForeColor(OLE_COLOR c) { foreColor_ = c; }
    int16_t BackStyle() const { return backStyle_; }
    void SetBackStyle(int16_t v) { backStyle_ = v; }
    int16_t BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(int16_t v);
    int16_t Enabled() const { return enabled_; }
    void SetEnabled(int16_t v) { enabled_ = v; }
    // A hidden window, and every window placed in it, is neither drawn nor
    // under the pointer and takes no input (a form's other pages); the
    // container's, not a property of the control. A change is told to
    // `drawn` as a move: where the window is, is drawn again.
    bool hidden() const { return hidden_; }
    void setHidden(bool v);
    PictureRef Picture() const { return picture_; }
    void SetPicture(PictureRef p) { picture_ = std::move(p); }
    FontRef Font() const { return font_; }
    void SetFont(FontRef f);  // by reference: the surface uses the caller's object
    int16_t FontBold() const { return font_->Bold(); }
    void SetFontBold(int16_t v) { font_->setBold(v); }
    int16_t FontUnderline() const { return font_->Underline(); }
    void SetFontUnderline(int16_t v) { font_->setUnderline(v); }

    float CurrentX() const { return currentX_; }
    void SetCurrentX(float v) { currentX_ = v; }
    float CurrentY() const { return currentY_; }
    void SetCurrentY(float v) { currentY_ = v; }

    int16_t ScaleMode() const { return scaleMode_; }
    float Width() const { return static_cast<float>(widthTwips_); }    // outer, twips
    float Height() const { return static_cast<float>(heightTwips_); }  // outer, twips
    float ScaleWidth() const { return toScale(client_.width()); }
    float ScaleHeight() const { return toScale(client_.height()); }
    HWND hWnd() const { return hwnd_; }
    bool canGetFocus() const { return canGetFocus_; }

    void Line(float x1, float y1, float x2, float y2, OLE_COLOR color, LineForm form = LineForm::Plain);
    void Print(std::string_view text);
    float TextWidth(std::string_view text) const;
    float TextHeight(std::string_view text) const;
    // Repaints at once: BackColor, Picture, the painting procedure, the labels.
    void Refresh();
    // Brings the window in front of its siblings.
    void ZOrder();

    // Asks for a host repaint at the next update of the windows.
    void invalidate();
    bool invalid() const { return invalid_; }
    // A rectangle in scale units as pixels of the image.
    Rect toPixels(float left, float top, float width, float height) const;

    // The intrinsic labels on this surface, back to front.
    Label& addLabel(std::string name);
    Label* label(std::string_view name) const;
    const std::vector<std::unique_ptr<Label>>& labels() const { return labels_; }

    // The pixels of this window, and its client area within them.
    const Bitmap& image() const { return image_; }
    const Rect& clientRect() const { return client_; }

    // ---- Container services -------------------------------------------------
    // Tells the container that a property changed, by its member id: the
    // container hears the name of the class's member row.
    void PropertyChanged(DISPID member);
    AmbientProperties Ambient() const;
    void RaiseEvent(int eventId);
    int MsgBox(std::string_view prompt, int style = 0, std::string_view title = {});
    void SetCapture(HWND hwnd);
    void ReleaseCapture();

    // ---- Event connections --------------------------------------------------
    // Binds a handler to one event of this instance, by event id.
    void connect(int eventId, std::function<void()> handler);

protected:
    // Runs the painting procedure at once, on the surface as it is.
    void Paint();
    // The hover step of a pointer move, as the slider and the button take it:
    //
    //   move        | Hover | then
    //   ------------+-------+------------------------------------------------
    //   inside      | False | Hover True, Paint, SetCapture if no button held
    //   outside     | True  | Hover False, Paint, ReleaseCapture if no button
    //   otherwise   |       | nothing
    //
    // The capture taken on entering brings the move that leaves; entering
    // with a button held sets the look without taking it.
    void HoverStep(int16_t& Hover, bool inside, int16_t Button);

    // Handlers of the events the host fires; each does nothing unless overridden.
    virtual void UserControl_Initialize() {}
    virtual void UserControl_InitProperties() {}
    virtual void UserControl_ReadProperties(PropertyBag&) {}
    virtual void UserControl_WriteProperties(PropertyBag&) {}
    virtual void UserControl_Resize() {}
    virtual void UserControl_Show() {}
    virtual void UserControl_Paint() {}
    virtual void UserControl_GotFocus() {}
    virtual void UserControl_LostFocus() {}
    virtual void UserControl_Click() {}
    virtual void UserControl_DblClick() {}
    virtual void UserControl_KeyPress(int16_t& /*KeyAscii*/) {}
    virtual void UserControl_AccessKeyPress(int16_t& /*KeyAscii*/) {}
    virtual void UserControl_MouseDown(int16_t /*Button*/, int16_t /*Shift*/, float /*X*/, float /*Y*/) {}
    virtual void UserControl_MouseMove(int16_t /*Button*/, int16_t /*Shift*/, float /*X*/, float /*Y*/) {}
    virtual void UserControl_MouseUp(int16_t /*Button*/, int16_t /*Shift*/, float /*X*/, float /*Y*/) {}

private:
    friend class Runtime;
    friend class ChildRef;

    float toScale(int pixels) const;
    int toPixelX(float x) const;
    int toPixelY(float y) const;
    // The pixel buffer and client area from the outer size; true when the
    // buffer took a new size (all BackColor then).
    bool layout();

    const ClassInfo* class_ = nullptr;
    Runtime* runtime_ = nullptr;
    UserControl* owner_ = nullptr;
    UserControl* container_ = nullptr;
    std::vector<std::unique_ptr<UserControl>> children_;
    std::vector<UserControl*> windows_;
    int left_ = 0;
    int top_ = 0;
    std::string name_;
    HWND hwnd_ = 0;
    bool canGetFocus_ = true;

    OLE_COLOR backColor_;
    OLE_COLOR foreColor_;
    int16_t backStyle_ = 1;
    int16_t borderStyle_ = 0;
    int16_t enabled_ = vbTrue;
    bool hidden_ = false;
    int16_t scaleMode_;
    PictureRef picture_;
    FontRef font_;
    std::optional<FontSpec> designFont_;
    float currentX_ = 0;
    float currentY_ = 0;
    int widthTwips_;
    int heightTwips_;

    Bitmap image_;
    Rect client_;

    std::vector<std::pair<int, std::function<void()>>> connections_;
    std::vector<std::unique_ptr<Label>> labels_;
    bool invalid_ = false;
};

}  // namespace host
