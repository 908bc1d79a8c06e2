// The tally's table for phrases of one to three words: the word ids and the count sit together in
// one slot, so counting a phrase touches one place in memory and nothing else. Longer phrases go
// to the tally's general table.
//
// A phrase's home slot is its hash scaled to the table's size, so the table's order follows the
// hash order: a larger table keeps every phrase in the same share of the way along, and the copy
// runs through memory from start to end instead of scattering writes over the new table. A table
// may have any number of slots, so that one sized for an expected number of phrases is not
// rounded up to a power of two: up to half of it would be cleared and never used.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <utility>

#include "zeroed_array.h"

namespace kestrium {

// A slot: the phrase's word ids and its count field. The field's top bit (kCarried) says that
// part of the count was carried to the table's side table; the bits below it hold the rest, and
// a field of 0 marks an empty slot. A count that outgrows its field moves there whole and the
// field starts again from 0, so a phrase met billions of times still counts in its slot nearly
// always, and no phrase ever loses an occurrence.
template <int N, bool Packed>
struct ShortPhraseSlot {
    static constexpr uint32_t kCarried = uint32_t{1} << 31;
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
    uint32_t field() const { return count; }
    void setField(uint32_t f) { count = f; }
    void addToField(uint32_t n) { count += n; }
};

// Two word ids below 2^21 and a 22-bit count field in one 64-bit word: 8 bytes a slot instead of
// 12, eight slots to a cache line and none across two.
template <>
struct ShortPhraseSlot<2, true> {
    static constexpr uint32_t kIdLimit = uint32_t{1} << 21;
    static constexpr uint32_t kCarried = uint32_t{1} << 21;
    static constexpr unsigned kFieldShift = 42;
    static constexpr uint64_t kKeyMask = (uint64_t{1} << kFieldShift) - 1;
    using Key = uint64_t;
    uint64_t bits;

    static Key key(const uint32_t* words) { return uint64_t{words[0]} | (uint64_t{words[1]} << 21); }
    bool holds(Key k) const { return (bits & kKeyMask) == k; }
    void put(Key k) { bits = k | (bits & ~kKeyMask); }
    std::array<uint32_t, 2> words() const {
        return {static_cast<uint32_t>(bits & (kIdLimit - 1)),
                static_cast<uint32_t>((bits >> 21) & (kIdLimit - 1))};
    }
    uint32_t field() const { return static_cast<uint32_t>(bits >> kFieldShift); }
    void setField(uint32_t f) { bits = (bits & kKeyMask) | (uint64_t{f} << kFieldShift); }
    void addToField(uint32_t n) { bits += uint64_t{n} << kFieldShift; }
};

// Three word ids below 2^21 packed into 63 bits: 12 bytes a slot instead of 16, so a table of
// three-word phrases (the largest of all) takes a quarter less memory to fill and to read.
template <>
struct ShortPhraseSlot<3, true> {
    static constexpr uint32_t kIdLimit = uint32_t{1} << 21;
    static constexpr uint32_t kCarried = uint32_t{1} << 31;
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
    uint32_t field() const { return count; }
    void setField(uint32_t f) { count = f; }
    void addToField(uint32_t n) { count += n; }
};

// `Packed` (two or three words): every word id must be below Slot::kIdLimit; widened() gives
// the same table with room for any id.
template <int N, bool Packed = false>
class ShortPhraseTable {
    static_assert(N >= 1 && N <= 3);
    static_assert(!Packed || N >= 2);
    template <int, bool>
    friend class ShortPhraseTable;

public:
    using Slot = ShortPhraseSlot<N, Packed>;

    ShortPhraseTable()
        : m_slots(kInitialSlots), m_growAt(growAt(kInitialSlots)) {}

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
        // The line after the home slot's is fetched too: with the table up to 70-80% full, a probe
        // often runs on past its home slot (new phrases most of all), and a 12-byte slot may
        // straddle two lines, and a probe that crosses into a line not yet fetched waits on
        // memory. (A prefetch past the table's end is harmless: it never faults.)
        const auto* slot = reinterpret_cast<const char*>(&m_slots[home(h)]);
        __builtin_prefetch(slot);
        __builtin_prefetch(slot + 64);
    }

