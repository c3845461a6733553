// The message box of a screen, in the form's look: the prompt in the form's
// font on the button face, its buttons (by the style's button set and
// default button) along the bottom; and its behaviour, whatever view shows
// it:
//
//   what comes                          what the box does
//   a press of the left button          shows the button under it pressed
//   a move with that button held        shows it pressed only while over it
//   its release over the same button    chooses it
//   Enter, Space                        chooses the focused button
//   Escape, the window manager's close  chooses the Escape button (OK alone, or Cancel), if any
//   Tab, Right / Shift+Tab, Left        moves the focus to the next / previous button
//
// Its buttons come from its style (host/runtime/MessageBoxStyle.h); the
// answer is the chosen button's value.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "form/View.h"
#include "host/gfx/Bitmap.h"
#include "host/gfx/Font.h"

namespace form {

class MessageBox final : public ViewedBox {
public:
    MessageBox(const host::StdFont& font, std::string_view prompt, int style, std::string title, int scale = 1);

    // As its view shows it: pixels of its frame, each pixel of the box a
    // scale × scale block.
    const std::string& title() const override { return title_; }
    int width() const override { return image_.width() * scale_; }
    int height() const override { return image_.height() * scale_; }
    void present(const host::PixelView& frame) override;
    bool input(const Input& in) override;
    void close() override { choose(escape_); }
    int answer() const override { return answer_; }
    // What the box answers when the program ends under it: what Escape
    // would choose, else the default button.
    int fallback() const;

    // The look, in pixels of the box at 1×.
    void draw(const host::PixelView& target);
    int buttonAt(int x, int y) const;  // -1: none
    int answerOf(int button) const;    // -1 for no button
    int enterButton() const { return focus_; }
    int escapeButton() const { return escape_; }
    int focused() const { return focus_; }
    int shownPressed() const { return look_; }

private:
    struct Button {
        const char* caption;
        int answer;
        host::Rect place;
    };

    void choose(int button);
    void moveFocus(bool backwards);

    const host::StdFont& font_;
    std::string title_;
    std::vector<std::string> lines_;
    std::vector<Button> buttons_;
    int scale_ = 1;
    int escape_ = -1;
    int focus_ = 0;
    int down_ = -1;  // the button the left button went down on
    int look_ = -1;  // the button shown pressed
    int answer_ = 0;
    int pad_ = 12;
    int lineHeight_ = 0;
    host::Bitmap image_;
};

}  // namespace form
