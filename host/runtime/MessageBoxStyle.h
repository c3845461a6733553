// What a message box's style asks for: a style (Runtime::messageBox) is the
// sum of a button set (0 to 5), an icon (16, 32, 48, 64) and a default
// button (0, 256, 512). Every container that shows a box, and the
// accessibility tree that tells of one, reads its buttons here.
#pragma once

#include <array>

namespace host {

struct BoxButton {
    const char* text;
    int answer;  // 1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore, 6 Yes, 7 No
};

struct BoxButtons {
    std::array<BoxButton, 3> buttons;
    int count;
    int escape;     // the button Escape chooses, or -1 for none
    int focus = 0;  // the default button: it has the focus when the box opens
};

// The buttons of a style, left to right; a set past the last is OK alone,
// and a default button past the set's last is its last.
BoxButtons boxButtons(int style);

}  // namespace host
