// Text engine: fontconfig picks the face, FreeType renders its glyphs, and
// every resolved face keeps the glyphs it has rendered, so measuring or
// drawing text seen before makes no FreeType call at all.
//
// There is one engine in a process, and screens on several threads use it:
// each of the functions below holds the engine's lock while it runs, so
// faces and glyphs are looked up, made and dropped by one thread at a time.
#include "host/gfx/Text.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include "host/value/Error.h"
#include "host/value/Utf8.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace host {
namespace {

std::atomic<uint64_t> rasterised{0};

struct Glyph {
    bool measured = false;  // the advance is known
    bool loaded = false;    // rendered: the coverage is known too
    int advance = 0;        // whole pixels
    int left = 0, top = 0;  // coverage origin from the pen on the baseline (top counts upwards)
    int width = 0, rows = 0;
    int stride = 0;                 // width rounded up to whole groups of four, zero beyond it
    std::vector<uint8_t> coverage;  // rows * stride, 0..255
};

struct Face {
    Face() = default;
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;
    ~Face()
    {
        if (ft) FT_Done_Face(ft);
    }

    FT_Face ft = nullptr;
    std::string file;
    int ppem = 1;
    bool bitmap = false;   // strikes only: ppem is the strike's
    bool oblique = false;  // synthetic italic
    FT_Pos embolden = 0;   // synthetic bold, 26.6 pixels; 0 when the face is bold itself
    bool widen = true;     // synthetic bold widens the advances too
    TextMetrics metrics;
    int strikePosition = 0, strikeThickness = 1;  // top row of the strikethrough, rows above the baseline
    std::array<Glyph, 128> ascii;                 // flat, as nearly all captions are ASCII
    std::unordered_map<char32_t, Glyph> other;    // node-based: references stay valid
};

// The engine's lock: one atomic exchange to take it and a store to give it
// back when no other thread waits (the usual case: a call takes tens of
// nanoseconds), a wait in the kernel when one does (a face being resolved
// or a glyph rendered takes much longer).
class EngineLock {
public:
    void lock()
    {
        while (held_.exchange(true, std::memory_order_acquire)) held_.wait(true, std::memory_order_relaxed);
    }
    void unlock()
    {
        held_.store(false, std::memory_order_release);
        held_.notify_one();
    }

private:
    std::atomic<bool> held_{false};
};

// One slot of the fast path from a StdFont to its face. The pointer and
// version reject quickly; the attributes keep it right when another font
// object later lives at the same address.
struct Recent {
    const StdFont* font = nullptr;
    uint32_t version = 0;
    std::string name;
    float size = 0;
    bool bold = false, italic = false;
    Face* face = nullptr;
};

// What the caches keep, whatever the text asks for: a face takes some 300 KB,
// and one glyph at a 2048-pixel em some megabytes. Past either bound that
// cache starts again (what is drawn next is resolved or rendered again).
constexpr size_t MaxFaces = 256;
constexpr size_t MaxGlyphBytes = size_t{64} << 20;

// fonts-wine installs Tahoma and MS Sans Serif without registering them
// with fontconfig.
constexpr const char* WineFonts = "/usr/share/wine/fonts";

// Where fontconfig keeps its directory caches: the user's, then the system's.
constexpr const char* CacheConfig = "<?xml version=\"1.0\"?><fontconfig>"
                                    "<cachedir prefix=\"xdg\">fontconfig</cachedir>"
                                    "<cachedir>/var/cache/fontconfig</cachedir></fontconfig>";

// Faces are looked for in two configurations. The first holds the fonts of
// fonts-wine alone, read from fontconfig's cache of their directory: nearly
// every name the controls ask for is there, and it is ready in a fraction of
// a millisecond. The system's configuration, whose start-up parses some
// sixty files and maps the caches of every font directory, is loaded only
// for a name the first one lacks (with the fonts-wine fonts added to it).
struct Engine {
    EngineLock lock;  // held by every call into the engine
    FT_Library lib = nullptr;
    FcConfig* wine = nullptr;                                      // null when fonts-wine is not installed
    bool system = false;                                           // the system configuration is loaded
    std::unordered_map<std::string, std::unique_ptr<Face>> faces;  // lower-case name, ppem, style
    std::unordered_map<std::string, FcFontSet*> named;             // lower-case name: its fonts-wine faces
    std::array<Recent, 64> recent;
    size_t glyphBytes = 0;  // of the glyphs the faces keep

