// Where the top-level windows lie on the desktop, so that the windows under a
// point are found without a look at every window. The desktop is cut into
// squares of 64 pixels, and a window is listed in each square its box meets;
// one that meets more than 256 squares is listed once, among the wide windows
// that every look goes through.
//
// A window moved or taken away leaves its old listings behind, told stale by
// the generation of its slot: a look drops those it meets, and once the stale
// outnumber the living, every list drops its own. So a change costs the
// squares the window meets, however many windows there are, and a look the
// listings of one square and the wide windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace host {

using HWND = int32_t;

class WindowGrid {
public:
    // A rectangle on the desktop in pixels; its right column and bottom row lie outside it.
    struct Box {
        int64_t left = 0, top = 0, right = 0, bottom = 0;
        bool contains(int64_t x, int64_t y) const { return x >= left && x < right && y >= top && y < bottom; }
        bool empty() const { return right <= left || bottom <= top; }
    };
    using Slot = uint32_t;  // a window's place in the grid, held by its owner

    // A slot for a window, at first listed nowhere.
    Slot add(HWND hwnd);
    // Lists the window at `box`, in place of where it was.
    void set(Slot slot, const Box& box);
    void erase(Slot slot);

    // Calls f(hwnd) for every window whose box holds (x, y), in no particular
    // order; drops the stale listings it meets on the way.
    template <class F> void at(int64_t x, int64_t y, F&& f)
    {
        const auto visit = [&](std::vector<Listing>& list) {
            const std::size_t before = list.size();
            std::erase_if(list, [&](const Listing& l) {
                if (!living(l)) return true;
                if (l.box.contains(x, y)) f(slots_[l.slot].hwnd);
                return false;
            });
            stale_ -= int64_t(before - list.size());
        };
        if (const auto it = squares_.find(squareKey(x >> Shift, y >> Shift)); it != squares_.end()) visit(it->second);
        visit(wide_);
    }

private:
    static constexpr int Shift = 6;             // squares of 64 pixels
    static constexpr int64_t MaxSquares = 256;  // a window meeting more is a wide one

    struct Listing {
        Slot slot;
        uint32_t generation;  // the slot's when it was listed
        Box box;
    };
    struct Entry {
        HWND hwnd = 0;
        uint32_t generation = 0;  // counts every change of the slot
        int64_t listings = 0;
    };

    // A far point may share its key with a square of the desktop: the boxes tell them apart.
    static uint64_t squareKey(int64_t sx, int64_t sy) { return uint64_t(sx) << 32 ^ uint32_t(sy); }
    bool living(const Listing& l) const { return slots_[l.slot].generation == l.generation; }
    void forget(Entry& e);  // its listings become stale
    void sweepIfStale();

    std::vector<Entry> slots_;
    std::vector<Slot> free_;  // slots erased, for the next windows
    std::unordered_map<uint64_t, std::vector<Listing>> squares_;
    std::vector<Listing> wide_;
    int64_t living_ = 0, stale_ = 0;  // listings
};

}  // namespace host
