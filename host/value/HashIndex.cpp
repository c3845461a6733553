/*
 * Computes the keyed 64-bit hash by which HashIndex places entries. textHash mixes the process's
 * secret into the starting state, feeds in the text eight bytes at a time, closes with a word
 * carrying the length, and folds the state into one number. Hashes hold only within one process,
 * so they must not be saved.
 */
#include "host/value/HashIndex.h"

#include <sys/random.h>

#include <bit>
#include <chrono>

namespace host {

namespace {

struct Key {
    uint64_t k0, k1;
};

// The secret, chosen once; a system with no randomness to give (it never
// happens on Linux) still gets a key that differs from run to run.
const Key& secret()
{
    // Set once and never changed: a table built under another key would no longer find its
    // entries.
    static const Key key = [] {
        Key k{};
        if (getentropy(&k, sizeof k) != 0) {
            const uint64_t t = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
            k = {t ^ 0x736f6d6570736575u, uint64_t(reinterpret_cast<uintptr_t>(&k)) ^ 0x646f72616e646f6du};
        }
        return k;
    }();
    return key;
}

struct SipState {
    uint64_t v0, v1, v2, v3;

    void round()
    {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }
    void word(uint64_t m)
    {
        v3 ^= m;
        round();
        v0 ^= m;
    }
};

// Folds A to Z only ('A', 65, becomes 97), in step with equalsIgnoringCase, so names that match
// there hash alike.
unsigned char byteOf(char c, bool folded)
{
    const auto b = static_cast<unsigned char>(c);
    return folded && b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b + 32) : b;
}

}  // namespace

uint64_t textHash(std::string_view text, bool folded)
{
    const Key& k = secret();
    SipState s{k.k0 ^ 0x736f6d6570736575u, k.k1 ^ 0x646f72616e646f6du, k.k0 ^ 0x6c7967656e657261u,
               k.k1 ^ 0x7465646279746573u};
    // Rounds down to a multiple of 8: 13 bytes give one whole word and a tail of 5.
    const size_t whole = text.size() & ~size_t{7};
    for (size_t i = 0; i < whole; i += 8) {
        uint64_t m = 0;
        for (size_t j = 0; j < 8; ++j) m |= uint64_t{byteOf(text[i + j], folded)} << (8 * j);
        s.word(m);
    }
    // The top byte holds the length modulo 256; the tail, at most 7 bytes, fills those below
    // without overlap.
    uint64_t last = uint64_t(text.size()) << 56;
    for (size_t j = 0; whole + j < text.size(); ++j) last |= uint64_t{byteOf(text[whole + j], folded)} << (8 * j);
    s.word(last);
    s.v2 ^= 0xFF;
    for (int i = 0; i < 3; ++i) s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace host