    Engine()
    {
        if (FT_Init_FreeType(&lib)) throw Error(err::InvalidProcedureCall, "no font: FreeType did not start");
        std::error_code ec;
        if (!std::filesystem::is_directory(WineFonts, ec)) return;
        wine = FcConfigCreate();
        if (wine && (!FcConfigParseAndLoadFromMemory(wine, reinterpret_cast<const FcChar8*>(CacheConfig), FcFalse) ||
                     !FcConfigAppFontAddDir(wine, reinterpret_cast<const FcChar8*>(WineFonts)))) {
            FcConfigDestroy(wine);
            wine = nullptr;
        }
    }
    ~Engine()
    {
        forgetNames();
        faces.clear();  // the faces belong to the library
        FT_Done_FreeType(lib);
        if (wine) FcConfigDestroy(wine);
        if (system) FcFini();  // else leak checkers report the configuration and the fonts added to it
    }

    void forgetNames()
    {
        for (auto& [name, set] : named) FcFontSetDestroy(set);
        named.clear();
    }

    // The system's configuration (null: fontconfig's current one), loaded at first use.
    FcConfig* systemConfig()
    {
        if (system) return nullptr;
        if (!FcInit()) throw Error(err::InvalidProcedureCall, "no font: fontconfig did not start");
        system = true;
        // The .fon files of the directory hold the Windows bitmap fonts of the
        // same names; they are not sfnt strikes, so openFace passes over them.
        FcConfigAppFontAddDir(nullptr, reinterpret_cast<const FcChar8*>(WineFonts));
        return nullptr;
    }
};

// Created at first use, so that a failure is an Error of that call.
Engine& engine()
{
    static Engine e;
    return e;
}

// Points at 96 dpi, rounded to a whole-pixel em.
int pixelsPerEm(float size)
{
    const double px = std::round(static_cast<double>(size) * 96.0 / 72.0);
    return px >= 1 ? (px <= 2048 ? static_cast<int>(px) : 2048) : 1;  // NaN ends up as 1 too
}

// Font units to whole pixels.
int scale(long units, const Face& f)
{
    return static_cast<int>(std::lround(static_cast<double>(units) * f.ppem / f.ft->units_per_EM));
}

// Line metrics as a desktop text API gives them: the Windows ascent and
// descent of the OS/2 table where there is one, each rounded on its own.
void setMetrics(Face& f)
{
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f.ft, FT_SFNT_OS2));
    const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(f.ft, FT_SFNT_POST));
    const bool win = os2 && os2->version != 0xFFFF && (os2->usWinAscent || os2->usWinDescent);
    TextMetrics& m = f.metrics;
    m.ascent = scale(win ? os2->usWinAscent : f.ft->ascender, f);
    m.descent = scale(win ? os2->usWinDescent : -f.ft->descender, f);
    m.height = m.ascent + m.descent;
    // The post table gives the top of the underline below the baseline; keep
    // it inside the cell where the descent leaves room.
    const long upos = post ? post->underlinePosition : f.ft->underline_position;
    const long uthick = post ? post->underlineThickness : f.ft->underline_thickness;
    m.underlineThickness = std::clamp(scale(uthick, f), 1, std::max(1, f.ppem / 10));  // some post tables are junk
    m.underlinePosition = std::clamp(scale(-upos, f), 0, std::max(0, m.descent - m.underlineThickness));
    const bool strike = os2 && os2->version != 0xFFFF && os2->yStrikeoutSize > 0;
    f.strikeThickness = strike ? std::max(1, scale(os2->yStrikeoutSize, f)) : m.underlineThickness;
    f.strikePosition = strike ? scale(os2->yStrikeoutPosition, f) : m.ascent / 4 + f.strikeThickness;
}

