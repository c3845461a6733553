// A screen: a running form with everything that runs it on a display, the
// one core of `tovra show`'s window and the LV2 plugin UI (the designer
// composes its form through the same damage tracker).
//
// It owns a runtime in run mode and the form made on it, with the form's
// bindings, and gives its view (form/View.h) what that needs:
//
// - the frame: the form's pixels at the scale, brought up to date only where
//   windows were drawn on (form/Damage.h), whatever drew them (input, a
//   parameter set from outside, a call from the accessibility bus);
// - input routing: pointer input (in pixels of the frame) through the
//   form's desktop, with the pointer's buttons bracketing a gesture of the
//   bindings (the host's touch); keys through the screen's own keys first
//   (screenKeys() below), then to the focused control as KeyAscii; the
//   clock. Input says whether the screen used it: a key that neither the
//   screen nor the focused control acts on (form/ParameterMapping.h's
//   table), a chord with Ctrl or Alt that no screen key takes, and the
//   wheel away from a bound slider are unused, for a view to hand back to
//   its host. The modifiers held come with every input for the screen's
//   own keys and gestures; the controls get pointer input as the desktop
//   routes it;
// - the gestures a user expects on every slider bound to a parameter,
//   around the controls: they act through the bindings (the published
//   Value), each one host gesture (touch begin and end around it), and a
//   control's own handling of its keys and presses stays as it is:
//
//   input, over or on a bound slider     what the screen does
//   two clicks of the left button         the parameter to its default (each click
//     within 500 ms, without moving       within 3 pixels of its press, the second
//                                         within 5 of the first); a press that drags
//                                         is a drag
//   the wheel                             a step (Step1) a notch, away from the user up
//   Left, Down / Right, Up (focused)      a step down / up
//   Page Down / Page Up (focused)         a large step (Step10) down / up
//   Home / End (focused)                  the parameter's minimum / maximum
//   Enter (focused), a right press        an edit field over the slider, its read-out
//                                         selected; that press and key are kept from
//                                         the control; Enter takes the typed value in
//                                         the read-out's terms ("1.8 s", "1.8", "20 ms":
//                                         typedValue), Escape or a press elsewhere
//                                         closes it (the press takes what was typed);
//                                         a text that says no value stays, shown in red
//   Shift held during a drag              the positions handed to the slider move a
//                                         tenth as far as the pointer
//   the pointer resting 700 ms            a tooltip: the parameter's name and its
//                                         read-out, until the pointer leaves, a press,
//                                         a key
//
//   The edit field and the tooltip are drawn by the screen over the frame,
//   in the form's font, and are no controls of the form;
// - the scale: one reader of the desktop's (form/Scale.h), its frame within
//   the runtime's surface budget (lowered, with a warning, where it would
//   not fit);
// - the message box: the runtime's boxes answered by a form::MessageBox,
//   which the view shows in a window of its own; the focus goes back to the
//   control that had it;
// - the keyboard focus of the view's window: the screen is active while its
//   window has it, and a window that gets it with no control focused (a
//   window just opened) gives the focus to the first control in tab order;
// - events for those who follow the screen (the accessibility tree): shown,
//   property and focus changes, the window active or not, a box shown and
//   closed, and the work after each batch of input; and each key pressed or
//   released, first, to a listener to the whole keyboard (a screen reader's
//   commands), which may take it from the screen.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "form/Bindings.h"
#include "form/Damage.h"
#include "form/Form.h"
#include "form/View.h"
#include "host/runtime/Runtime.h"
#include "host/value/Signal.h"

namespace form {

class Screen;

// A key the screen takes whatever control has the focus: the key, the
// modifiers held with it (exactly), and what the screen does. Gestures of a
// screen around its controls (a typed value, a step by the arrows, a value
// back to its default) are rows of this table; a key that no row takes goes
// to the focused control.
struct ScreenKey {
    Key key;
    uint8_t modifiers;
    bool (*act)(Screen&);  // false: the key is not the screen's now, at the control that has the focus
};
std::span<const ScreenKey> screenKeys();

// A click of the left button at the control's centre, as the mouse gives
// one: a press, then a release while the control still takes input (a
// latching button flips). The screen's Space at a latching button and the
// accessibility tree's click action are this click.
void clickCentre(host::Runtime& runtime, host::UserControl& control);

class Screen final : public ViewedScreen {
public:
    // A screen of a form file's description on a runtime of its own, in run
    // mode. Throws what form::Form throws.
    Screen(const FormDescription& description, std::string_view file, std::string title = {});
    // A screen of one new instance of a class.
    explicit Screen(const host::ClassInfo& cls, std::string title = {});
    ~Screen() override;
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    host::Runtime& runtime() { return runtime_; }
    Form& form() { return *form_; }
    Bindings* bindings() const;

    // The scale asked for (--scale, a host's factor): 0 for the desktop's.
    // chooseScale takes it.
    void askScale(double factor) { asked_ = factor; }
    // The frame at the scale, as chooseScale does it, with GDK_SCALE given.
    void chooseScale(const char* gdkScale, const std::string& resources);
    void chooseScale(const char* gdkScale, const DisplayScale& display);
    // Shows the form without a view (none asks for a box, nothing is on the
    // display): for a frame of the caller's own.
    void show() { show(nullptr); }
    // The frame's top left on the display (0, 0 without a view).
    void origin(int& x, int& y);

