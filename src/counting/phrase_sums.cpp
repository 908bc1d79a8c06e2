/*
 * Keeps running totals of m_columns Decimal values per phrase in one flat vector, each phrase
 * owning a block of m_columns consecutive entries found by its offset. Phrases of up to three
 * words are looked up in an open-addressing table keyed by two 64-bit words that pack the ids and
 * the length. Longer phrases are keyed in m_long by the raw bytes of their ids. blockOf finds or
 * creates a block, which add then sums into and find reads.
 */
#include "phrase_sums.h"

#include <cstring>

namespace kestrium {
namespace {

// Multiplies and xor-shifts spread both key halves over the low bits, which the callers mask to
// pick a home slot.
inline uint64_t mix(uint64_t a, uint64_t b) {
    uint64_t h = (a ^ (b * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
    h *= 0x94D049BB133111EBull;
    return h ^ (h >> 29);
}

// Ids past the length become 0, and the length in `b` keeps the phrase (5) apart from (5, 0).
inline void keyOf(const uint32_t* ids, int length, uint64_t& a, uint64_t& b) {
    const uint32_t i0 = ids[0];
    const uint32_t i1 = length > 1 ? ids[1] : 0;
    const uint32_t i2 = length > 2 ? ids[2] : 0;
    a = uint64_t{i0} | (uint64_t{i1} << 32);
    b = uint64_t{i2} | (static_cast<uint64_t>(length) << 32);
}

std::string longKey(const uint32_t* ids, int length) {
    return std::string(reinterpret_cast<const char*>(ids),
                       sizeof(uint32_t) * static_cast<size_t>(length));
}

}  // namespace

size_t PhraseSums::newBlock() {
    const size_t block = m_values.size();
    // Offsets are stored as uint32_t, so the whole vector must stay addressable by one.
    if (block + m_columns > UINT32_MAX) throw std::length_error("too many phrases with sums");
    m_values.resize(block + m_columns);
    return block;
}

void PhraseSums::grow() {
    std::vector<Slot> old = std::move(m_slots);
    // Sizes stay powers of two from 1024 up, so `size - 1` works as a mask; every old entry is
    // hashed again for the new size.
    m_slots.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
    const size_t mask = m_slots.size() - 1;
    for (const Slot& s : old) {
        if (s.block == kEmpty) continue;
        for (size_t i = mix(s.a, s.b) & mask;; i = (i + 1) & mask) {
            if (m_slots[i].block == kEmpty) {
                m_slots[i] = s;
                break;
            }
        }
    }
}

size_t PhraseSums::blockOf(const uint32_t* ids, int length) {
    if (length > 3) {
        const auto [it, added] = m_long.try_emplace(longKey(ids, length), 0);
        if (added) it->second = static_cast<uint32_t>(newBlock());
        return it->second;
    }
    // Kept at most half full, so that a probe is short.
    if (2 * (m_used + 1) > m_slots.size()) grow();
    uint64_t a, b;
    keyOf(ids, length, a, b);
    const size_t mask = m_slots.size() - 1;
    for (size_t i = mix(a, b) & mask;; i = (i + 1) & mask) {
        Slot& slot = m_slots[i];
        if (slot.block == kEmpty) {
            slot.a = a;
            slot.b = b;
            slot.block = static_cast<uint32_t>(newBlock());
            ++m_used;
            return slot.block;
        }
        if (slot.a == a && slot.b == b) return slot.block;
    }
}

void PhraseSums::add(const uint32_t* ids, int length, const Decimal* values) {
    // The pointer is taken after blockOf, since newBlock may reallocate m_values.
    Decimal* totals = &m_values[blockOf(ids, length)];
    for (size_t c = 0; c < m_columns; ++c) {
        if (values[c].isZero()) continue;
        // Columns before an overflowing one have already been added when SumOverflow is thrown.
        if (!totals[c].add(values[c])) {
            throw SumOverflow(c);
        }
    }
}

const Decimal* PhraseSums::find(const uint32_t* ids, int length) const {
    if (length > 3) {
        const auto it = m_long.find(longKey(ids, length));
        return it == m_long.end() ? nullptr : &m_values[it->second];
    }
    // Before the first short phrase is added there are no slots, and the mask would be
    // meaningless.
    if (m_slots.empty()) return nullptr;
    uint64_t a, b;
    keyOf(ids, length, a, b);
    const size_t mask = m_slots.size() - 1;
    for (size_t i = mix(a, b) & mask;; i = (i + 1) & mask) {
        const Slot& slot = m_slots[i];
        if (slot.block == kEmpty) return nullptr;
        if (slot.a == a && slot.b == b) return &m_values[slot.block];
    }
}

uint64_t PhraseSums::memoryBytes() const {
    uint64_t bytes = m_slots.capacity() * sizeof(Slot) + m_values.capacity() * sizeof(Decimal);
    for (const auto& entry : m_long) bytes += entry.first.capacity() + 48;
    return bytes;
}

}  // namespace kestrium