// A bitmap face's strikes are cell heights, and a dialog font's cell is about
// 1.2 em: the strike nearest that, if it is within 2 pixels (the smaller on a
// tie), else -1.
int strikeFor(FT_Face ft, int ppem)
{
    const int want = static_cast<int>(std::lround(ppem * 1.2));
    int best = -1, bestDistance = 3;
    for (int i = 0; i < ft->num_fixed_sizes; ++i) {
        const int h = ft->available_sizes[i].height, d = std::abs(h - want);
        if (d < bestDistance || (d == bestDistance && best >= 0 && h < ft->available_sizes[best].height))
            best = i, bestDistance = d;
    }
    return best;
}

// Opens the face of `p` at `ppem` into `f`: a scalable face at any size, a
// TrueType bitmap face only if asked to and one of its strikes suits the size.
bool openFace(Engine& e, FcPattern* p, int ppem, bool allowBitmap, Face& f)
{
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch) return false;
    FcPatternGetInteger(p, FC_INDEX, 0, &index);
    if (FT_New_Face(e.lib, reinterpret_cast<const char*>(file), index, &f.ft)) {
        f.ft = nullptr;
        return false;
    }
    f.bitmap = !FT_IS_SCALABLE(f.ft);
    const int strike = f.bitmap && allowBitmap && FT_IS_SFNT(f.ft) ? strikeFor(f.ft, ppem) : -1;
    const bool sized = f.bitmap ? strike >= 0 && !FT_Select_Size(f.ft, strike) : !FT_Set_Pixel_Sizes(f.ft, 0, ppem);
    if (!sized || !f.ft->units_per_EM) {  // units per em: the metrics are scaled from font units
        FT_Done_Face(f.ft);
        f.ft = nullptr;
        return false;
    }
    f.file = reinterpret_cast<const char*>(file);
    f.ppem = f.bitmap ? f.ft->size->metrics.y_ppem : ppem;
    return true;
}

// Whether the stem of 'l' is as thin as a regular weight's: under 0.1 em, where
// bold faces have 0.14 and more (narrow ones 0.11).
bool thinStems(FT_Face ft)
{
    if (!FT_IS_SCALABLE(ft) || FT_Load_Char(ft, 'l', FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP)) return false;
    return ft->glyph->metrics.width * 10 < ft->units_per_EM;
}

// Whether `name` is one of the family names of `p`.
bool sameName(FcPattern* p, const std::string& name)
{
    FcChar8* family = nullptr;
    for (int i = 0; FcPatternGetString(p, FC_FAMILY, i, &family) == FcResultMatch; ++i)
        if (FcStrCmpIgnoreCase(family, reinterpret_cast<const FcChar8*>(name.c_str())) == 0) return true;
    return false;
}

