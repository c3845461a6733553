/*
 * Finds which window rectangles must be drawn again between two ImGui frames, and draws a frame's
 * triangles inside one such rectangle. changes() flattens the draw lists into triangles, compares
 * them with the copy kept from its previous call, boxes what differs and passes the boxes through
 * mergeRects. Each call replaces that copy, so a frame handed in becomes the baseline for the
 * next, and rectangles the caller leaves undrawn are not reported again. renderWithin keeps no
 * state and takes one rectangle a call.
 */
#include "design/FrameDamage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace design {

namespace {

// Compares bytes, not values: 0.0 and -0.0 count as different, which costs at most a needless
// redraw.
bool same(const ImDrawVert& a, const ImDrawVert& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A template because Triangle is private to FrameDamage: a free function cannot name the type but
// can deduce it.
template <class T> bool sameTriangle(const T& a, const T& b)
{
    return same(a.v[0], b.v[0]) && same(a.v[1], b.v[1]) && same(a.v[2], b.v[2]) && a.texture == b.texture &&
           std::memcmp(&a.clip, &b.clip, sizeof a.clip) == 0;
}

// The pixels a triangle may touch: its bounds within its clip rectangle,
// a pixel wider for the edges' anti-aliasing.
template <class T> void grow(SDL_Rect& box, bool& any, const T& t)
{
    float x0 = std::min({t.v[0].pos.x, t.v[1].pos.x, t.v[2].pos.x}) - 1;
    float y0 = std::min({t.v[0].pos.y, t.v[1].pos.y, t.v[2].pos.y}) - 1;
    float x1 = std::max({t.v[0].pos.x, t.v[1].pos.x, t.v[2].pos.x}) + 1;
    float y1 = std::max({t.v[0].pos.y, t.v[1].pos.y, t.v[2].pos.y}) + 1;
    x0 = std::max(x0, t.clip.x), y0 = std::max(y0, t.clip.y);
    x1 = std::min(x1, t.clip.z), y1 = std::min(y1, t.clip.w);
    // Wholly clipped away, the triangle shows nothing, so box and any stay as they were.
    if (x1 <= x0 || y1 <= y0) return;
    // Rounds outwards to whole pixels: corners from x 10.5 to 20.2 widen to 9.5 and 21.2, giving x
    // 9 and width 13.
    const SDL_Rect r{int(std::floor(x0)), int(std::floor(y0)), int(std::ceil(x1)) - int(std::floor(x0)),
                     int(std::ceil(y1)) - int(std::floor(y0))};
    if (!any) {
        box = r;
        any = true;
        return;
    }
    SDL_UnionRect(&box, &r, &box);
}

bool touch(const SDL_Rect& a, const SDL_Rect& b)
{
    // With <=, rectangles that only share an edge count too: x 0 width 10 and x 10 width 5 meet at
    // 10.
    return a.x <= b.x + b.w && b.x <= a.x + a.w && a.y <= b.y + b.h && b.y <= a.y + a.h;
}

}  // namespace

void mergeRects(std::vector<SDL_Rect>& rects, size_t most)
{
    std::erase_if(rects, [](const SDL_Rect& r) { return r.w <= 0 || r.h <= 0; });
    // Starts over after each merge, since the grown rectangle may now reach one it missed before.
    // Each merge removes a rectangle, so the loop ends.
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < rects.size() && !merged; ++i)
            for (size_t j = i + 1; j < rects.size(); ++j)
                if (touch(rects[i], rects[j])) {
                    SDL_UnionRect(&rects[i], &rects[j], &rects[i]);
                    rects.erase(rects.begin() + std::ptrdiff_t(j));
                    merged = true;
                    break;
                }
    }
    if (rects.size() > most) {
        SDL_Rect all = rects.front();
        for (const SDL_Rect& r : rects) SDL_UnionRect(&all, &r, &all);
        rects = {all};
    }
}

