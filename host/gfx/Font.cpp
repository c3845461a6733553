/*
 * Keeps a font's attributes, with Bold and Weight in step, and counts every setter call in
 * version_, even one that stores the same value.
 */
#include "host/gfx/Font.h"

#include <utility>

namespace host {

StdFont::StdFont(std::string name, float size, bool bold) : name_(std::move(name)), size_(size)
{
    setBold(bold ? -1 : 0);
    // setBold above counted as a change; a new font starts at 0.
    version_ = 0;
}

void StdFont::setName(std::string v)
{
    name_ = std::move(v);
    ++version_;
}
void StdFont::setSize(float v)
{
    size_ = v;
    ++version_;
}
// Any nonzero value is stored as -1. An exact weight is lost: 900 becomes 700.
void StdFont::setBold(int16_t v)
{
    bold_ = v ? -1 : 0;
    weight_ = v ? 700 : 400;
    ++version_;
}
void StdFont::setItalic(int16_t v)
{
    italic_ = v ? -1 : 0;
    ++version_;
}
void StdFont::setUnderline(int16_t v)
{
    underline_ = v ? -1 : 0;
    ++version_;
}
void StdFont::setStrikethrough(int16_t v)
{
    strikethrough_ = v ? -1 : 0;
    ++version_;
}
void StdFont::setWeight(int16_t v)
{
    weight_ = v;
    bold_ = v >= 550 ? -1 : 0;
    ++version_;
}
void StdFont::setCharset(int16_t v)
{
    charset_ = v;
    ++version_;
}

// Leaves version_ out, so fonts with different histories can be equal.
bool sameContents(const StdFont& a, const StdFont& b)
{
    return a.name_ == b.name_ && a.size_ == b.size_ && a.bold_ == b.bold_ && a.italic_ == b.italic_ &&
           a.underline_ == b.underline_ && a.strikethrough_ == b.strikethrough_ && a.weight_ == b.weight_ &&
           a.charset_ == b.charset_;
}

}  // namespace host
