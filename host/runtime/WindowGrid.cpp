/*
 * Files window boxes under the squares they meet. A change never searches for the old listings:
 * forget() raises the slot's generation, which outdates them, and sweepIfStale() removes them in
 * bulk once they outnumber the living.
 */
#include "host/runtime/WindowGrid.h"

namespace host {

WindowGrid::Slot WindowGrid::add(HWND hwnd)
{
    Slot s;
    if (free_.empty()) {
        s = Slot(slots_.size());
        slots_.emplace_back();
    } else {
        s = free_.back();
        // A reused slot keeps its generation, so listings left by its former window stay stale.
        free_.pop_back();
    }
    slots_[s].hwnd = hwnd;
    return s;
}

void WindowGrid::set(Slot slot, const Box& b)
{
    Entry& e = slots_[slot];
    forget(e);
    if (!b.empty()) {
        const Listing listing{slot, e.generation, b};
        // Right and bottom are exclusive, hence the - 1: a box from 0 to 64 meets square 0 only.
        const int64_t sx0 = b.left >> Shift, sx1 = (b.right - 1) >> Shift;
        const int64_t sy0 = b.top >> Shift, sy1 = (b.bottom - 1) >> Shift;
        e.listings = (sx1 - sx0 + 1) * (sy1 - sy0 + 1);
        if (e.listings > MaxSquares) {
            wide_.push_back(listing);
            e.listings = 1;
        } else {
            for (int64_t sy = sy0; sy <= sy1; ++sy)
                for (int64_t sx = sx0; sx <= sx1; ++sx) squares_[squareKey(sx, sy)].push_back(listing);
        }
        living_ += e.listings;
    }
    sweepIfStale();
}

void WindowGrid::erase(Slot slot)
{
    forget(slots_[slot]);
    free_.push_back(slot);
    sweepIfStale();
}

void WindowGrid::forget(Entry& e)
{
    ++e.generation;
    living_ -= e.listings;
    stale_ += e.listings;
    e.listings = 0;
}

void WindowGrid::sweepIfStale()
{
    // Waiting for this majority spreads the cost of a full pass over many changes.
    if (stale_ <= living_) return;
    const auto stale = [this](const Listing& l) { return !living(l); };
    for (auto it = squares_.begin(); it != squares_.end();) {
        std::erase_if(it->second, stale);
        it = it->second.empty() ? squares_.erase(it) : std::next(it);
    }
    std::erase_if(wide_, stale);
    stale_ = 0;
}

}  // namespace host
