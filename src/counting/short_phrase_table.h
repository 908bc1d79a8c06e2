// The tally's table for phrases of one to three words: the word ids and the count sit together in
// one slot, so counting a phrase touches one place in memory and nothing else. Longer phrases go
// to the tally's general table.
//
// A phrase's home slot comes from the top bits of its hash, so the table's order follows the hash
// order: doubling the table moves every phrase to twice its place, and the copy runs through
// memory from start to end instead of scattering writes over the new table.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <stdexcept>

#include "zeroed_array.h"

namespace kestrium {

// A slot: the phrase's word ids and its count (0: empty; 0xFFFFFFFF: the count lives in the
// table's side table).
template <int N, bool Packed>
struct ShortPhraseSlot {
    using Key = std::array<uint32_t, N>;
    uint32_t ids[N];
    uint32_t count;

    static Key key(const uint32_t* words) {
        Key k;
        for (int j = 0; j < N; ++j) k[j] = words[j];
        return k;
    }
    bool holds(const Key& k) const {
        for (int j = 0; j < N; ++j) {
            if (ids[j] != k[j]) return false;
        }
        return true;
    }
    void put(const Key& k) {
        for (int j = 0; j < N; ++j) ids[j] = k[j];
    }
    std::array<uint32_t, N> words() const { return key(ids); }
};

// Three word ids below 2^21 packed into 63 bits: 12 bytes a slot instead of 16, so a table of
// three-word phrases (the largest of all) takes a quarter less memory to fill and to read.
template <>
struct ShortPhraseSlot<3, true> {
    static constexpr uint32_t kIdLimit = uint32_t{1} << 21;
    using Key = uint64_t;
    uint32_t low;
    uint32_t high;
    uint32_t count;

    static Key key(const uint32_t* words) {
        return uint64_t{words[0]} | (uint64_t{words[1]} << 21) | (uint64_t{words[2]} << 42);
    }
    bool holds(Key k) const { return low == static_cast<uint32_t>(k) && high == (k >> 32); }
    void put(Key k) {
        low = static_cast<uint32_t>(k);
        high = static_cast<uint32_t>(k >> 32);
    }
    std::array<uint32_t, 3> words() const {
        const uint64_t k = (uint64_t{high} << 32) | low;
        constexpr uint64_t mask = kIdLimit - 1;
        return {static_cast<uint32_t>(k & mask), static_cast<uint32_t>((k >> 21) & mask),
                static_cast<uint32_t>(k >> 42)};
    }
};

// `Packed` (three words only): every word id must be below ShortPhraseSlot<3, true>::kIdLimit;
// widened() gives the same table with room for any id.
template <int N, bool Packed = false>
class ShortPhraseTable {
    static_assert(N >= 1 && N <= 3);
    static_assert(!Packed || N == 3);
    template <int, bool>
    friend class ShortPhraseTable;

public:
    using Slot = ShortPhraseSlot<N, Packed>;

    ShortPhraseTable()
        : m_slots(kInitialSlots),
          m_mask(kInitialSlots - 1),
          m_shift(64 - kInitialBits),
          m_growAt(growAt(kInitialSlots)) {}

    static uint64_t hash(const uint32_t* ids) {
        uint64_t h = 0x9E3779B97F4A7C15ull * (N + 1);
        for (int j = 0; j < N; ++j) {
            h = (h ^ ids[j]) * 0xBF58476D1CE4E5B9ull;
            h ^= h >> 29;
        }
        h *= 0x94D049BB133111EBull;
        return h ^ (h >> 32);
    }

    void prefetch(uint64_t h) const {
        // The line after the home slot's is fetched too: with the table up to 70% full, a probe
        // often runs on past its home slot (new phrases most of all), and a 12-byte slot may
        // straddle two lines. Without it, the probes that cross a line wait on memory for a third
        // of the counting time. (A prefetch past the table's end is harmless: it never faults.)
        const auto* slot = reinterpret_cast<const char*>(&m_slots[h >> m_shift]);
        __builtin_prefetch(slot);
        __builtin_prefetch(slot + 64);
    }

    void add(const uint32_t* ids, uint64_t h, uint64_t count) {
        const typename Slot::Key key = Slot::key(ids);
        for (uint64_t i = h >> m_shift;; i = (i + 1) & m_mask) {
            Slot& slot = m_slots[i];
            if (slot.count == 0) {
                // Nearly half of all windows are new phrases in a large input: the insert stays
                // inline, and only the rare steps (a huge count, growing) are calls.
                slot.put(key);
                if (count < kSpilled) [[likely]] {
                    slot.count = static_cast<uint32_t>(count);
                } else {
                    setCount(slot, count);
                }
                if (++m_size > m_growAt) [[unlikely]] grow();
                return;
            }
            if (slot.holds(key)) {
                if (count < kSpilled && slot.count < kSpilled - count) [[likely]] {
                    slot.count += static_cast<uint32_t>(count);
                } else {
                    setCount(slot, countOf(slot) + count);
                }
                return;
            }
        }
    }

