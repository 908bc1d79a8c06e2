// What separates words: the one rule that line cleaning and the tally's tokenizer both follow,
// so that a cleaned line and the line as read always yield the same words.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kestrium {

// How many bytes the separator at `p` takes: 1 for a space or a TAB, 2 for CR LF, 0 when `p`
// starts no separator. A CR or LF on its own is part of a word, exactly as the rows arrive.
inline size_t separatorWidth(const char* p, const char* end) {
    if (*p == ' ' || *p == '\t') return 1;
    if (*p == '\r' && p + 1 < end && p[1] == '\n') return 2;
    return 0;
}

// The same rule eight bytes at a time, read as one little-endian word, for the tokenizer's scan.
static_assert(std::endian::native == std::endian::little,
              "the word scanner reads bytes little-endian");

inline constexpr uint64_t kEveryByte = 0x0101010101010101ull;
inline constexpr uint64_t kHighBits = 0x8080808080808080ull;

inline uint64_t load8(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// The high bit of every zero byte of x. Bytes above the first zero byte may be marked wrongly
// (a borrow runs into them), so only the lowest mark can be trusted.
inline uint64_t zeroBytes(uint64_t x) {
    return (x - kEveryByte) & ~x & kHighBits;
}

// Marks the bytes of `v` that may start a separator: space, TAB and CR. Only the lowest mark is
// exact, and a CR there is a separator only when separatorWidth() says so (an LF follows).
inline uint64_t separatorBytes(uint64_t v) {
    return zeroBytes(v ^ (kEveryByte * ' ')) | zeroBytes(v ^ (kEveryByte * '\t')) |
           zeroBytes(v ^ (kEveryByte * '\r'));
}

}  // namespace kestrium
