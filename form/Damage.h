// Damage: the rectangles of a form's area whose pixels changed since they
// were last taken, so that a screen composes and shows again just those.
//
// It hears the runtime: every window drawn on (a repaint, Paint, Line,
// Print) is noted and, when the rectangles are taken, found where it lies on
// the form (its top-level window's place, then its place in that window). A
// window that changed size or place among its siblings damages its whole
// top-level window, where its old place lies too. The top-level windows are
// placed on the runtime's desktop (a running form), where one that changed
// damages the whole form; or by an owner that tells where each lies and adds
// where a moved one was itself (the designer). Whoever changes the form
// otherwise (a control moved, the form's colour) adds the rectangles too.
#pragma once

#include <functional>
#include <vector>

#include "host/runtime/Desktop.h"
#include "host/value/Signal.h"

namespace host {
class Runtime;
class UserControl;
}  // namespace host

namespace form {

// Adds a rectangle to a list of them, leaving out an empty one or one that
// a listed rectangle holds, and replacing listed ones that it holds; past
// 32 rectangles the list becomes the one rectangle around them all.
void addRect(std::vector<host::Rect>& list, const host::Rect& r);

class Damage {
public:
    // Where a top-level window lies on the form, pixels; false: nowhere.
    using Locate = std::function<bool(const host::UserControl& topLevel, int& x, int& y)>;

    // Top-level windows at their places on the runtime's desktop.
    explicit Damage(host::Runtime& runtime);
    // Top-level windows placed by their owner, which `locate` asks.
    Damage(host::Runtime& runtime, Locate locate);
    Damage(const Damage&) = delete;
    Damage& operator=(const Damage&) = delete;

    // The form's area, in pixels; everything is damaged when it changes.
    void setArea(int width, int height);
    const host::Rect& area() const { return area_; }

    void add(const host::Rect& pixels);
    void addAll() { all_ = true; }
    bool empty() const { return !all_ && windows_.empty() && rects_.empty(); }

    // The damaged rectangles within the area, as addRect lists them (the
    // whole area after addAll); none when nothing changed. The damage is
    // taken: the next call has only what changes after it.
    void take(std::vector<host::Rect>& out);

private:
    void drawn(const host::UserControl& w, bool moved);
    void note(const host::UserControl& w);

    host::Runtime& runtime_;
    Locate locate_;  // empty: the desktop's places
    host::Rect area_;
    std::vector<host::HWND> windows_;  // drawn on since the last take
    std::vector<host::Rect> rects_;
    bool all_ = true;
    host::Connection drawing_;  // last: it goes first
};

}  // namespace form
