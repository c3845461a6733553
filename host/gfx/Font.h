// StdFont: the font object of the platform, shared by reference. A surface,
// an intrinsic label and the container may hold the same object; a change to
// it shows wherever it is used.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace host {

class StdFont {
public:
    StdFont() = default;
    StdFont(std::string name, float size, bool bold = false);

    const std::string& Name() const { return name_; }
    float Size() const { return size_; }
    int16_t Bold() const { return bold_; }
    int16_t Italic() const { return italic_; }
    int16_t Underline() const { return underline_; }
    int16_t Strikethrough() const { return strikethrough_; }
    int16_t Weight() const { return weight_; }
    int16_t Charset() const { return charset_; }

    void setName(std::string v);
    void setSize(float v);
    void setBold(int16_t v);  // also sets Weight to 700 or 400
    void setItalic(int16_t v);
    void setUnderline(int16_t v);
    void setStrikethrough(int16_t v);
    void setWeight(int16_t v);  // also sets Bold: True from 550 up
    void setCharset(int16_t v);

    // Bumped by every change, so that resolved faces can be cached.
    uint32_t version() const { return version_; }

    // A new object with the same attributes.
    std::shared_ptr<StdFont> clone() const { return std::make_shared<StdFont>(*this); }

    friend bool sameContents(const StdFont& a, const StdFont& b);

private:
    std::string name_ = "MS Sans Serif";
    float size_ = 8.25f;
    int16_t bold_ = 0;
    int16_t italic_ = 0;
    int16_t underline_ = 0;
    int16_t strikethrough_ = 0;
    int16_t weight_ = 400;
    int16_t charset_ = 0;
    uint32_t version_ = 0;
};

using FontRef = std::shared_ptr<StdFont>;

inline FontRef makeFont(std::string name, float size, bool bold = false, int16_t charset = 0)
{
    auto f = std::make_shared<StdFont>(std::move(name), size, bold);
    f->setCharset(charset);
    return f;
}

}  // namespace host
