// What a running form shows that does not fit: every caption and read-out
// measured with the font it is drawn in, against the room its control
// gives it. A text that does not fit must end in an ellipsis (shortened on
// purpose); one cut anywhere else is a fault.
#pragma once

#include <string>
#include <vector>

#include "form/Captions.h"
#include "host/gfx/Text.h"
#include "host/runtime/Dispatch.h"
#include "host/runtime/Label.h"
#include "host/runtime/UserControl.h"

namespace testing_support {

// The texts of `w` and the windows placed in it that are wider than their
// room with no ellipsis, as "PATH: "TEXT" N > ROOM pixels".
inline void cutTexts(const host::UserControl& w, std::vector<std::string>& out)
{
    const auto check = [&](const std::string& text, const host::StdFont& font, int room) {
        size_t start = 0;
        for (;;) {
            const size_t end = std::min(text.find_first_of("\r\n", start), text.size());
            const std::string line = text.substr(start, end - start);
            const int width = host::textWidth(font, line);
            if (width > room && line.find(form::Ellipsis) == std::string::npos)
                out.push_back(w.path() + ": \"" + line + "\" " + std::to_string(width) + " > " + std::to_string(room) +
                              " pixels");
            if (end == text.size()) break;
            start = end + 1;
        }
    };
    const std::string_view cls = w.classInfo().name;
    if (cls == "Button1" || cls == "Group1") {
        const std::string caption = host::invoke(const_cast<host::UserControl&>(w),
                                                 host::idOfName(w.classInfo(), "Caption"), host::InvokeKind::Get)
                                        .toString();
        host::StdFont font = *w.Font();
        // A button prints its caption bold inside its border, a frame from 6 pixels in.
        if (cls == "Button1") font.setBold(true);
        check(caption, font, w.image().width() - (cls == "Button1" ? 4 : 8));
    }
    for (const auto& label : w.labels()) {
        const host::Rect box =
            w.toPixels(label->Left(), label->Top(), label->Width(), label->Height()).intersected(w.clientRect());
        check(label->Caption(), *label->Font(), box.width());
    }
    for (const host::UserControl* child : w.windows()) cutTexts(*child, out);
}

inline std::vector<std::string> cutTexts(const host::UserControl& w)
{
    std::vector<std::string> out;
    cutTexts(w, out);
    return out;
}

}  // namespace testing_support