// What a face is looked for by, as fontconfig completes it for the configuration.
FcPattern* request(FcConfig* config, const std::string& name, bool bold, bool italic)
{
    FcPattern* pat = FcPatternCreate();
    if (!name.empty()) FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(config, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    return pat;
}

// The faces of a configuration in fontconfig's order of preference for a request.
FcFontSet* sortedFaces(FcConfig* config, const std::string& name, bool bold, bool italic)
{
    FcPattern* pat = request(config, name, bold, italic);
    FcResult result;
    FcFontSet* set = FcFontSort(config, pat, FcFalse, nullptr, &result);
    FcPatternDestroy(pat);
    return set;
}

// Whether openFace may take a face of fonts-wine: one of the bitmap formats
// that are no sfnt (Windows .fon, PCF, BDF) has no strikes it can select.
bool mayOpen(FcPattern* p)
{
    FcBool scalable = FcTrue;
    FcChar8* format = nullptr;
    if (FcPatternGetBool(p, FC_SCALABLE, 0, &scalable) != FcResultMatch || scalable ||
        FcPatternGetString(p, FC_FONTFORMAT, 0, &format) != FcResultMatch)
        return true;
    const std::string_view f = reinterpret_cast<const char*>(format);
    return f != "Windows FNT" && f != "PCF" && f != "BDF";
}

// The faces of the fonts-wine configuration that bear the name asked for and
// that openFace may take, in fontconfig's order of preference, or null when
// there are none: sorting these few costs a fraction of sorting every face of
// the directory, and only these can be chosen from it. The faces of a name
// are found once (`key`: the name in lower case); one face needs no sort.
FcFontSet* namedFaces(Engine& e, const std::string& key, const std::string& name, bool bold, bool italic)
{
    FcConfig* config = e.wine;
    auto [at, added] = e.named.try_emplace(key, nullptr);
    if (added) {
        at->second = FcFontSetCreate();
        if (const FcFontSet* all = FcConfigGetFonts(config, FcSetApplication))
            for (int i = 0; i < all->nfont; ++i)
                if (sameName(all->fonts[i], name) && mayOpen(all->fonts[i])) {
                    FcPatternReference(all->fonts[i]);
                    FcFontSetAdd(at->second, all->fonts[i]);
                }
    }
    FcFontSet* named = at->second;
    if (named->nfont == 0) return nullptr;
    if (named->nfont == 1) {
        FcFontSet* one = FcFontSetCreate();
        FcPatternReference(named->fonts[0]);
        FcFontSetAdd(one, named->fonts[0]);
        return one;
    }
    FcPattern* pat = request(config, name, bold, italic);
    FcResult result;
    FcFontSet* set = FcFontSetSort(config, &named, 1, pat, FcFalse, nullptr, &result);
    FcPatternDestroy(pat);
    return set;
}

Face& resolve(Engine& e, const std::string& name, int ppem, bool bold, bool italic)
{
    std::string lower;
    for (char ch : name) lower += ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
    const std::string key = lower + '\0' + std::to_string(ppem) + (bold ? 'b' : 'r') + (italic ? 'i' : 'u');
    if (auto it = e.faces.find(key); it != e.faces.end()) return *it->second;
    if (e.faces.size() >= MaxFaces) {  // no face is in use between calls
        e.recent.fill({});
        e.faces.clear();
        e.forgetNames();
        e.glyphBytes = 0;
    }

    // The best face of the family asked for, which may be a bitmap one (MS Sans
    // Serif of fonts-wine has strikes only), among the fonts-wine fonts, then
    // among the system's; failing that the best scalable one of the system.
    auto face = std::make_unique<Face>();
    FcPattern* chosen = nullptr;
    FcFontSet* set = nullptr;
    for (int round = e.wine ? 0 : 1; round < 2 && !chosen; ++round) {
        FcConfig* config = round == 0 ? e.wine : e.systemConfig();
        if (set) FcFontSetDestroy(set);
        set = round == 0 ? namedFaces(e, lower, name, bold, italic) : sortedFaces(config, name, bold, italic);
        for (int pass = 0; pass < (round == 0 ? 1 : 2) && !chosen; ++pass)
            for (int i = 0; set && i < set->nfont && !chosen; ++i)
                if ((pass == 1 || sameName(set->fonts[i], name)) && openFace(e, set->fonts[i], ppem, pass == 0, *face))
                    chosen = set->fonts[i];
    }
    int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    if (chosen) {
        FcPatternGetInteger(chosen, FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(chosen, FC_SLANT, 0, &slant);
    }
    if (set) FcFontSetDestroy(set);
    if (!face->ft) throw Error(err::InvalidProcedureCall, "no font for \"" + name + "\"");

    // No bold style: widen the strokes and advances by whole pixels (1 px at
    // dialog sizes). A bold face with regular stems (fonts-wine's Tahoma Bold
    // has bold spacing but the regular outlines) gets the strokes only.
    if (bold && (weight < FC_WEIGHT_DEMIBOLD || thinStems(face->ft))) {
        face->embolden = 64 * std::max(1, (face->ppem + 12) / 24);
        face->widen = weight < FC_WEIGHT_DEMIBOLD;
    }
    // No italic style: slant the upright one by about 12 degrees (bitmaps when
    // they are rendered).
    face->oblique = italic && slant == FC_SLANT_ROMAN;
    if (face->oblique && !face->bitmap) {
        FT_Matrix shear{0x10000, 0x3800, 0, 0x10000};
        FT_Set_Transform(face->ft, &shear, nullptr);
    }
    setMetrics(*face);
    return *(e.faces[key] = std::move(face));
}

Face& faceFor(const StdFont& font)
{
    Engine& e = engine();
    const auto addr = reinterpret_cast<uintptr_t>(&font);
    Recent& r = e.recent[((addr >> 4) ^ (addr >> 10)) % e.recent.size()];
    const bool bold = font.Bold() != 0, italic = font.Italic() != 0;
    if (r.face && r.font == &font && r.version == font.version() && r.size == font.Size() && r.bold == bold &&
        r.italic == italic && r.name == font.Name())
        return *r.face;
    Face& f = resolve(e, font.Name(), pixelsPerEm(font.Size()), bold, italic);
    r = {&font, font.version(), font.Name(), font.Size(), bold, italic, &f};
    return f;
}

// Synthetic bold and italic of a bitmap glyph: every row smeared `bold`
// pixels to the right, and shifted right by a fifth of its height above the
// baseline.
void restyle(Glyph& g, int bold, bool oblique)
{
    auto shift = [&](int row) {
        const int h = g.top - 1 - row;
        return oblique ? (h >= 0 ? h / 5 : -((4 - h) / 5)) : 0;
    };
    const int lo = shift(g.rows - 1), w = g.width + bold + shift(0) - lo;
    std::vector<uint8_t> out(static_cast<size_t>(w) * g.rows, 0);
    for (int y = 0; y < g.rows; ++y)
        for (int x = 0; x < g.width; ++x)
            if (const uint8_t v = g.coverage[static_cast<size_t>(y) * g.width + x])
                for (int k = 0; k <= bold; ++k) {
                    uint8_t& d = out[static_cast<size_t>(y) * w + x + shift(y) - lo + k];
                    d = std::max(d, v);
                }
    g.coverage = std::move(out);
    g.width = w;
    g.left += lo;
}

// Pads the rows to the stride with zero coverage, so that the blending can
// take four pixels at a time to the end of a row.
void pad(Glyph& g)
{
    g.stride = (g.width + 3) & ~3;
    if (g.stride == g.width) return;
    std::vector<uint8_t> out(static_cast<size_t>(g.stride) * g.rows, 0);
    for (int y = 0; y < g.rows; ++y)
        std::copy_n(g.coverage.data() + static_cast<size_t>(y) * g.width, g.width,
                    out.data() + static_cast<size_t>(y) * g.stride);
    g.coverage = std::move(out);
}

// Measures one character and, with `render`, renders it; a character the
// face lacks shows glyph 0.
void load(Face& f, char32_t cp, Glyph& g, bool render)
{
    g.measured = true;
    g.loaded = render;
    // A scalable face is drawn from its hinted outlines, not its embedded
    // bitmaps, so that every size is anti-aliased alike.
    const FT_Int32 flags = f.bitmap ? FT_LOAD_DEFAULT : FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP;
    const FT_UInt index = FT_Get_Char_Index(f.ft, cp);
    if (FT_Load_Glyph(f.ft, index, flags) && (index == 0 || FT_Load_Glyph(f.ft, 0, flags))) return;
    FT_GlyphSlot slot = f.ft->glyph;
    g.advance = static_cast<int>((slot->advance.x + (f.widen ? f.embolden : 0) + 32) >> 6);
    if (!render) return;
    if (f.embolden && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        // Grows both sides; shift right so the left edge stays where it was.
        FT_Outline_EmboldenXY(&slot->outline, f.embolden, 0);
        FT_Outline_Translate(&slot->outline, f.embolden / 2, 0);
    }
    rasterised.fetch_add(1, std::memory_order_relaxed);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL)) return;  // a bitmap slot stays as it is
    const FT_Bitmap& bm = slot->bitmap;
    const bool mono = bm.pixel_mode == FT_PIXEL_MODE_MONO;
    if ((!mono && bm.pixel_mode != FT_PIXEL_MODE_GRAY) || bm.pitch < 0) return;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.width = static_cast<int>(bm.width);
    g.rows = static_cast<int>(bm.rows);
    g.coverage.resize(static_cast<size_t>(g.width) * g.rows);
    for (int y = 0; y < g.rows; ++y) {
        const uint8_t* s = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
        uint8_t* d = g.coverage.data() + static_cast<size_t>(y) * g.width;
        for (int x = 0; x < g.width; ++x) d[x] = mono ? ((s[x >> 3] >> (7 - (x & 7))) & 1) * 255 : s[x];
    }
    if (f.bitmap && (f.embolden || f.oblique) && g.rows) restyle(g, static_cast<int>(f.embolden >> 6), f.oblique);
    pad(g);
}

