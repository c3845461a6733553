// The accessibility of a plugin UI: its screen's tree served on the
// desktop's accessibility bus (a11y/Session.h) as an application of its
// own, beside whatever the host serves of its own window, so that a screen
// reader finds the controls inside a host.
//
//   lv2ui::Accessibility accessibility(screen, log);
//
// The session starts at the first of the screen's idle rounds after this is
// made (the host's first idle call after instantiate: the UI is shown by
// then) and is pumped from each of them; it starts no thread. A round waits
// on the bus only while a screen reader is asking: the questions that follow
// the first are answered in the same round, for a few milliseconds at most. It has a connection of its own to the bus,
// so each instance of the UI is an application of its own, and it leaves the bus when this goes (before the screen: the
// UI's cleanup). What the session has to say (no bus to reach) goes to `log`, a line at a time.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "tovractl/Screen.h"

namespace lv2ui {

class Accessibility {
public:
    Accessibility(tovra::Screen& screen, std::function<void(const std::string&)> log);
    ~Accessibility();
    Accessibility(const Accessibility&) = delete;
    Accessibility& operator=(const Accessibility&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace lv2ui
