// Which parts of the designer's window a frame of its chrome changes, so
// that only those are drawn again and pushed to the display: the triangles
// of each of ImGui's draw lists are compared with the last frame's, and the
// differing run (after what both frames start with, before what both end
// with) is where the two frames differ.
#pragma once

#include <SDL.h>
#include <imgui.h>

#include <string>
#include <vector>

namespace design {

class FrameDamage {
public:
    // The rectangles of the window (at most a few, merged where they touch)
    // where `data` draws otherwise than the frame last given, with `also`
    // (pixels that changed beneath the same triangles: a texture updated).
    // The whole window the first time and after forget().
    std::vector<SDL_Rect> changes(const ImDrawData& data, const std::vector<SDL_Rect>& also);
    // The next changes() gives the whole window (it was uncovered, resized).
    void forget() { lists_.clear(), known_ = false; }

private:
    struct Triangle {
        ImDrawVert v[3];
        ImVec4 clip;
        ImTextureID texture;
    };
    struct List {
        std::string owner;
        std::vector<Triangle> triangles;
    };
    std::vector<List> lists_;
    bool known_ = false;
};

// Merges rectangles that overlap or touch into their bounds; more than
// `most` left become one.
void mergeRects(std::vector<SDL_Rect>& rects, size_t most = 6);

// Draws `data` within `within` only, as ImGui's SDL renderer backend draws
// it whole.
void renderWithin(SDL_Renderer* renderer, const ImDrawData& data, const SDL_Rect& within);

}  // namespace design
