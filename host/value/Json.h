// JSON values as the program reads and writes its files: nlohmann's
// basic_json whose objects keep their keys in the order they came and find a
// key through a hash index. Reading an object of n keys costs n times what
// one key costs, however many came before it (nlohmann's own ordered_json
// looks every key up among all the keys before it, so a property set of
// 50 000 keys took seconds to read).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/value/HashIndex.h"

namespace host {

// An ordered map for basic_json: the entries in insertion order (the
// ordered_map it extends) and, once there are more than a few, a HashIndex
// of them. An erase, which moves the entries after it, indexes them again.
template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
struct IndexedObject : nlohmann::ordered_map<Key, T, IgnoredLess, Allocator> {
    using Base = nlohmann::ordered_map<Key, T, IgnoredLess, Allocator>;
    using Container = typename Base::Container;
    using key_type = Key;
    using mapped_type = T;
    using iterator = typename Container::iterator;
    using const_iterator = typename Container::const_iterator;
    using size_type = typename Container::size_type;
    using value_type = typename Container::value_type;
    using key_compare = std::equal_to<>;

    IndexedObject() = default;
    explicit IndexedObject(const Allocator& alloc) : Base(alloc) {}
    template <class It>
    IndexedObject(It first, It last, const Allocator& alloc = Allocator()) : Base(first, last, alloc)
    {
        reindex();
    }
    IndexedObject(std::initializer_list<value_type> init, const Allocator& alloc = Allocator()) : Base(init, alloc)
    {
        reindex();
    }

    // ---- Lookup ----------------------------------------------------------------------
    template <class K> iterator find(const K& key) { return at_(position(key)); }
    template <class K> const_iterator find(const K& key) const { return at_(position(key)); }
    template <class K> size_type count(const K& key) const { return position(key) == NotFound ? 0 : 1; }

    template <class K> T& at(const K& key)
    {
        const size_t p = position(key);
        if (p == NotFound) throw std::out_of_range("key not found");
        return Container::operator[](p).second;
    }
    template <class K> const T& at(const K& key) const
    {
        const size_t p = position(key);
        if (p == NotFound) throw std::out_of_range("key not found");
        return Container::operator[](p).second;
    }

    template <class K> T& operator[](K&& key) { return emplace(std::forward<K>(key), T{}).first->second; }
    template <class K> const T& operator[](const K& key) const { return at(key); }

    // ---- Insertion ---------------------------------------------------------------------
    // The entry of that key, added at the end with `value` when there is none.
    template <class K> std::pair<iterator, bool> emplace(K&& key, T&& value)
    {
        if (const size_t p = position(key); p != NotFound) return {this->begin() + std::ptrdiff_t(p), false};
        Container::emplace_back(std::forward<K>(key), std::move(value));
        indexLast();
        return {std::prev(this->end()), true};
    }
    std::pair<iterator, bool> insert(value_type&& entry) { return emplace(entry.first, std::move(entry.second)); }
    std::pair<iterator, bool> insert(const value_type& entry) { return emplace(entry.first, T(entry.second)); }
    template <class It, class = typename std::iterator_traits<It>::iterator_category> void insert(It first, It last)
    {
        for (; first != last; ++first) insert(*first);
    }

    // ---- Removal -----------------------------------------------------------------------
    template <class K> size_type erase(const K& key)
    {
        const size_t p = position(key);
        if (p == NotFound) return 0;
        erase(this->begin() + std::ptrdiff_t(p));
        return 1;
    }
    iterator erase(iterator pos) { return erase(pos, std::next(pos)); }
    iterator erase(iterator first, iterator last)
    {
        const iterator next = Base::erase(first, last);
        const auto offset = next - this->begin();
        reindex();
        return this->begin() + offset;
    }
    void clear() noexcept
    {
        Container::clear();
        index_.clear();
    }

private:
    static constexpr size_t NotFound = HashIndex::NotFound;

    template <class K> static uint64_t hashOf(const K& key)
    {
        if constexpr (std::is_convertible_v<const K&, std::string_view>)
            return textHash(std::string_view(key));
        else
            return std::hash<Key>{}(key);
    }

    const Key& keyAt(size_t p) const { return Container::operator[](p).first; }

    template <class K> size_t position(const K& key) const
    {
        const key_compare same;
        if (!index_.active()) {
            for (size_t p = 0; p < this->size(); ++p)
                if (same(keyAt(p), key)) return p;
            return NotFound;
        }
        return index_.find(hashOf(key), [&](size_t p) { return same(keyAt(p), key); });
    }

    iterator at_(size_t p) { return p == NotFound ? this->end() : this->begin() + std::ptrdiff_t(p); }
    const_iterator at_(size_t p) const { return p == NotFound ? this->end() : this->begin() + std::ptrdiff_t(p); }

    void reindex()
    {
        index_.build(this->size(), [&](size_t p) { return hashOf(keyAt(p)); });
    }
    void indexLast()
    {
        index_.added(this->size(), [&](size_t p) { return hashOf(keyAt(p)); });
    }

    HashIndex index_;
};

using Json = nlohmann::basic_json<IndexedObject>;

}  // namespace host
