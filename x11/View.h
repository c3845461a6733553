// The one X11 view of a screen (form/View.h), on Xlib with XCB reading its
// events, for both a top-level window of its own (`tovra show`) and a window
// embedded in a host's (the LV2 plugin UI):
//
// - the frame lies in memory shared with the X server where it offers it
//   (MIT-SHM), and a push of a rectangle is a request of a few bytes; else
//   XPutImage copies it. The server's progress comes from the sequence
//   numbers of the events it sends, so a push is waited for only when the
//   frame is about to change under one the server may still be reading;
//   the frame is the form's size at the scale, whatever size a client makes
//   the window (beyond it the server fills in the form's back colour);
// - each round pushes what changed and what the server asked for (Expose);
// - embedded: the view's window fills the host's from its top left, never
//   smaller than the frame (the form's back colour beyond it); a key the
//   screen does not use goes on to the host's window (XSendEvent, press and
//   release); the pointer lost during a drag (a grab taken or given up, the
//   keyboard's focus gone, the window hidden, destroyed or closed) ends the
//   gesture;
// - pacing: no more pictures and moves than a screen shows frames (a move
//   held until its frame is over, replaced by a later one; presses,
//   releases, keys and the pointer leaving at once, after the move before
//   them);
// - the trap: no X error and no lost connection ends the process. Errors of
//   the view's requests come back as events of its own connection (XCB owns
//   its queue); requests that may fail with an answer go through XCB, which
//   hands the error back; Xlib's handlers are the view's only while it runs
//   a call of its own, and any other connection's errors go on to the
//   handler that was there. A window that an error or the server says is
//   gone (destroyed with its parent) gets no more requests.
//
// The view uses a connection of its own, and closes it when it goes.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "form/View.h"

namespace x11 {

// What a round pushes: the rectangles composed afresh and those the server
// asked for, within the frame, none inside another.
std::vector<host::Rect> toPush(const std::vector<host::Rect>& changed, const std::vector<host::Rect>& exposed,
                               const host::Rect& frame);

// The unit of a host's window sizes, from the size its window took
// (width × height pixels) when asked for askedWidth × askedHeight of its
// units: k where one side is exactly k times the side asked and the other
// at least that (a host may add to one side, as a toolbar beside the UI
// does), the larger where both sides tell one; 0 where the size answers
// nothing asked (a toolkit's default size before its layout). At most
// MostHostUnit.
constexpr int MostHostUnit = 8;
int hostUnit(int width, int height, int askedWidth, int askedHeight);

class View : public form::View {
public:
    // A view of `screen` on `display` (which it takes, and closes): a
    // top-level window of its own when `parent` is 0, else a window embedded
    // in `parent`. The screen chooses its scale and is shown. Null, with the
    // reason in `why`, when it cannot be made (a display whose visual does
    // not take our pixels, a parent that names no window); the display is
    // closed then too.
    static std::unique_ptr<View> open(form::ViewedScreen& screen, Display* display, ::Window parent, std::string& why);

    virtual ::Window window() const = 0;
    // The window is gone: closed, destroyed (with its parent), or the
    // connection to the server is lost. No request goes to it any more.
    virtual bool gone() const = 0;
    virtual bool lost() const = 0;  // the connection to the server

    // One round that never waits (the plugin UI's idle call): the events
    // that have come, a held move whose frame is over, a picture when one
    // is due. False once the window is gone.
    virtual bool idle() = 0;
    // Rounds, waiting for events and the screen's descriptors, until the
    // window closes: the window manager's close, Escape (after the focused
    // control has seen it), Ctrl+W, SIGINT or SIGTERM; or it goes.
    virtual void run() = 0;

    // ---- An embedded view and its host ----
    // The host takes sizes for its window (ui:resize): the view asks it for
    // the frame's, now and whenever the frame changes, in the host's units.
    // Those it finds from what the host makes of the first size asked: a
    // window k times as large in both directions is a host counting k
    // pixels a unit (a toolkit's scale, GDK_SCALE or QT_SCALE_FACTOR),
    // where the screen is shown at least at scale k.
    virtual void askHost(std::function<void(int width, int height)> resize) = 0;
    // The host says its window is now width × height of its units: the view
    // fills it (as it does whenever the host's window changes size).
    virtual void hostSized(int width, int height) = 0;
};

}  // namespace x11
