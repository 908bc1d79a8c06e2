// The phrase tally: every run of N consecutive words of a line, lower-cased, counted.
//
// Words are interned once and phrases are stored as sequences of word ids in an open-addressing
// table, so that counting a phrase costs a hash and, usually, two memory reads. Tallies of
// separate inputs can be merged, which lets several files be counted at once on several cores.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "result_row.h"
#include "short_phrase_table.h"
#include "zeroed_array.h"

namespace kestrium {

class PhraseTally {
public:
    // `lengths`: the phrase lengths to count (see PhraseLengthSet::countedLengths()).
    explicit PhraseTally(std::vector<int> lengths = {});
    PhraseTally(PhraseTally&&) noexcept = default;
    PhraseTally& operator=(PhraseTally&&) noexcept = default;
    PhraseTally(const PhraseTally&) = delete;
    PhraseTally& operator=(const PhraseTally&) = delete;

    const std::vector<int>& lengths() const { return m_lengths; }

    // Tells the tally about how many bytes of lines are still to come. A table that grows one
    // doubling at a time copies itself again and again (a quarter of the counting time on a
    // large input); told the input's size, the tally instead sizes its tables early, from how
    // many distinct phrases the first parts of the input brought.
    void expectBytes(uint64_t bytes);
    // The same, told how many lines are to come (a sheet that declares its extent before its
    // rows). The first parts' bytes stand in for the whole: a count that is far off only makes
    // the tables grow as they would untold.
    void expectLines(uint64_t lines);

    // Counts one line exactly as read (cells separated by TAB): the line is cleaned, split into
    // words, and every window of each length is lower-cased and counted. Phrases never run
    // from one line into the next.
    void addLine(std::string_view line);
    // The same for many lines at once, which is faster: the table is read for many phrases at
    // a time.
    void addLines(const std::string_view* lines, size_t count);

    // Adds every phrase of `other` (which must count the same lengths) to this tally.
    void merge(const PhraseTally& other);

    // Frequency of one phrase (given lower-cased, words separated by single spaces); 0 if unseen.
    uint64_t frequency(std::string_view phrase) const;

    uint64_t distinctPhrases() const {
        return m_phraseCount + m_short1.size() + m_short2.size() + m_short3.size();
    }
    uint64_t distinctWords() const { return m_wordHashes.size(); }
    // How many phrase occurrences have been counted in all.
    uint64_t phraseUpdates() const { return m_updates; }
    uint64_t lines() const { return m_lines; }
    // Bytes held by the tally's tables (not the allocator's overhead).
    uint64_t memoryBytes() const;

    // The phrases met at least `minFrequency` times, in the results list's order: ascending
    // frequency (or descending, if asked), ties by phrase in UTF-16 code-unit order. Millions of
    // rows are listed and sorted on two threads unless `threads` is 1.
    std::vector<ResultRow> resultRows(uint64_t minFrequency = 2,
                                      ResultOrder order = ResultOrder::Ascending,
                                      unsigned threads = 0) const;
    // The same phrases in the same order, handed one at a time to `visit` instead of held as
    // rows: millions of rows with their texts take hundreds of megabytes, on top of the tally.
    // The phrase's text lasts only for the call.
    using ResultVisitor =
        std::function<void(std::string_view phrase, int words, uint64_t frequency)>;
    void visitResults(const ResultVisitor& visit, uint64_t minFrequency = 2,
                      ResultOrder order = ResultOrder::Ascending, unsigned threads = 0) const;

private:
    static constexpr uint32_t kBlockBits = 20;  // 4 MiB blocks of 32-bit cells
    static constexpr uint32_t kBlockCells = 1u << kBlockBits;
    static constexpr uint32_t kEndOfBlock = 0xFFFFFFFFu;  // a record's length cell never holds it

    struct Slot {
        uint32_t tag;     // upper half of the phrase hash
        uint32_t record;  // where the phrase record starts, plus one; 0 when empty
    };
    // Two to a cache line. Words of up to sixteen bytes (nearly all) are told apart by the slot
    // alone; longer ones compare the rest of their text straight from the slot's offset, one
    // memory read instead of two dependent ones through m_wordOffsets.
    struct WordSlot {
        uint64_t head;    // the word's first eight bytes, zero-padded
        uint64_t next;    // its next eight bytes, zero-padded
        uint64_t offset;  // where its text starts in m_wordText
        uint32_t length;  // in bytes
        uint32_t id;      // id + 1, 0 when empty
    };
    // A window of a line's words: where it starts in m_lineIds, and the phrase's hash.
    struct ShortWindow {
        uint64_t hash;
        uint32_t start;
    };
    struct Window {
        uint64_t hash;
        uint32_t start;
        uint32_t length;
    };

    static constexpr size_t kBatchWindows = 4096;

