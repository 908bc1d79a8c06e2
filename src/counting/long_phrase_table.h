// The table of phrases of four words and more. Far fewer of them are counted than of the short
// phrases, and their length varies, so each is a record [length, count low, count high, id...]
// in blocks that never move, found through an open-addressing table of small slots.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "zeroed_array.h"

namespace kestrium {

class LongPhraseTable {
public:
    // A run of `length` word ids starting at `start` in the caller's array, with its hash().
    struct Window {
        uint64_t hash;
        uint32_t start;
        uint32_t length;
    };

    LongPhraseTable();
    LongPhraseTable(LongPhraseTable&&) noexcept = default;
    LongPhraseTable& operator=(LongPhraseTable&&) noexcept = default;

    // A phrase's hash, from its words' hashes (WordDictionary::hashOf).
    static uint64_t hash(const uint64_t* wordHashes, int length);

    // Adds `count` to the phrase made of `ids` (length `length`) with hash `hash`.
    void add(const uint32_t* ids, int length, uint64_t hash, uint64_t count);
    // Counts each window once; their ids are in `ids`.
    void addWindows(const std::vector<Window>& windows, const uint32_t* ids);
    // The count of a phrase; 0 if unseen.
    uint64_t find(const uint32_t* ids, int length, uint64_t hash) const;

    uint64_t size() const { return m_count; }
    uint64_t memoryBytes() const {
        return m_slots.bytes() + uint64_t{4} * kBlockCells * m_blocks.size();
    }

    // A phrase's words and length from where its record lies (as forEach() gives it).
    const uint32_t* idsAt(uint32_t record) const { return recordAt(record) + 3; }
    int lengthAt(uint32_t record) const { return static_cast<int>(recordAt(record)[0]); }

    // visit(const uint32_t* ids, int length, uint64_t count, uint32_t record) for every phrase
    // counted at least `minCount` times, or for those in one of `parts` shares of the blocks.
    template <typename F>
    void forEach(F&& visit, size_t part = 0, size_t parts = 1, uint64_t minCount = 1) const;

private:
    static constexpr uint32_t kBlockBits = 20;  // 4 MiB blocks of 32-bit cells
    static constexpr uint32_t kBlockCells = 1u << kBlockBits;
    static constexpr uint32_t kEndOfBlock = 0xFFFFFFFFu;  // a record's length cell never holds it

    struct Slot {
        uint32_t tag;     // upper half of the phrase hash
        uint32_t record;  // where the phrase record starts, plus one; 0 when empty
    };

    uint32_t newRecord(const uint32_t* ids, int length, uint64_t count);
    const uint32_t* recordAt(uint32_t record) const {
        return m_blocks[record >> kBlockBits].get() + (record & (kBlockCells - 1));
    }
    uint32_t* recordAt(uint32_t record) {
        return m_blocks[record >> kBlockBits].get() + (record & (kBlockCells - 1));
    }
    void grow();

    std::vector<std::unique_ptr<uint32_t[]>> m_blocks;
    size_t m_lastBlockUsed = 0;  // cells used in the last block; the others are full
    ZeroedArray<Slot> m_slots;
    uint64_t m_slotMask = 0;
    unsigned m_slotShift = 64;  // a phrase's home slot is hash >> m_slotShift
    uint64_t m_count = 0;
};

template <typename F>
void LongPhraseTable::forEach(F&& visit, size_t part, size_t parts, uint64_t minCount) const {
    for (size_t b = part; b < m_blocks.size(); b += parts) {
        const uint32_t* block = m_blocks[b].get();
        const size_t used = b + 1 == m_blocks.size() ? m_lastBlockUsed : kBlockCells;
        size_t pos = 0;
        while (pos < used && block[pos] != kEndOfBlock) {
            const uint32_t* r = block + pos;
            const uint64_t count = (uint64_t{r[2]} << 32) | r[1];
            if (count >= minCount) {
                visit(r + 3, static_cast<int>(r[0]), count,
                      static_cast<uint32_t>((b << kBlockBits) | pos));
            }
            pos += 3 + r[0];
        }
    }
}

}  // namespace kestrium
