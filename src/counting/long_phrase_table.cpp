#include "long_phrase_table.h"

#include <algorithm>
#include <stdexcept>

#include "word_dictionary.h"

namespace kestrium {
namespace {

inline bool sameIds(const uint32_t* a, const uint32_t* b, int length) {
    for (int j = 0; j < length; ++j) {
        if (a[j] != b[j]) return false;
    }
    return true;
}

}  // namespace

LongPhraseTable::LongPhraseTable() : m_slots(1024) {
    m_slotMask = m_slots.size() - 1;
    m_slotShift = 64 - 10;
}

uint64_t LongPhraseTable::hash(const uint64_t* wordHashes, int length) {
    uint64_t h = kGoldenMul * static_cast<uint64_t>(length);
    for (int j = 0; j < length; ++j) {
        h = (h ^ wordHashes[j]) * 0xBF58476D1CE4E5B9ull;
        h = (h << 29) | (h >> 35);
    }
    return mix64(h);
}

uint32_t LongPhraseTable::keep(const uint32_t* ids, size_t n) {
    if (n > kBlockCells) throw std::length_error("a phrase or line of too many words");
    if (m_arena.empty() || m_lastArenaUsed + n > kBlockCells) {
        // The last cell of the last block would read as kNotKept.
        if (m_arena.size() + 1 >= (size_t{1} << (32 - kBlockBits))) {
            throw std::length_error("too many distinct phrases");
        }
        m_arena.emplace_back(new uint32_t[kBlockCells]);
        m_lastArenaUsed = 0;
    }
    const auto at = static_cast<uint32_t>(((m_arena.size() - 1) << kBlockBits) | m_lastArenaUsed);
    std::copy(ids, ids + n, m_arena.back().get() + m_lastArenaUsed);
    m_lastArenaUsed += n;
    return at;
}

uint32_t LongPhraseTable::newRecord(int length, uint64_t count, uint32_t words) {
    if (m_blocks.empty() || m_lastBlockUsed + kRecordCells > kBlockCells) {
        if (m_blocks.size() >= (size_t{1} << (32 - kBlockBits))) {
            throw std::length_error("too many distinct phrases");
        }
        // A block left with room marks where its records end; one filled to the last cell has
        // no room for the mark and needs none (the walk stops at the block's end).
        if (!m_blocks.empty() && m_lastBlockUsed < kBlockCells) {
            m_blocks.back()[m_lastBlockUsed] = kEndOfBlock;
        }
        m_blocks.emplace_back(new uint32_t[kBlockCells]);
        m_lastBlockUsed = 0;
    }
    const auto record =
        static_cast<uint32_t>(((m_blocks.size() - 1) << kBlockBits) | m_lastBlockUsed);
    if (record == 0xFFFFFFFFu) throw std::length_error("too many distinct phrases");
    uint32_t* r = m_blocks.back().get() + m_lastBlockUsed;
    m_lastBlockUsed += kRecordCells;
    r[0] = static_cast<uint32_t>(length);
    r[1] = static_cast<uint32_t>(count);
    r[2] = static_cast<uint32_t>(count >> 32);
    r[3] = words;
    return record;
}

LongPhraseTable::Slot& LongPhraseTable::slotOf(const uint32_t* ids, int length, uint64_t hash) {
    uint64_t i = hash >> m_slotShift;
    const auto tag = static_cast<uint32_t>(hash >> 32);
    for (;;) {
        Slot& slot = m_slots[i];
        if (slot.record == 0) return slot;
        if (slot.tag == tag) {
            const uint32_t* r = recordAt(slot.record - 1);
            if (r[0] == static_cast<uint32_t>(length) && sameIds(arenaAt(r[3]), ids, length)) {
                return slot;
            }
        }
        i = (i + 1) & m_slotMask;
    }
}

void LongPhraseTable::inserted(Slot& slot, uint32_t tag, uint32_t record) {
    slot = Slot{tag, record + 1};
    ++m_count;
    if (m_count * 10 > m_slots.size() * 7) grow();
}

void LongPhraseTable::add(const uint32_t* ids, int length, uint64_t hash, uint64_t count) {
    Slot& slot = slotOf(ids, length, hash);
    if (slot.record != 0) {
        uint32_t* r = recordAt(slot.record - 1);
        const uint64_t total = ((uint64_t{r[2]} << 32) | r[1]) + count;
        r[1] = static_cast<uint32_t>(total);
        r[2] = static_cast<uint32_t>(total >> 32);
        return;
    }
    const uint32_t words = keep(ids, static_cast<size_t>(length));
    inserted(slot, static_cast<uint32_t>(hash >> 32), newRecord(length, count, words));
}

void LongPhraseTable::addWindows(const std::vector<Window>& windows, const uint32_t* ids,
                                 const std::vector<uint32_t>& lineEnds) {
    // Each phrase takes three reads, the slot, its record and the words it points to: fetch
    // every slot, then the records whose tags match, then count.
    for (const Window& w : windows) __builtin_prefetch(&m_slots[w.hash >> m_slotShift]);
    for (const Window& w : windows) {
        const auto tag = static_cast<uint32_t>(w.hash >> 32);
        for (uint64_t i = w.hash >> m_slotShift;; i = (i + 1) & m_slotMask) {
            const Slot& slot = m_slots[i];
            if (slot.record == 0) break;
            if (slot.tag == tag) {
                __builtin_prefetch(recordAt(slot.record - 1));
                break;
            }
        }
    }
    // Windows come line after line, so the line of a new phrase is found by walking on.
    m_lineKept.assign(lineEnds.size(), kNotKept);
    size_t line = 0;
    for (const Window& w : windows) {
        const auto length = static_cast<int>(w.length);
        Slot& slot = slotOf(ids + w.start, length, w.hash);
        if (slot.record != 0) {
            uint32_t* r = recordAt(slot.record - 1);
            if (++r[1] == 0) ++r[2];
            continue;
        }
        // A new phrase: its line is kept, once, and the phrase points into it.
        while (line < lineEnds.size() && lineEnds[line] <= w.start) ++line;
        if (line == lineEnds.size()) throw std::logic_error("a window past the last line");
        const uint32_t lineStart = line == 0 ? 0 : lineEnds[line - 1];
        insertFromLine(slot, w.hash, ids + lineStart, lineEnds[line] - lineStart,
                       w.start - lineStart, length, 1, m_lineKept[line]);
    }
}

uint32_t LongPhraseTable::insertFromLine(Slot& slot, uint64_t hash, const uint32_t* line,
                                         uint32_t lineWords, uint32_t start, int length,
                                         uint64_t count, uint32_t& kept) {
    if (kept == kNotKept) kept = keep(line, lineWords);
    const uint32_t record = newRecord(length, count, kept + start);
    inserted(slot, static_cast<uint32_t>(hash >> 32), record);
    return record;
}

uint32_t LongPhraseTable::place(const uint32_t* line, uint32_t lineWords, uint32_t start,
                                int length, uint64_t hash, uint32_t& kept) {
    Slot& slot = slotOf(line + start, length, hash);
    if (slot.record != 0) return slot.record - 1;
    return insertFromLine(slot, hash, line, lineWords, start, length, 0, kept);
}

uint64_t LongPhraseTable::find(const uint32_t* ids, int length, uint64_t hash) const {
    for (uint64_t i = hash >> m_slotShift;; i = (i + 1) & m_slotMask) {
        const Slot& slot = m_slots[i];
        if (slot.record == 0) return 0;
        const uint32_t* r = recordAt(slot.record - 1);
        if (r[0] == static_cast<uint32_t>(length) && sameIds(arenaAt(r[3]), ids, length)) {
            return (uint64_t{r[2]} << 32) | r[1];
        }
    }
}

void LongPhraseTable::grow() {
    // The home slot comes from the top bits of the hash, which the tag keeps: growing needs no
    // look at the records. Tables stop short of 2^32 slots, where the tag would run out of bits.
    if (m_slotShift <= 32) throw std::length_error("too many distinct phrases");
    ZeroedArray<Slot> slots(m_slots.size() * 2);
    const uint64_t mask = slots.size() - 1;
    const unsigned shift = m_slotShift - 1;
    for (const Slot& old : m_slots) {
        if (old.record == 0) continue;
        uint64_t i = (uint64_t{old.tag} << 32) >> shift;
        while (slots[i].record != 0) i = (i + 1) & mask;
        slots[i] = old;
    }
    m_slots = std::move(slots);
    m_slotMask = mask;
    m_slotShift = shift;
}

}  // namespace kestrium