    void tokenize(std::string_view line);
    void countWindows();
    template <typename Table>
    void countShortWindows(Table& table, std::vector<ShortWindow>& windows);
    void countLongWindows();
    uint32_t internWord(const char* text, size_t length, uint64_t head, uint64_t hash);
    uint32_t internText(std::string_view lowered);
    // The id of a lower-cased word, or -1 when it was never met.
    int64_t findWord(std::string_view lowered) const;
    uint64_t phraseHash(const uint64_t* wordHashes, int length) const;
    // Adds `count` to the phrase made of `ids` (length `length`) with hash `hash`.
    void addPhrase(const uint32_t* ids, int length, uint64_t hash, uint64_t count);
    uint32_t newRecord(const uint32_t* ids, int length, uint64_t count);
    const uint32_t* recordAt(uint32_t record) const {
        return m_blocks[record >> kBlockBits].get() + (record & (kBlockCells - 1));
    }
    uint32_t* recordAt(uint32_t record) {
        return m_blocks[record >> kBlockBits].get() + (record & (kBlockCells - 1));
    }
    void growPhrases();
    void startPlan(uint64_t length, bool byLines);
    // How far into the announced input the tally has read, in the unit it was announced in.
    uint64_t planProgress() const {
        return m_planByLines ? m_lines - m_planStartLines : m_bytesSeen - m_planStartBytes;
    }
    void planTables();
    void growWords();
    // Appends the phrase's words, separated by spaces, to `out` until it holds `limit` bytes or
    // the whole phrase.
    void appendPhraseText(const uint32_t* ids, int length, std::string& out,
                          size_t limit = SIZE_MAX) const;
    // Lists the phrases for the results, sorted, and hands them on: `counted(n)` first, then
    // emit(half, place, phrase, words, frequency) for each. Half 0 of the list is handed on in
    // order on the calling thread; half 1 (millions of phrases only) at the same time, in order,
    // on another thread.
    template <typename Counted, typename Emit>
    void listResults(Counted&& counted, Emit&& emit, uint64_t minFrequency, ResultOrder order,
                     unsigned threads) const;
    // visit(uint32_t record, const uint32_t* r) for every phrase record, or for those of one of
    // `parts` shares of the blocks.
    template <typename F>
    void forEachRecord(F&& visit, size_t part = 0, size_t parts = 1) const;
    // visit(const uint32_t* ids, int length, uint64_t count, uint32_t record) for every phrase of
    // every table counted at least `minCount` times; or for those in one of `parts` shares of the
    // tables, which together visit each phrase once. `record` is where a phrase of four words or
    // more lies (see recordAt()); 0 for shorter ones.
    template <typename F>
    void forEachPhrase(F&& visit, size_t part = 0, size_t parts = 1, uint64_t minCount = 1) const;
    // Counts a phrase in the table for its length.
    void addAnyPhrase(const uint32_t* ids, int length, uint64_t count);

    std::vector<int> m_lengths;
    int m_maxLength = 0;

    // Words: lower-cased text in one arena, addressed by id.
    std::string m_wordText;
    std::vector<uint64_t> m_wordOffsets;  // start of word id in m_wordText; one extra at the end
    std::vector<uint64_t> m_wordHashes;
    ZeroedArray<WordSlot> m_wordSlots;
    uint64_t m_wordMask = 0;

    // Phrases of four words and more: records [length, count low, count high, id...] in blocks
    // that never move.
    std::vector<std::unique_ptr<uint32_t[]>> m_blocks;
    size_t m_lastBlockUsed = 0;  // cells used in the last block; the others are full
    ZeroedArray<Slot> m_slots;
    uint64_t m_slotMask = 0;
    unsigned m_slotShift = 64;  // a phrase's home slot is hash >> m_slotShift
    uint64_t m_phraseCount = 0;
    // Phrases of one, two and three words, which are most of what is counted.
    ShortPhraseTable<1> m_short1;
    PackedPhraseTable<2> m_short2;
    PackedPhraseTable<3> m_short3;
    // Tells the packed tables how many words there are; called whenever words have been added,
    // before any phrase is counted or looked up.
    void fitWords() {
        m_short2.fitWords(m_wordHashes.size());
        m_short3.fitWords(m_wordHashes.size());
    }

    uint64_t m_updates = 0;
    uint64_t m_lines = 0;
    // Bytes of lines counted; where the input announced by expectBytes() or expectLines()
    // starts (in bytes and lines) and how long it is (in the unit it was announced in), with the
    // short tables' sizes at its start; and when to size the tables next, in that unit.
    uint64_t m_bytesSeen = 0;
    bool m_planByLines = false;
    uint64_t m_planStartBytes = 0;
    uint64_t m_planStartLines = 0;
    uint64_t m_planLength = 0;
    std::array<uint64_t, 3> m_planSizes{};
    uint64_t m_nextPlan = UINT64_MAX;

    // Scratch space reused from batch to batch: the words of the lines since the last count,
    // and the windows over them, by length.
    std::string m_lowered;
    std::vector<uint32_t> m_lineIds;
    std::vector<uint64_t> m_lineHashes;
    std::vector<ShortWindow> m_windows1;
    std::vector<ShortWindow> m_windows2;
    std::vector<ShortWindow> m_windows3;
    std::vector<Window> m_longWindows;
    size_t m_pendingWindows = 0;
    struct LineWord {
        const char* text;
        size_t length;
        uint64_t head;
        uint64_t hash;
    };
    std::vector<LineWord> m_lineWords;
};

}  // namespace kestrium
