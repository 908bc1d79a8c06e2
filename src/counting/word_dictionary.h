// The tally's word dictionary: each distinct lower-cased word is stored once and given an id,
// with its hash, so that phrases can be kept and compared as short runs of ids.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "word_separator.h"
#include "zeroed_array.h"

namespace kestrium {

inline constexpr uint64_t kGoldenMul = 0x9E3779B97F4A7C15ull;

inline uint64_t mix64(uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return x;
}

// Reads the last 1 to 7 bytes of a word without a call to memcpy.
inline uint64_t loadTail(const char* p, size_t n) {
    uint64_t v = 0;
    for (size_t j = 0; j < n; ++j) v |= uint64_t{static_cast<unsigned char>(p[j])} << (8 * j);
    return v;
}

// A word's first eight bytes, zero-padded.
inline uint64_t wordHead(const char* text, size_t length) {
    return length >= 8 ? load8(text) : loadTail(text, length);
}

// A word's hash, from its first eight bytes (zero-padded) and the rest.
inline uint64_t wordHash(uint64_t head, const char* text, size_t length) {
    uint64_t h = (head ^ (length * kGoldenMul)) * 0xBF58476D1CE4E5B9ull;
    for (size_t at = 8; at < length; at += 8) {
        const size_t n = std::min<size_t>(8, length - at);
        const uint64_t v = n == 8 ? load8(text + at) : loadTail(text + at, n);
        h = ((h ^ (h >> 29)) + v) * kGoldenMul;
    }
    return mix64(h);
}

class WordDictionary {
public:
    WordDictionary();

    // The id of a lower-cased word, added if it is new. `head` and `hash` are wordHead() and
    // wordHash() of it, which the tokenizer has worked out on its way through the line.
    uint32_t intern(const char* text, size_t length, uint64_t head, uint64_t hash);
    uint32_t intern(std::string_view lowered) {
        const uint64_t head = wordHead(lowered.data(), lowered.size());
        return intern(lowered.data(), lowered.size(), head,
                      wordHash(head, lowered.data(), lowered.size()));
    }
    // The id of a lower-cased word, or -1 when it was never met.
    int64_t find(std::string_view lowered) const;
    // Starts fetching the slot where a word of this hash is looked for first.
    void prefetch(uint64_t hash) const { __builtin_prefetch(&m_slots[hash & m_mask]); }

    uint64_t size() const { return m_hashes.size(); }
    uint64_t hashOf(uint32_t id) const { return m_hashes[id]; }
    std::string_view text(uint32_t id) const {
        return std::string_view(m_text.data() + m_offsets[id], m_offsets[id + 1] - m_offsets[id]);
    }
    // Bytes held by the dictionary's arrays.
    uint64_t memoryBytes() const {
        return m_text.capacity() + 8 * m_offsets.capacity() + 8 * m_hashes.capacity() +
               m_slots.bytes();
    }

private:
    // Two to a cache line. Words of up to sixteen bytes (nearly all) are told apart by the slot
    // alone; longer ones compare the rest of their text straight from the slot's offset, one
    // memory read instead of two dependent ones through m_offsets.
    struct Slot {
        uint64_t head;    // the word's first eight bytes, zero-padded
        uint64_t next;    // its next eight bytes, zero-padded
        uint64_t offset;  // where its text starts in m_text
        uint32_t length;  // in bytes
        uint32_t id;      // id + 1, 0 when empty
    };

    uint32_t add(const char* text, size_t length, uint64_t head, uint64_t next, uint64_t hash,
                 uint64_t at);
    void grow();

    std::string m_text;               // the words' lower-cased text, one after another
    std::vector<uint64_t> m_offsets;  // start of word id in m_text; one extra at the end
    std::vector<uint64_t> m_hashes;
    ZeroedArray<Slot> m_slots;
    uint64_t m_mask = 0;
};

// Inline: the tokenizer calls it for every word it reads. Always, as the compiler's budget for
// inlining in the tally's file is shared by its several tokenizers (one per rule), and a call
// per word costs the plain rule several percent.
[[gnu::always_inline]] inline uint32_t WordDictionary::intern(const char* text, size_t length, uint64_t head,
                                       uint64_t hash) {
    // A slot holds the word's first sixteen bytes and its length beside its id, so most words
    // are found, or told apart, without a look at the word arrays.
    const uint64_t next = length <= 8 ? 0 : wordHead(text + 8, length - 8);
    uint64_t i = hash & m_mask;
    for (;;) {
        const Slot& slot = m_slots[i];
        if (slot.id == 0) break;
        if (slot.head == head && slot.next == next && slot.length == length) {
            if (length <= 16) return slot.id - 1;
            // The bytes past the first sixteen.
            const char* a = m_text.data() + slot.offset + 16;
            const char* b = text + 16;
            const size_t n = length - 16;
            if (n > 8 ? std::memcmp(a, b, n) == 0 : loadTail(a, n) == loadTail(b, n)) {
                return slot.id - 1;
            }
        }
        i = (i + 1) & m_mask;
    }
    return add(text, length, head, next, hash, i);
}

}  // namespace kestrium
