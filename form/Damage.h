// Damage: the rectangles of a form's area whose pixels changed since they
// were last taken, so that a screen composes and shows again just those.
//
// It hears the runtime: every window drawn on (a repaint, Paint, Line,
// Print) is noted and, when the rectangles are taken, found where it lies on
// the form (its top-level window's place on the desktop, then its place in
// that window). A window that changed size or place among its siblings
// damages its whole top-level window, where its old place lies too; a
// top-level window that did damages the whole form, unless the owner
// places the top-level windows itself and tells where they were (the
// designer). Whoever changes the form otherwise (a control moved, the
// form's colour) adds the rectangles itself.
#pragma once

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
    enum class TopLevels {
        Fixed,          // a moved top-level window damages everything
        PlacedByOwner,  // the owner adds where a moved one was
    };

    explicit Damage(host::Runtime& runtime, TopLevels topLevels = TopLevels::Fixed);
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
    TopLevels topLevels_;
    host::Rect area_;
    std::vector<host::HWND> windows_;  // drawn on since the last take
    std::vector<host::Rect> rects_;
    bool all_ = true;
    host::Connection drawing_;  // last: it goes first
};

}  // namespace form