// Once the glyphs kept pass MaxGlyphBytes, frees all but `keep`, the one
// about to be rendered (no other is in use while a glyph is looked up).
void makeRoom(Engine& e, const Glyph& keep)
{
    if (e.glyphBytes <= MaxGlyphBytes) return;
    for (auto& [key, face] : e.faces) {
        for (Glyph& g : face->ascii)
            if (&g != &keep) g = Glyph{};
        std::erase_if(face->other, [&](const auto& entry) { return &entry.second != &keep; });
    }
    e.glyphBytes = 0;
}

// Glyphs of an em up to this size are rendered when first measured: text
// measured is nearly always drawn, and loading a glyph (its hinting) costs
// more than rendering it. Larger ones are rendered only once drawn.
constexpr int RenderWithMeasureEm = 64;

// The glyph of a character, measured, and rendered too with `render`.
inline const Glyph& glyph(Face& f, char32_t cp, bool render = true)
{
    Glyph& g = cp < 128 ? f.ascii[cp] : f.other[cp];
    if (g.loaded || (g.measured && !render)) return g;
    Engine& e = engine();
    makeRoom(e, g);
    const size_t before = g.measured ? sizeof(Glyph) : 0;
    load(f, cp, g, render || f.ppem <= RenderWithMeasureEm);
    e.glyphBytes += sizeof(Glyph) + g.coverage.capacity() - before;
    return g;
}

