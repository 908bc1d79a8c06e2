// The table of phrases of four words and more. Far fewer of them are counted than of the short
// phrases, and their length varies. A phrase's words are not copied into its record: long
// phrases overlap (a line of n words holds n - 3 phrases of four words, n - 4 of five...), and
// copies would take each phrase's length again for every distinct one, gigabytes for many
// lengths on one long cell. The words of a line that brought a new phrase are kept once, in an
// arena of word ids, and each record [length, count low, count high, where its words start in
// the arena] points into it. Records lie in blocks that never move and are found through an
// open-addressing table of small slots.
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

    // Adds `count` to the phrase made of `ids` (length `length`) with hash `hash`. A new phrase
    // keeps a copy of its ids in the arena.
    void add(const uint32_t* ids, int length, uint64_t hash, uint64_t count);
    // Counts each window once; their ids are in `ids`, which holds lines (no window runs across
    // two) ending at each of `lineEnds`, ascending; windows come in the order of their lines (a
    // line's own in any order). A line that brings a new phrase is kept in the arena once, and all
    // its new phrases point into that copy.
    void addWindows(const std::vector<Window>& windows, const uint32_t* ids,
                    const std::vector<uint32_t>& lineEnds);
    // Where the record of the phrase of `length` words at `start` of `line` lies, made (with a
    // count of 0) if the phrase is new, for telling a long row's phrases apart by their records
    // before the windows are counted. `kept` is where `line` lies in the arena, kNotKept until
    // it is kept; the caller holds it while it hands in windows of the same line.
    static constexpr uint32_t kNotKept = 0xFFFFFFFFu;
    uint32_t place(const uint32_t* line, uint32_t lineWords, uint32_t start, int length,
                   uint64_t hash, uint32_t& kept);
    // The count of a phrase; 0 if unseen.
    uint64_t find(const uint32_t* ids, int length, uint64_t hash) const;

    uint64_t size() const { return m_count; }
    // Bytes held: per distinct phrase a record of kRecordCells cells and its slot, and the
    // arena's word ids.
    uint64_t memoryBytes() const {
        return m_slots.bytes() + uint64_t{4} * kBlockCells * (m_blocks.size() + m_arena.size());
    }

    // A phrase's words and length from where its record lies (as forEach() gives it).
    const uint32_t* idsAt(uint32_t record) const { return arenaAt(recordAt(record)[3]); }
    int lengthAt(uint32_t record) const { return static_cast<int>(recordAt(record)[0]); }

    // visit(const uint32_t* ids, int length, uint64_t count, uint32_t record) for every phrase
    // counted at least `minCount` times, or for those in one of `parts` shares of the blocks.
    template <typename F>
    void forEach(F&& visit, size_t part = 0, size_t parts = 1, uint64_t minCount = 1) const;

    static constexpr uint32_t kRecordCells = 4;

private:
    static constexpr uint32_t kBlockBits = 20;  // 4 MiB blocks of 32-bit cells
    static constexpr uint32_t kBlockCells = 1u << kBlockBits;
    static constexpr uint32_t kEndOfBlock = 0xFFFFFFFFu;  // a record's length cell never holds it

    struct Slot {
        uint32_t tag;     // upper half of the phrase hash
        uint32_t record;  // where the phrase record starts, plus one; 0 when empty
    };

    uint32_t newRecord(int length, uint64_t count, uint32_t words);
    // Copies `n` ids to the arena (all in one block) and returns where they start.
    uint32_t keep(const uint32_t* ids, size_t n);
    // The slot of the phrase, or the empty slot where it would go.
    Slot& slotOf(const uint32_t* ids, int length, uint64_t hash);
    void inserted(Slot& slot, uint32_t tag, uint32_t record);
    const uint32_t* recordAt(uint32_t record) const {
        return m_blocks[record >> kBlockBits].get() + (record & (kBlockCells - 1));
    }
    uint32_t* recordAt(uint32_t record) {
        return m_blocks[record >> kBlockBits].get() + (record & (kBlockCells - 1));
    }
    const uint32_t* arenaAt(uint32_t at) const {
        return m_arena[at >> kBlockBits].get() + (at & (kBlockCells - 1));
    }
    void grow();

    std::vector<std::unique_ptr<uint32_t[]>> m_blocks;
    size_t m_lastBlockUsed = 0;  // cells used in the last block; the others are full
    // The arena: word ids in blocks that never move; a run of ids never spans two blocks.
    std::vector<std::unique_ptr<uint32_t[]>> m_arena;
    size_t m_lastArenaUsed = 0;
    ZeroedArray<Slot> m_slots;
    uint64_t m_slotMask = 0;
    unsigned m_slotShift = 64;  // a phrase's home slot is hash >> m_slotShift
    uint64_t m_count = 0;
    // Makes the record of a new phrase in `slot`, pointing into the line kept at `kept`.
    uint32_t insertFromLine(Slot& slot, uint64_t hash, const uint32_t* line, uint32_t lineWords,
                            uint32_t start, int length, uint64_t count, uint32_t& kept);

    // Scratch for addWindows: where each line of the call was kept, or kNotKept.
    std::vector<uint32_t> m_lineKept;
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
                visit(arenaAt(r[3]), static_cast<int>(r[0]), count,
                      static_cast<uint32_t>((b << kBlockBits) | pos));
            }
            pos += kRecordCells;
        }
    }
}

}  // namespace kestrium