    uint64_t find(const uint32_t* ids) const {
        if constexpr (Packed) {
            // Never stored here, and packed they would run into each other's bits.
            for (int j = 0; j < N; ++j) {
                if (ids[j] >= Slot::kIdLimit) return 0;
            }
        }
        const typename Slot::Key key = Slot::key(ids);
        for (uint64_t i = hash(ids) >> m_shift;; i = (i + 1) & m_mask) {
            const Slot& slot = m_slots[i];
            if (slot.count == 0) return 0;
            if (slot.holds(key)) return countOf(slot);
        }
    }

    // The same phrases in a table of the same size whose slots take any word id. Each phrase
    // keeps its place: a place comes from the hash of the ids, not from how they are stored.
    ShortPhraseTable<N, false> widened() const {
        ShortPhraseTable<N, false> wide;
        wide.m_slots = ZeroedArray<typename ShortPhraseTable<N, false>::Slot>(m_slots.size());
        for (size_t i = 0; i < m_slots.size(); ++i) {
            if (m_slots[i].count == 0) continue;
            wide.m_slots[i].put(m_slots[i].words());
            wide.m_slots[i].count = m_slots[i].count;
        }
        wide.m_mask = m_mask;
        wide.m_shift = m_shift;
        wide.m_growAt = m_growAt;
        wide.m_size = m_size;
        wide.m_spilled = m_spilled;
        return wide;
    }

    uint64_t size() const { return m_size; }

    // Makes room for `phrases` distinct phrases in all, so that the table need not grow
    // before it holds that many. Never shrinks.
    void reserve(uint64_t phrases) {
        unsigned step = 0;
        while (growAt(m_slots.size() << step) < phrases && m_shift - step > 32) ++step;
        if (step) rehash(step);
    }
    uint64_t memoryBytes() const { return m_slots.bytes(); }

    // visit(const uint32_t* ids, uint64_t count) for every phrase counted at least `minCount`
    // times; or for those in one of `parts` equal stretches of the table.
    template <typename F>
    void forEach(F&& visit, size_t part = 0, size_t parts = 1, uint64_t minCount = 1) const {
        const size_t begin = m_slots.size() * part / parts;
        const size_t end = m_slots.size() * (part + 1) / parts;
        // One test per slot passes over empty slots and rare phrases alike; most slots are one
        // or the other, and a second, unpredictable branch would cost more than the scan.
        const auto threshold =
            static_cast<uint32_t>(std::min<uint64_t>(std::max<uint64_t>(minCount, 1), kSpilled));
        for (size_t i = begin; i < end; ++i) {
            const Slot& slot = m_slots[i];
            if (slot.count >= threshold) [[unlikely]] {
                const uint64_t count = countOf(slot);
                if (count >= minCount) visit(slot.words().data(), count);
            }
        }
    }

private:
    static constexpr uint32_t kSpilled = 0xFFFFFFFFu;
    static constexpr unsigned kInitialBits = 10;
    static constexpr uint64_t kInitialSlots = uint64_t{1} << kInitialBits;

    uint64_t countOf(const Slot& slot) const {
        return slot.count == kSpilled ? m_spilled.at(slot.words()) : slot.count;
    }
    // Counts past 32 bits move to a side table; no phrase ever loses an occurrence.
    void setCount(Slot& slot, uint64_t count) {
        if (count < kSpilled && slot.count != kSpilled) {
            slot.count = static_cast<uint32_t>(count);
        } else {
            slot.count = kSpilled;
            m_spilled[slot.words()] = count;
        }
    }

    [[gnu::noinline]] void grow() {
        // Small tables grow fourfold: they are copied more often than they are read.
        rehash(m_slots.size() < (uint64_t{1} << 20) ? 2 : 1);
    }

    // Moves every phrase to a table 2^step times the size.
    void rehash(unsigned step) {
        if (m_shift < 32 + step) throw std::length_error("too many distinct phrases");
        ZeroedArray<Slot> grown(m_slots.size() << step);
        const uint64_t mask = grown.size() - 1;
        const unsigned shift = m_shift - step;
        for (const Slot& old : m_slots) {
            if (old.count == 0) continue;
            uint64_t i = hash(old.words().data()) >> shift;
            while (grown[i].count != 0) i = (i + 1) & mask;
            grown[i] = old;
        }
        m_slots = std::move(grown);
        m_mask = mask;
        m_shift = shift;
        m_growAt = growAt(m_slots.size());
    }

    // The most phrases a table of `slotCount` slots holds before it grows: 70% of them.
    static uint64_t growAt(uint64_t slotCount) { return slotCount * 7 / 10; }

    ZeroedArray<Slot> m_slots;
    uint64_t m_mask;
    unsigned m_shift;
    uint64_t m_growAt;
    uint64_t m_size = 0;
    std::map<std::array<uint32_t, N>, uint64_t> m_spilled;
};

}  // namespace kestrium
