// Text on a surface: faces found with fontconfig, glyphs rendered by FreeType
// (anti-aliased) and kept in a cache, so a repaint of unchanged text
// rasterises no glyph.
//
// Sizes are points at 96 dpi (8.25 pt is an 11-pixel em). "Tahoma" and
// "MS Sans Serif" resolve to the faces of those names from Debian's fonts-wine
// package where it is installed, otherwise to fontconfig's nearest match. A
// bold request on a face without a bold style is emboldened.
//
// Metrics are whole pixels, as a desktop text API gives them: the advance
// width is the sum of the hinted advances (no kerning), the line height the
// rounded ascent plus the rounded descent.
//
// The functions may be called from several threads at once (screens on
// threads of their own): the engine behind them takes one call at a time.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/gfx/Bitmap.h"
#include "host/gfx/Font.h"

namespace host {

struct TextMetrics {
    int ascent = 0;             // baseline below the top of the text cell
    int descent = 0;            // below the baseline
    int height = 0;             // ascent + descent: the line height
    int underlinePosition = 0;  // rows below the baseline
    int underlineThickness = 1;
};

// Metrics of the face that `font` resolves to.
TextMetrics textMetrics(const StdFont& font);

// Advance width in pixels of one line of UTF-8 text (invalid bytes count as
// U+FFFD; line breaks are not interpreted here).
int textWidth(const StdFont& font, std::string_view utf8);

// Draws one line of UTF-8 text with the top left of its cell at (x, y), in
// `argb`, leaving the background as it is; underline and strikethrough follow
// the font. Clipped to `clip` and the bitmap.
void drawText(Bitmap& target, const Rect& clip, const StdFont& font, int x, int y, std::string_view utf8,
              uint32_t argb);

// The file of the face `font` resolves to (for diagnostics and tests).
std::string resolvedFontFile(const StdFont& font);

// How many glyphs have been rasterised since the program started.
uint64_t glyphsRasterised();

}  // namespace host