// Bitmap::blendPixel to the bit for an opaque destination, inline, two
// channels at a time and without a branch (coverage 0 gives dst, 255 the
// colour), so the glyph loops run straight through. A translucent destination
// is left to blendPixel itself.
inline uint32_t blend(uint32_t dst, uint32_t argb, unsigned coverage)
{
    if (dst >> 24 != 255) return Bitmap::blendPixel(dst, argb, coverage);
    const unsigned alpha = argb >> 24, a = alpha == 255 ? coverage : (alpha * coverage + 127) / 255;
    const uint32_t s = argb | 0xFF000000u, ia = 255 - a;
    uint32_t rb = (s & 0xFF00FFu) * a + (dst & 0xFF00FFu) * ia + 0x800080u;
    uint32_t ag = ((s >> 8) & 0xFF00FFu) * a + ((dst >> 8) & 0xFF00FFu) * ia + 0x800080u;
    // x / 255 rounded is (x + 128 + ((x + 128) >> 8)) >> 8 for x below 65536.
    rb = ((rb + ((rb >> 8) & 0xFF00FFu)) >> 8) & 0xFF00FFu;
    ag = (ag + ((ag >> 8) & 0xFF00FFu)) & 0xFF00FF00u;
    return ag | rb;
}

#ifdef __SSE2__
// blend() for four opaque pixels and an opaque colour: each channel as a
// 16-bit lane, the same arithmetic and so the same result.
inline void blend4(uint32_t* d, const uint8_t* coverage, __m128i colour)
{
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255), half = _mm_set1_epi16(128);
    uint32_t c4;
    std::memcpy(&c4, coverage, 4);
    __m128i a = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(c4)), zero);
    a = _mm_unpacklo_epi16(a, a);  // each coverage to the four channels of its pixel
    const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    auto mix = [&](__m128i dd, __m128i aa) {
        const __m128i t = _mm_add_epi16(
            _mm_add_epi16(_mm_mullo_epi16(colour, aa), _mm_mullo_epi16(dd, _mm_sub_epi16(full, aa))), half);
        return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
    };
    const __m128i lo = mix(_mm_unpacklo_epi8(dst, zero), _mm_unpacklo_epi32(a, a));
    const __m128i hi = mix(_mm_unpackhi_epi8(dst, zero), _mm_unpackhi_epi32(a, a));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(lo, hi));
}
#endif

