// The hosting runtime: makes control instances, fires the surface events at
// them, repaints them, and connects them to the container (ambient
// properties, the message box) and to the desktop (capture, focus, clock).
// Everything runs on one thread; each call runs to completion.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/runtime/Desktop.h"
#include "host/runtime/UserControl.h"
#include "host/value/Signal.h"

namespace host {

class Runtime {
public:
    Runtime();
    ~Runtime();

    AmbientProperties& ambient() { return ambient_; }
    Desktop& desktop() { return desktop_; }
    const Desktop& desktop() const { return desktop_; }

    // ---- What the container hears --------------------------------------------
    // Each is a subscription (host/value/Signal.h): connect, and keep the
    // connection for as long as it is wanted.
    //
    // Observers hear what the controls do (the script container prints it).
    Connection observe(Observer& o) { return observers_.add(&o); }
    template <class F> void tellObservers(F&& f) const
    {
        if (quiet_ == 0) observers_.forEach([&](Observer* o) { f(*o); });
    }
    // A modal message box: the button chosen (1 is OK), from the newest
    // connection. With none, OK at once.
    Question<int(UserControl&, std::string_view prompt, int style, std::string_view title)> messageBox;
    // Every change to what a window shows: its image drawn on (a host
    // repaint, Paint, Line, Print), or, with `moved`, its size or its place
    // among its siblings changed. A window on the screen composes again just
    // what changed.
    Signal<UserControl&, bool> drawn;
    void drew(UserControl& c, bool moved) const
    {
        if (quiet_ == 0) drawn(c, moved);
    }
    // The keyboard focus moved to a window (null: none).
    Signal<UserControl*> focusChanged;

    // While one lives, observers and `drawn` hear nothing: for instances made
    // to be looked at and thrown away, which no one shows.
    class Quiet {
    public:
        explicit Quiet(Runtime& r) : r_(r) { ++r_.quiet_; }
        ~Quiet() { --r_.quiet_; }
        Quiet(const Quiet&) = delete;
        Quiet& operator=(const Quiet&) = delete;

    private:
        Runtime& r_;
    };

    // A new instance of a class, with its design-time settings and its
    // design-time children (each restored from its settings and sized), then
    // Initialize. A size of zero or less keeps the design size (twips).
    std::unique_ptr<UserControl> create(const ClassInfo& cls, std::string name, int widthTwips = 0,
                                        int heightTwips = 0);
    // A new instance "as new", as a designer places one: create, then
    // InitProperties, so that it has its class's defaults (a slider's Max 100,
    // Gran and Step1 1). `create` alone leaves it for ReadProperties instead.
    std::unique_ptr<UserControl> createNew(const ClassInfo& cls, std::string name, int widthTwips = 0,
                                           int heightTwips = 0);

    // Show at a control, then at its children, depth first, back to front.
    void showTree(UserControl& c);
    // A window shown for the first time: Show through its tree, then a host
    // repaint of it and of every window placed in it, then pending repaints.
    void showFirstTime(UserControl& c);

    // Surface and container events fired at a control.
    void initProperties(UserControl& c) { c.UserControl_InitProperties(); }
    void readProperties(UserControl& c, PropertyBag& bag) { c.UserControl_ReadProperties(bag); }
    void writeProperties(UserControl& c, PropertyBag& bag) { c.UserControl_WriteProperties(bag); }
    void resize(UserControl& c, int widthTwips, int heightTwips);
    void show(UserControl& c) { c.UserControl_Show(); }
    void repaint(UserControl& c);
    // Repaints every window that asked for it since the last update.
    void updateWindows();

    // Fires Paint alone, over the surface as it is.
    void paint(UserControl& c) { c.Paint(); }
    void click(UserControl& c) { c.UserControl_Click(); }
    void dblClick(UserControl& c) { c.UserControl_DblClick(); }
    void keyPress(UserControl& c, int16_t& keyAscii) { c.UserControl_KeyPress(keyAscii); }
    void accessKeyPress(UserControl& c, int16_t& keyAscii) { c.UserControl_AccessKeyPress(keyAscii); }
    void mouseDown(UserControl& c, int16_t b, int16_t s, float x, float y) { c.UserControl_MouseDown(b, s, x, y); }
    void mouseMove(UserControl& c, int16_t b, int16_t s, float x, float y) { c.UserControl_MouseMove(b, s, x, y); }
    void mouseUp(UserControl& c, int16_t b, int16_t s, float x, float y) { c.UserControl_MouseUp(b, s, x, y); }

    // Moves the keyboard focus: LostFocus at the old window, GotFocus at the new.
    void setFocus(UserControl* c);

    // ---- Memory ---------------------------------------------------------------
    // The surfaces of every window the runtime holds at once share one bound
    // of pixels (MaxSurfacePixels: 64 Mi pixels, 256 MiB of 32-bit pixels).
    // A window made or resized past it fails with error 5 naming the window,
    // before its pixels are asked for; the windows before it stay as they are.
    static constexpr uint64_t MaxSurfacePixels = uint64_t{1} << 26;
    uint64_t surfacePixels() const { return pixels_; }  // held now
    uint64_t surfacePixelLimit() const { return pixelLimit_; }
    void setSurfacePixelLimit(uint64_t limit) { pixelLimit_ = limit; }
    // Pixels held beside the windows' surfaces (a screen's frame at its
    // scale), in the same bound: from `held` to `wanted` pixels. Past the
    // bound it fails with error 7 naming `what`, and nothing changes.
    void holdPixels(std::string_view what, uint64_t held, uint64_t wanted);
    // The pixels of a window of that outer size in twips.
    static uint64_t pixelsAt(int widthTwips, int heightTwips);
    // The pixels an instance of a class made at that size asks for, with its
    // design-time children (a size of zero or less counts its children only).
    static uint64_t pixelsOf(const ClassInfo& cls, int widthTwips, int heightTwips);

private:
    friend class UserControl;
    friend class Desktop;  // a window removed gives its pixels back

    // Refuses a surface of `wanted` pixels in place of one of `held`.
    void reservePixels(const UserControl& c, uint64_t wanted, uint64_t held) const;
    void released(const UserControl& c);

    void invalidated(UserControl& c);
    std::unique_ptr<UserControl> make(const ClassInfo& cls, std::string name, int widthTwips, int heightTwips,
                                      UserControl* owner);
    void makeChildren(UserControl& c);

    AmbientProperties ambient_;
    Desktop desktop_{*this};
    std::vector<HWND> invalid_;
    Subscribers<Observer*> observers_;
    int quiet_ = 0;
    uint64_t pixels_ = 0;
    uint64_t pixelLimit_ = MaxSurfacePixels;
};

}  // namespace host