    void add(const uint32_t* ids, uint64_t h, uint64_t count) {
        const typename Slot::Key key = Slot::key(ids);
        for (uint64_t i = home(h);; i = next(i)) {
            Slot& slot = m_slots[i];
            const uint32_t field = slot.field();
            if (field == 0) {
                // Nearly half of all windows are new phrases in a large input: the insert stays
                // inline, and only the rare steps (a huge count, growing) are calls.
                slot.put(key);
                if (count <= kInSlot) [[likely]] {
                    slot.setField(static_cast<uint32_t>(count));
                } else {
                    carry(slot, count);
                }
                if (++m_size > m_growAt) [[unlikely]] grow();
                return;
            }
            if (slot.holds(key)) {
                if (count <= kInSlot - (field & kInSlot)) [[likely]] {
                    slot.addToField(static_cast<uint32_t>(count));
                } else {
                    carry(slot, count);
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
        for (uint64_t i = home(hash(ids));; i = next(i)) {
            const Slot& slot = m_slots[i];
            if (slot.field() == 0) return 0;
            if (slot.holds(key)) return countOf(slot);
        }
    }

    // The same phrases in a table of the same size whose slots take any word id. Each phrase
    // keeps its place: a place comes from the hash of the ids, not from how they are stored.
    ShortPhraseTable<N, false> widened() const {
        using WideSlot = typename ShortPhraseTable<N, false>::Slot;
        ShortPhraseTable<N, false> wide;
        wide.m_slots = ZeroedArray<WideSlot>(m_slots.size());
        for (size_t i = 0; i < m_slots.size(); ++i) {
            const uint32_t field = m_slots[i].field();
            if (field == 0) continue;
            wide.m_slots[i].put(m_slots[i].words());
            wide.m_slots[i].setField((field & kInSlot) |
                                     (field & kCarried ? WideSlot::kCarried : 0));
        }
        wide.m_growAt = m_growAt;
        wide.m_size = m_size;
        wide.m_carried = m_carried;
        return wide;
    }

    uint64_t size() const { return m_size; }

    // Makes room for `phrases` distinct phrases in all, so that the table need not grow
    // before it holds that many. Never shrinks.
    void reserve(uint64_t phrases) {
        if (phrases <= m_growAt) return;
        // Large tables get room for the phrases asked for and no more: nearly every read of one
        // is a cache miss however short its probe, and each slot costs the time to clear its
        // page when first touched, and memory while the results are listed beside it. Smaller
        // tables, which the caches largely hold, are read as fast as their probes are short:
        // they get half as much room again, up to kRoomyBytes.
        const uint64_t tight = phrases / 7 * 10 + 10;
        const uint64_t roomyCap = kRoomyBytes / sizeof(Slot) / kLargeUnit * kLargeUnit;
        const uint64_t roomy = std::min(tight / 2 * 3, roomyCap);
        // Never less than half as large again: a run of reservations each a little above the
        // last (sheet after sheet of a workbook, file after file) copies the table a few times,
        // not once for each.
        rehash(std::max({tight, roomy, m_slots.size() / 2 * 3}));
        // A table sized for the phrases expected fills to 80% before it grows, not 70%: the
        // estimate has its margin, and a table a few percent short near the end of its input is
        // better probed a little longer than copied to twice its size, both copies held at once.
        m_growAt = m_slots.size() / 5 * 4;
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
        // A field with part of its count carried away is at least kCarried, so it is always
        // looked at; any other field holds its whole count.
        const auto threshold =
            static_cast<uint32_t>(std::min<uint64_t>(std::max<uint64_t>(minCount, 1), kCarried));
        for (size_t i = begin; i < end; ++i) {
            const Slot& slot = m_slots[i];
            if (slot.field() >= threshold) [[unlikely]] {
                const uint64_t count = countOf(slot);
                if (count >= minCount) visit(slot.words().data(), count);
            }
        }
    }

private:
    static constexpr uint32_t kCarried = Slot::kCarried;
    static constexpr uint32_t kInSlot = kCarried - 1;  // the most a field holds by itself
    static constexpr uint64_t kInitialSlots = 1024;
    static constexpr uint64_t kMaxSlots = uint64_t{1} << 32;
    // 2^19 slots fill whole 2 MiB pages whatever the size of a slot (a multiple of four bytes).
    static constexpr uint64_t kLargeUnit = uint64_t{1} << 19;
    // The most a table sized ahead takes for room to spare. Past it a table lives in memory, not
    // in the caches, and room beyond its phrases no longer shortens what a probe waits for: the
    // 130 MB inputs held 80 MB of such room, at no gain in speed (bench/RESULTS.md).
    static constexpr uint64_t kRoomyBytes = uint64_t{64} << 20;

    uint64_t countOf(const Slot& slot) const {
        const uint32_t field = slot.field();
        return (field & kInSlot) + (field & kCarried ? m_carried.at(slot.words()) : 0);
    }
    // Adds `count` and the slot's own part to the side table, and starts the slot's part again.
    [[gnu::noinline]] void carry(Slot& slot, uint64_t count) {
        m_carried[slot.words()] += (slot.field() & kInSlot) + count;
        slot.setField(kCarried);
    }

    // A phrase's home slot: its hash scaled to the table's size, so that a table of any size
    // keeps its phrases in hash order.
    uint64_t home(uint64_t h) const {
        __extension__ using Wide = unsigned __int128;
        return static_cast<uint64_t>((static_cast<Wide>(h) * m_slots.size()) >> 64);
    }
    uint64_t next(uint64_t i) const { return ++i == m_slots.size() ? 0 : i; }

    [[gnu::noinline]] void grow() {
        // Small tables grow fourfold: they are copied more often than they are read.
        rehash(m_slots.size() * (m_slots.size() < (uint64_t{1} << 20) ? 4 : 2));
    }

    // Moves every phrase to a table of at least `slotCount` slots.
    void rehash(uint64_t slotCount) {
        // Large tables in whole huge pages, small ones in multiples of 1024 slots.
        const uint64_t unit = slotCount >= 8 * kLargeUnit ? kLargeUnit : 1024;
        slotCount = (slotCount + unit - 1) / unit * unit;
        if (slotCount > kMaxSlots) throw std::length_error("too many distinct phrases");
        const ZeroedArray<Slot> previous = std::exchange(m_slots, ZeroedArray<Slot>(slotCount));
        for (const Slot& old : previous) {
            if (old.field() == 0) continue;
            uint64_t i = home(hash(old.words().data()));
            while (m_slots[i].field() != 0) i = next(i);
            m_slots[i] = old;
        }
        m_growAt = growAt(m_slots.size());
    }

    // The most phrases a table of `slotCount` slots holds before it grows: 70% of them.
    static uint64_t growAt(uint64_t slotCount) { return slotCount * 7 / 10; }

    ZeroedArray<Slot> m_slots;
    uint64_t m_growAt;
    uint64_t m_size = 0;
    std::map<std::array<uint32_t, N>, uint64_t> m_carried;
};

// Phrases of N words (two or three) in packed slots while every word id fits them, which is
// nearly always (two million distinct words); the first word past that moves them to wide slots.
template <int N>
class PackedPhraseTable {
public:
    using Packed = ShortPhraseTable<N, true>;
    using Wide = ShortPhraseTable<N, false>;
    static constexpr uint32_t kIdLimit = Packed::Slot::kIdLimit;

    // Calls f with whichever table is in use.
    template <typename F>
    decltype(auto) with(F&& f) {
        return m_wide ? f(m_wideTable) : f(m_packed);
    }
    template <typename F>
    decltype(auto) with(F&& f) const {
        return m_wide ? f(m_wideTable) : f(m_packed);
    }
    uint64_t size() const { return m_wide ? m_wideTable.size() : m_packed.size(); }
    uint64_t memoryBytes() const { return m_packed.memoryBytes() + m_wideTable.memoryBytes(); }

    // To be told the number of distinct words whenever words have been added, before any
    // phrase with them is counted or looked up: moves to wide slots once an id no longer fits.
    void fitWords(uint64_t words) {
        if (m_wide || words <= kIdLimit) return;
        m_wideTable = m_packed.widened();
        m_packed = Packed();
        m_wide = true;
    }

private:
    Packed m_packed;
    Wide m_wideTable;
    bool m_wide = false;
};

}  // namespace kestrium