void blit(Bitmap& target, const Rect& c, const Glyph& g, long long gx, long long gy, uint32_t argb)
{
    const int x0 = static_cast<int>(std::max<long long>(gx, c.left));
    const int x1 = static_cast<int>(std::min<long long>(gx + g.width, c.right));
    const int y0 = static_cast<int>(std::max<long long>(gy, c.top));
    const int y1 = static_cast<int>(std::min<long long>(gy + g.rows, c.bottom));
#ifdef __SSE2__
    // Runs on into the padding while inside the clip: zero coverage leaves a pixel as it is.
    const int x4 = static_cast<int>(std::min<long long>(gx + g.stride, c.right));
    const bool opaque = argb >> 24 == 255;
    const __m128i colour = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(argb)), _mm_setzero_si128());
#endif
    for (int y = y0; y < y1; ++y) {
        const uint8_t* s = g.coverage.data() + static_cast<size_t>(y - gy) * g.stride + (x0 - gx);
        uint32_t* d = target.row(y);
        int x = x0;
#ifdef __SSE2__
        if (opaque)
            for (; x + 4 <= x4; x += 4, s += 4) {
                if ((d[x] & d[x + 1] & d[x + 2] & d[x + 3]) >> 24 == 255) {
                    blend4(d + x, s, colour);
                } else {
                    for (int i = 0; i < 4; ++i) d[x + i] = blend(d[x + i], argb, s[i]);
                }
            }
#endif
        for (; x < x1; ++x, ++s) d[x] = blend(d[x], argb, *s);
    }
}

// Solid rows [top, top + rows) from x0 up to x1, clipped.
void band(Bitmap& target, const Rect& c, long long x0, long long x1, long long top, int rows, uint32_t argb)
{
    const long long l = std::max<long long>(x0, c.left), r = std::min<long long>(x1, c.right);
    if (l >= r) return;
    for (long long y = std::max<long long>(top, c.top); y < std::min<long long>(top + rows, c.bottom); ++y)
        std::fill_n(target.row(static_cast<int>(y)) + l, r - l, argb);
}

}  // namespace

TextMetrics textMetrics(const StdFont& font)
{
    const std::lock_guard hold(engine().lock);
    return faceFor(font).metrics;
}

int textWidth(const StdFont& font, std::string_view utf8)
{
    const std::lock_guard hold(engine().lock);
    Face& f = faceFor(font);
    long long width = 0;
    decodeUtf8(utf8, [&](char32_t c) {
        width += glyph(f, c, false).advance;
        return true;
    });
    return static_cast<int>(std::min<long long>(width, INT_MAX));
}

void drawText(Bitmap& target, const Rect& clip, const StdFont& font, int x, int y, std::string_view utf8, uint32_t argb)
{
    const std::lock_guard hold(engine().lock);
    Face& f = faceFor(font);
    const Rect c = clip.intersected(target.bounds());
    const long long base = static_cast<long long>(y) + f.metrics.ascent;
    // Ink stays within a couple of ems of the baseline, decorations within
    // the cell: further off, nothing can show.
    const long long reach = 2LL * f.ppem + 4;
    if (c.empty() || utf8.empty() || base - reach >= c.bottom || base + reach <= c.top) return;
    long long pen = x;
    decodeUtf8(utf8, [&](char32_t cp) {
        const int advance = glyph(f, cp, false).advance;
        // Ink stays within `reach` of the pen too: a glyph that ends further
        // left of the clip is measured, not rendered.
        if (pen + advance + reach > c.left) {
            const Glyph& g = glyph(f, cp);
            const long long gx = pen + g.left, gy = base - g.top;
            if (gx < c.right && gx + g.width > c.left && gy < c.bottom && gy + g.rows > c.top)
                blit(target, c, g, gx, gy, argb);
        }
        pen += advance;
        return pen - reach < c.right;  // the rest starts right of the clip
    });
    const TextMetrics& m = f.metrics;
    if (font.Underline()) band(target, c, x, pen, base + m.underlinePosition, m.underlineThickness, argb);
    if (font.Strikethrough()) band(target, c, x, pen, base - f.strikePosition, f.strikeThickness, argb);
}

std::string resolvedFontFile(const StdFont& font)
{
    const std::lock_guard hold(engine().lock);
    return faceFor(font).file;
}

uint64_t glyphsRasterised() { return rasterised.load(std::memory_order_relaxed); }

}  // namespace host