std::vector<SDL_Rect> FrameDamage::changes(const ImDrawData& data, const std::vector<SDL_Rect>& also)
{
    std::vector<List> now;
    now.reserve(size_t(data.CmdListsCount));
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList& list = *data.CmdLists[n];
        List l{list._OwnerName ? list._OwnerName : "", {}};
        l.triangles.reserve(size_t(list.IdxBuffer.Size) / 3);
        for (const ImDrawCmd& c : list.CmdBuffer) {
            if (c.UserCallback) continue;
            for (unsigned i = 0; i + 2 < c.ElemCount; i += 3) {
                // Indices count from the command's own VtxOffset. Storing the vertices themselves
                // lets a triangle compare equal even when its indices have shifted since the last
                // frame.
                const ImDrawIdx* idx = list.IdxBuffer.Data + c.IdxOffset + i;
                const ImDrawVert* vtx = list.VtxBuffer.Data + c.VtxOffset;
                l.triangles.push_back({{vtx[idx[0]], vtx[idx[1]], vtx[idx[2]]}, c.ClipRect, c.TextureId});
            }
        }
        now.push_back(std::move(l));
    }
    std::vector<SDL_Rect> out = also;
    if (!known_) {
        // The whole window takes in whatever `also` named, so that list is replaced.
        out = {SDL_Rect{int(data.DisplayPos.x), int(data.DisplayPos.y), int(std::ceil(data.DisplaySize.x)),
                        int(std::ceil(data.DisplaySize.y))}};
    } else {
        // Each list with its namesake of the last frame (in order, when
        // several share an owner); what has none changed whole.
        std::vector<char> matched(lists_.size(), 0);
        const std::vector<Triangle> none;
        const auto differ = [&](const std::vector<Triangle>& a, const std::vector<Triangle>& b) {
            size_t p = 0;
            while (p < a.size() && p < b.size() && sameTriangle(a[p], b[p])) ++p;
            // The common end may not overlap the common start. With two equal triangles before and
            // three now, p is 2 and s must stay 0; unbounded, s would reach 2 and the added
            // triangle would be missed.
            size_t s = 0;
            while (s < a.size() - p && s < b.size() - p && sameTriangle(a[a.size() - 1 - s], b[b.size() - 1 - s])) ++s;
            SDL_Rect box{};
            bool any = false;
            // Both runs go into one box: the old one for what must be erased, the new one for what
            // appears.
            for (size_t i = p; i < a.size() - s; ++i) grow(box, any, a[i]);
            for (size_t i = p; i < b.size() - s; ++i) grow(box, any, b[i]);
            if (any) out.push_back(box);
        };
        for (const List& l : now) {
            const std::vector<Triangle>* before = &none;
            for (size_t k = 0; k < lists_.size(); ++k)
                if (!matched[k] && lists_[k].owner == l.owner) {
                    matched[k] = 1;
                    before = &lists_[k].triangles;
                    break;
                }
            differ(*before, l.triangles);
        }
        // A list that is gone is compared with nothing, so the area it covered is drawn again.
        for (size_t k = 0; k < lists_.size(); ++k)
            if (!matched[k]) differ(lists_[k].triangles, none);
    }
    // Only now, as `before` pointed into the old lists during the comparison.
    lists_ = std::move(now);
    known_ = true;
    const SDL_Rect window{int(data.DisplayPos.x), int(data.DisplayPos.y), int(std::ceil(data.DisplaySize.x)),
                          int(std::ceil(data.DisplaySize.y))};
    // A rectangle outside the window comes out empty here, and mergeRects drops it.
    for (SDL_Rect& r : out) SDL_IntersectRect(&r, &window, &r);
    mergeRects(out);
    return out;
}

void renderWithin(SDL_Renderer* renderer, const ImDrawData& data, const SDL_Rect& within)
{
    const ImVec2 off = data.DisplayPos;
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList& list = *data.CmdLists[n];
        for (const ImDrawCmd& c : list.CmdBuffer) {
            if (c.UserCallback) continue;
            SDL_Rect clip{int(c.ClipRect.x - off.x), int(c.ClipRect.y - off.y), int(c.ClipRect.z - c.ClipRect.x),
                          int(c.ClipRect.w - c.ClipRect.y)};
            // Commands that miss `within` are skipped; the rest are clipped to the overlap, so no
            // pixel outside it changes.
            if (!SDL_IntersectRect(&clip, &within, &clip)) continue;
            SDL_RenderSetClipRect(renderer, &clip);
            const ImDrawVert* vtx = list.VtxBuffer.Data + c.VtxOffset;
            const char* base = reinterpret_cast<const char*>(vtx);
            SDL_RenderGeometryRaw(
                renderer, static_cast<SDL_Texture*>(c.GetTexID()),
                reinterpret_cast<const float*>(base + offsetof(ImDrawVert, pos)), int(sizeof(ImDrawVert)),
                reinterpret_cast<const SDL_Color*>(base + offsetof(ImDrawVert, col)), int(sizeof(ImDrawVert)),
                reinterpret_cast<const float*>(base + offsetof(ImDrawVert, uv)), int(sizeof(ImDrawVert)),
                list.VtxBuffer.Size - int(c.VtxOffset), list.IdxBuffer.Data + c.IdxOffset, int(c.ElemCount),
                int(sizeof(ImDrawIdx)));
        }
    }
    // Lifts the clip, which would otherwise confine later drawing to the last command's area; one
    // set before the call is not put back.
    SDL_RenderSetClipRect(renderer, nullptr);
}

}  // namespace design
