// A table of where a list's entries stand, by the hash of their keys, kept
// beside a list that holds its entries in the order they came (a JSON
// object's members, a property set's keys), so that finding or adding a key
// costs the same however many entries the list holds.
//
// The list owns the entries and the table only their positions (32 bits
// each: a list holds fewer than 2^32 entries), so a copy or a move of the
// list and its table stays right; whatever moves entries (an erase) builds
// the table again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace host {

// A hash of the text (with `folded`, of the text with its ASCII letters in
// lower case, as equalsIgnoringCase matches it), keyed by a secret chosen
// once a process: no file can choose keys that all fall on one place of a
// table (SipHash-1-3).
uint64_t textHash(std::string_view text, bool folded = false);

class HashIndex {
public:
    static constexpr size_t NotFound = size_t(-1);

    // A table is made for a list of more than this many entries; a shorter
    // one is faster searched in order.
    static constexpr size_t Small = 8;

    bool active() const { return !slots_.empty(); }
    void clear() { slots_.clear(); }

    // The first entry with that hash for which `matches(position)` holds,
    // or NotFound.
    template <class Matches> size_t find(uint64_t hash, const Matches& matches) const
    {
        const size_t mask = slots_.size() - 1;
        const uint32_t tag = uint32_t(hash >> 32);
        for (size_t s = size_t(hash) & mask;; s = (s + 1) & mask) {
            const Slot slot = slots_[s];
            if (slot.position == 0) return NotFound;
            if (slot.tag == tag && matches(size_t(slot.position - 1))) return slot.position - 1;
        }
    }

    // The table of the first `count` entries; `hashAt(p)` is entry p's hash.
    // Of two entries with one key the earlier is found. No table for a
    // small list.
    template <class HashAt> void build(size_t count, const HashAt& hashAt)
    {
        slots_.clear();
        if (count <= Small) return;
        size_t capacity = 32;
        while (capacity < 2 * count) capacity *= 2;
        slots_.assign(capacity, Slot{});
        for (size_t p = 0; p < count; ++p) enter(p, hashAt(p));
    }

    // Entry `count - 1`, just added at the end of the list, in the table;
    // a table at half its room is built again twice as large.
    template <class HashAt> void added(size_t count, const HashAt& hashAt)
    {
        if (count <= Small) return;
        if (slots_.size() < 2 * count)
            build(count, hashAt);
        else
            enter(count - 1, hashAt(count - 1));
    }

private:
    struct Slot {
        uint32_t position = 0;  // 0: empty; else the entry's position + 1
        uint32_t tag = 0;       // the high bits of its hash
    };

    void enter(size_t p, uint64_t hash)
    {
        const size_t mask = slots_.size() - 1;
        size_t s = size_t(hash) & mask;
        while (slots_[s].position != 0) s = (s + 1) & mask;
        slots_[s] = {uint32_t(p + 1), uint32_t(hash >> 32)};
    }

    std::vector<Slot> slots_;
};

}  // namespace host