    // ---- The view's side (form/View.h) --------------------------------------
    const std::string& title() const override { return title_; }
    std::vector<uint32_t> icon(int& width, int& height) const override;
    uint32_t backColor() const override;
    void chooseScale(const DisplayScale& display) override;
    int scale() const override { return scale_; }
    int width() const override { return form_->widthPixels() * scale_; }
    int height() const override { return form_->heightPixels() * scale_; }
    void show(View* view) override;
    bool changed() const override { return !damage_.empty(); }
    void present(const host::PixelView& frame, bool all, std::vector<host::Rect>& pushed) override;
    long differences(const host::PixelView& frame) override;
    bool input(const Input& in) override;
    bool interceptKey(const DeviceKey& key) override;
    void keyboardFocus(bool has) override;
    void advance(int64_t ms) override;
    int64_t dueInMs() const override;
    std::vector<int> waitFds() const override;
    void idle(bool input) override;

    // ---- What the screen tells ------------------------------------------------
    // A message for the user (the scale lowered, a box that cannot be shown,
    // a control's error in an input), one line.
    host::Signal<const std::string&> warned;
    // The first showing is done.
    host::Signal<> shown;
    // A control told that a property changed (a value, a caption, a state).
    host::Signal<host::UserControl&, std::string_view> propertyChanged;
    // The keyboard focus moved (null: none).
    host::Signal<host::UserControl*> focusChanged;
    // The view's window got or lost the keyboard: active() says which.
    host::Signal<bool> activated;
    bool active() const { return active_; }
    // Asked first of each key pressed or released at the view: true takes
    // it from the screen (a screen reader's command).
    host::Question<bool(const DeviceKey&)> keyListener;
    // A message box is shown (its loop holds the view's until it closes), and closed.
    struct Box {
        std::string prompt, title;
        int style = 0;  // its buttons (host/runtime/MessageBoxStyle.h)
    };
    host::Signal<const Box&> boxShown;
    host::Signal<> boxClosed;
    // The work between batches of input (idle): `true` after input.
    host::Signal<bool> idled;
    // A descriptor for the view to wait on beside the display's while the
    // connection lives; idle runs when it has something.
    host::Connection waitOn(int fd);

    // ---- What the screen's keys do ----------------------------------------------
    // Each is false where it does nothing: no bound slider has the focus
    // (toggleFocused: no latching button).
    bool moveFocus(bool backwards);
    bool stepFocused(double steps, bool large);
    bool focusedToEnd(bool maximum);
    bool editFocused();
    // Space at a latching button: the click of the mouse (clickCentre), as
    // Space toggles a toggle button.
    bool toggleFocused();

    // ---- What the screen draws over the frame ------------------------------------
    // The edit field's text while one is open, and the tooltip's while one
    // is shown (empty: none).
    const std::string& editText() const;
    const std::string& tooltipText() const;
    static constexpr int64_t TooltipMs = 700;

private:
    class Watcher;
    struct Overlay;
    struct Gestures;
    void started();
    int messageBox(std::string_view prompt, int style, std::string_view title);
    bool key(const Input& in);
    void pointer(host::PointerAction action, int16_t button, int x, int y);

    // The gestures (Screen.cpp).
    bool press(const Input& in);
    bool release(const Input& in);
    void move(const Input& in);
    bool wheel(const Input& in);
    void lose();
    // The bound slider under a point of the form, or focused, that takes
    // input (`toSet`: and whose parameter the user sets, not an output).
    std::optional<Bindings::Slider> sliderUnder(int x, int y, bool toSet) const;
    std::optional<Bindings::Slider> focusedSlider() const;
    // A value the user chose for a parameter, as one gesture of its own
    // unless a held button's is under way.
    void choose(size_t parameter, double value);
    void openEdit(const Bindings::Slider& s);
    bool editKey(const Input& in);
    // Closes the edit field, with `take` taking the value typed; with
    // `stayIfRefused` a text that says no value keeps it open.
    void closeEdit(bool take, bool stayIfRefused);
    void hover(int x, int y);
    std::string tooltipNow() const;
    void showTooltip();
    void hideTooltip();
    void redraw(Overlay& o);
    void drawOverlays(const host::PixelView& target, const host::Rect& r) const;

    host::Runtime runtime_;  // first: it outlives everything made on it
    std::unique_ptr<Form> form_;
    std::string title_;
    Damage damage_;
    std::unique_ptr<Watcher> watcher_;
    View* view_ = nullptr;
    double asked_ = 0;
    int scale_ = 1;
    uint64_t held_ = 0;                // pixels held for the frame in the runtime's budget
    std::vector<uint32_t> picture_;    // the form at 1×, at scales above 1
    std::vector<host::Rect> changed_;  // taken from the damage
    host::Subscribers<int> fds_;       // descriptors to wait on
    std::unique_ptr<Gestures> gestures_;
    bool shown_ = false;
    bool active_ = false;                        // the view's window has the keyboard
    bool boxUp_ = false;                         // a message box holds the view's loop
    std::vector<host::Connection> connections_;  // last: they go first
};

}  // namespace form
