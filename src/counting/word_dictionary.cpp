/*
 * Keeps each distinct word's text once in one string indexed by offsets, and finds words through
 * an open-addressed table with linear probing. Each slot holds a word's first sixteen bytes, its
 * length and its id + 1. intern probes the table and calls add at the empty slot where it stopped;
 * add appends the text and hash, then doubles the table once it is more than half full.
 */
#include "word_dictionary.h"

namespace kestrium {

// The slot count stays a power of two, so the mask wraps probes. The leading 0 offset lets
// text(id) read m_offsets[id] and m_offsets[id + 1].
WordDictionary::WordDictionary() : m_slots(1024) {
    m_mask = m_slots.size() - 1;
    m_offsets.push_back(0);
}

uint32_t WordDictionary::add(const char* text, size_t length, uint64_t head, uint64_t next,
                             uint64_t hash, uint64_t at) {
    // Capping ids keeps id + 1 nonzero within uint32_t, since an id of 0 in a slot marks it empty.
    if (m_hashes.size() >= 0xFFFFFFF0u || length > 0xFFFFFFFFu) {
        throw std::length_error("too many distinct words");
    }
    const auto id = static_cast<uint32_t>(m_hashes.size());
    const uint64_t offset = m_text.size();
    m_text.append(text, length);
    m_offsets.push_back(m_text.size());
    m_hashes.push_back(hash);
    m_slots[at] = Slot{head, next, offset, static_cast<uint32_t>(length), id + 1};
    // A load of at most one half guarantees that every probe in find and intern reaches an empty
    // slot.
    if (m_hashes.size() * 2 > m_slots.size()) grow();
    return id;
}

int64_t WordDictionary::find(std::string_view lowered) const {
    const uint64_t head = wordHead(lowered.data(), lowered.size());
    const uint64_t hash = wordHash(head, lowered.data(), lowered.size());
    for (uint64_t i = hash & m_mask;; i = (i + 1) & m_mask) {
        const Slot& slot = m_slots[i];
        if (slot.id == 0) return -1;
        if (text(slot.id - 1) == lowered) return slot.id - 1;
    }
}

void WordDictionary::grow() {
    ZeroedArray<Slot> slots(m_slots.size() * 2);
    const uint64_t mask = slots.size() - 1;
    for (const Slot& old : m_slots) {
        if (old.id == 0) continue;
        // Rehashing uses the stored hash, so no word text is read again.
        uint64_t i = m_hashes[old.id - 1] & mask;
        while (slots[i].id != 0) i = (i + 1) & mask;
        slots[i] = old;
    }
    m_slots = std::move(slots);
    m_mask = mask;
}

}  // namespace kestrium
