#include "phrase_tally.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>

#include "line_scanner.h"
#include "result_order.h"
#include "unicode_text.h"
#include "word_separator.h"

namespace kestrium {
namespace {

// Appends an id off the tokenizer's own path. An lvalue goes through another function than the
// tokenizer's appends, which the compiler keeps inline in the tokenizer only while few other
// calls share them (a call per word would cost the plain rule a few percent).
inline void appendId(std::vector<uint32_t>& ids, size_t value) {
    const auto id = static_cast<uint32_t>(value);
    ids.push_back(id);
}

// The same for a phrase of the tally, which carries its words: handing phrases on in the list's
// order then reads only the small word arrays, never the tables, which the list's order would
// visit all over (a wait on memory for nearly every phrase). See SortEntry in result_order.cpp.
struct PhraseEntry {
    uint64_t head;       // bytes 0..7 of its text, see orderedBytes
    uint64_t frequency;  // complemented for descending order
    uint64_t next;       // bytes 8..15
    uint32_t words[3];   // its word ids; for a phrase of more words, words[0] is its record
    uint32_t length;
};

// Phrases of one length on their way into a tally's table in a merge: their word ids, one
// phrase after another, their hashes and their counts.
struct MergeBatch {
    explicit MergeBatch(int words) : length(words) {}
    int length;
    std::vector<uint32_t> ids;
    std::vector<uint64_t> hashes;
    std::vector<uint64_t> counts;

    void clear() {
        ids.clear();
        hashes.clear();
        counts.clear();
    }
};

// Adds a batch of distinct phrases to a short-phrase table, each slot fetched a few phrases
// ahead of its add so that several misses are on their way at once.
template <typename Table>
void addPrefetched(Table& table, const MergeBatch& batch) {
    constexpr size_t kAhead = 32;
    const size_t n = batch.counts.size();
    const auto length = static_cast<size_t>(batch.length);
    for (size_t i = 0; i < n && i < kAhead; ++i) table.prefetch(batch.hashes[i]);
    for (size_t i = 0; i < n; ++i) {
        if (i + kAhead < n) table.prefetch(batch.hashes[i + kAhead]);
        table.add(batch.ids.data() + i * length, batch.hashes[i], batch.counts[i]);
    }
}

// A phrase as a key of the range maps: its word ids' bytes.
std::string rangeKey(const uint32_t* ids, int length) {
    return std::string(reinterpret_cast<const char*>(ids),
                       sizeof(uint32_t) * static_cast<size_t>(length));
}

}  // namespace

// Range is counted beside the phrase tables, never in them, so that a count without it keeps
// its slots and its pace. Most occurrences of a phrase are the first in their row and most
// phrases occur in one file only; only the exceptions are kept, so that the maps stay small
// next to the tables: rows = frequency - repeats in a row, files = 1 + other files.
struct PhraseTally::RangeCounts {
    // Per phrase, its occurrences that were not the first of it in their row.
    std::unordered_map<std::string, uint64_t> rowRepeats;
    // Per phrase met in more than one file, the number of files less one.
    std::unordered_map<std::string, uint64_t> moreFiles;
    // Scratch: a small open-addressing set of a line's windows, by where they start.
    std::vector<uint32_t> seen;
    // The distinct phrases of a row read a part at a time, an open-addressing set that grows
    // with them: a phrase of up to three words by its ids, a longer one by its record in the
    // long-phrase table. `b` holds the length in its high half, so 0 marks an empty entry.
    struct RowPhrase {
        uint64_t a = 0;
        uint64_t b = 0;
    };
    std::vector<RowPhrase> rowSet;
    size_t rowSetUsed = 0;

    void clearRow() {
        // A set grown large for a long row goes, rather than stay for the rows to come.
        if (rowSet.size() > 4096) {
            rowSet = {};
        } else {
            std::fill(rowSet.begin(), rowSet.end(), RowPhrase{});
        }
        rowSetUsed = 0;
    }
    // Whether the phrase is new to the row; it is then added.
    bool insertRow(uint64_t a, uint64_t b) {
        if (2 * (rowSetUsed + 1) > rowSet.size()) {
            std::vector<RowPhrase> old(std::max<size_t>(1024, 2 * rowSet.size()));
            old.swap(rowSet);
            rowSetUsed = 0;
            for (const RowPhrase& e : old) {
                if (e.b != 0) insertRow(e.a, e.b);
            }
        }
        const size_t mask = rowSet.size() - 1;
        for (size_t i = mix64(a ^ (b * kGoldenMul)) & mask;; i = (i + 1) & mask) {
            RowPhrase& e = rowSet[i];
            if (e.b == 0) {
                e = RowPhrase{a, b};
                ++rowSetUsed;
                return true;
            }
            if (e.a == a && e.b == b) return false;
        }
    }
};

PhraseTally::PhraseTally(std::vector<int> lengths, bool range, Punctuation punctuation,
                         size_t sumColumns, WordRule words)
    : m_lengths(std::move(lengths)),
      m_punctuation(punctuation),
      m_wordRule(words),
      m_segmenter(makeWordSegmenter(words)) {
    std::erase_if(m_lengths, [](int len) { return len < 1; });
    for (const int len : m_lengths) m_maxLength = std::max(m_maxLength, len);
    m_lengthUpdates.assign(m_lengths.size(), 0);
    if (!m_lengths.empty()) {
        m_partBytes = std::min(kPartBytes, std::max<size_t>(4096, kPartWindows / m_lengths.size()));
    }
    if (range || sumColumns > 0) m_range = std::make_unique<RangeCounts>();
    if (sumColumns > 0) {
        m_sums = std::make_unique<PhraseSums>(sumColumns);
        m_zeroSums.resize(sumColumns);
    }
}

PhraseTally::~PhraseTally() = default;
PhraseTally::PhraseTally(PhraseTally&&) noexcept = default;
PhraseTally& PhraseTally::operator=(PhraseTally&&) noexcept = default;

void PhraseTally::expectBytes(uint64_t bytes) {
    m_plan.start(bytes, false, m_bytesSeen, m_lines, shortSizes());
}

void PhraseTally::expectLines(uint64_t lines) {
    m_plan.start(lines, true, m_bytesSeen, m_lines, shortSizes());
}

void PhraseTally::noteReadProgress(uint64_t done, uint64_t total) {
    m_plan.revise(done, total, m_bytesSeen);
}

void PhraseTally::planTables() {
    const auto room = m_plan.next(m_bytesSeen, m_lines, shortSizes());
    if (!room) return;
    for (const int length : m_lengths) {
        if (length == 1) m_short1.reserve((*room)[0]);
        if (length == 2) m_short2.with([&](auto& table) { table.reserve((*room)[1]); });
        if (length == 3) m_short3.with([&](auto& table) { table.reserve((*room)[2]); });
    }
}

template <bool Split, bool Cut>
void PhraseTally::tokenize(std::string_view line) {
    constexpr bool Runs = Split || Cut;
    ++m_lines;
    m_bytesSeen += line.size();
    size_t first = m_lineIds.size();
    const char* p = line.data();
    const char* const end = p + line.size();
    // First the line's words are found, lowered and hashed, and their dictionary slots fetched;
    // then they are looked up, by which time those slots are mostly in the cache. Lowering never
    // more than doubles a word, so the reserved buffer never moves while words point into it.
    // A long line is read a piece at a time (see kPartBytes), each piece's words counted before
    // the next is read, with a buffer of the piece's size; a short line is one piece. A piece
    // ends where a separator starts, so its words are the line's.
    const char* limit = line.size() > m_partBytes ? pieceEnd(p, end) : end;
    m_lowered.clear();
    m_lowered.reserve(2 * static_cast<size_t>(limit - p) + 16);
    m_lineWords.clear();
    if constexpr (Runs) m_runEnds.clear();
    struct Sink {
        PhraseTally& tally;
        void word(const char* text, size_t length, uint64_t head, uint64_t hash, bool) {
            tally.m_words.prefetch(hash);
            tally.m_lineWords.push_back(LineWord{text, length, head, hash});
        }
        void runEnd() {
            tally.m_runEnds.push_back(static_cast<uint32_t>(tally.m_lineWords.size()));
        }
        void cut(const char* text, size_t length) { tally.cutWord(text, length); }
    } sink{*this};
    for (;;) {
        p = scanWords<Split, Cut>(p, end, limit, m_lowered, sink);
        if (p == end) break;
        first = countPart<Runs>(first, false);
        limit = pieceEnd(p, end);
        m_lowered.reserve(2 * static_cast<size_t>(limit - p) + 16);
    }
    if (m_inParts) [[unlikely]] {
        countPart<Runs>(first, true);
        return;
    }
    countLineWords<Runs>(first);
}

template <bool Runs>
void PhraseTally::countLineWords(size_t first) {
    const bool longPhrases = m_maxLength > 3;
    for (const LineWord& w : m_lineWords) {
        m_lineIds.push_back(m_words.intern(w.text, w.length, w.head, w.hash));
        if (longPhrases) m_lineHashes.push_back(w.hash);
    }
    if (longPhrases) appendId(m_lineEnds, m_lineIds.size());
    const size_t words = m_lineIds.size() - first;
    if constexpr (Runs) {
        if (m_range) noteRowRepeats(first, words, m_runEnds);
        if (m_rowValues) addRowSums(first, words, m_runEnds);
        size_t runStart = 0;
        for (const uint32_t runEnd : m_runEnds) {
            addWindows<false>(first + runStart, runEnd - runStart, 0);
            runStart = runEnd;
        }
        addWindows<false>(first + runStart, words - runStart, 0);
    } else {
        if (m_range) noteRowRepeats(first, words, {});
        if (m_rowValues) addRowSums(first, words, {});
        addWindows<false>(first, words, 0);
    }
}

void PhraseTally::cutWord(const char* text, size_t length) {
    // A piece that is no word closes the run before it, as a word that is only punctuation does
    // when punctuation is set apart; the word pieces are lowered and hashed as whole words are.
    // The pieces together are the word, so the lowered buffer's room still holds.
    m_segmenter->segment(std::string_view(text, length), m_pieces);
    for (const WordPiece& piece : m_pieces) {
        if (!piece.word) {
            m_runEnds.push_back(static_cast<uint32_t>(m_lineWords.size()));
            continue;
        }
        const size_t at = m_lowered.size();
        appendLowerCase(std::string_view(text + piece.offset, piece.length), m_lowered);
        const char* const lowered = m_lowered.data() + at;
        const size_t n = m_lowered.size() - at;
        const uint64_t head = wordHead(lowered, n);
        const uint64_t hash = wordHash(head, lowered, n);
        m_words.prefetch(hash);
        m_lineWords.push_back(LineWord{lowered, n, head, hash});
    }
}

template <bool Part>
void PhraseTally::addWindows(size_t lineFirst, size_t words, size_t carried) {
    for (size_t k = 0; k < m_lengths.size(); ++k) {
        const int length = m_lengths[k];
        const auto n = static_cast<size_t>(length);
        // Windows that lie within the carried words were counted with the part before.
        const size_t skip = Part && carried >= n ? carried - n + 1 : 0;
        if (words < n + skip) continue;
        const size_t first = lineFirst + skip;
        m_lengthUpdates[k] += words - n + 1 - skip;
        const uint32_t* ids = m_lineIds.data();
        const auto last = static_cast<uint32_t>(lineFirst + words - n);
        switch (length) {
            case 1:
                for (auto at = static_cast<uint32_t>(first); at <= last; ++at) {
                    m_windows1.push_back(ShortWindow{ShortPhraseTable<1>::hash(ids + at), at});
                }
                break;
            case 2:
                for (auto at = static_cast<uint32_t>(first); at <= last; ++at) {
                    m_windows2.push_back(ShortWindow{ShortPhraseTable<2>::hash(ids + at), at});
                }
                break;
            case 3:
                for (auto at = static_cast<uint32_t>(first); at <= last; ++at) {
                    m_windows3.push_back(ShortWindow{ShortPhraseTable<3>::hash(ids + at), at});
                }
                break;
            default:
                for (auto at = static_cast<uint32_t>(first); at <= last; ++at) {
                    m_longWindows.push_back(LongPhraseTable::Window{
                        LongPhraseTable::hash(m_lineHashes.data() + at, length), at,
                        static_cast<uint32_t>(length)});
                }
        }
        m_pendingWindows += words - n + 1 - skip;
    }
}

const char* PhraseTally::pieceEnd(const char* p, const char* end) const {
    // The piece ends at the first separator past its size, so that no word is cut in two; a
    // word larger than a piece makes a piece of its own size.
    if (static_cast<size_t>(end - p) <= m_partBytes) return end;
    const char* q = p + m_partBytes;
    while (q < end && separatorWidth(q, end) == 0) ++q;
    return q;
}

template <bool Runs>
size_t PhraseTally::countPart(size_t first, bool last) {
    if (!m_inParts) {
        m_inParts = true;
        m_carried = 0;
        m_carriedRuns.clear();
        if (m_range) m_range->clearRow();
    }
    const bool longPhrases = m_maxLength > 3;
    for (const LineWord& w : m_lineWords) {
        appendId(m_lineIds, m_words.intern(w.text, w.length, w.head, w.hash));
        if (longPhrases) m_lineHashes.push_back(w.hash);
    }
    m_lineWords.clear();
    m_lowered.clear();
    const size_t words = m_lineIds.size() - first;
    const size_t carried = m_carried;
    // The part's runs: those of the carried words, then the new ones, which the scan numbered
    // from the first word after the carried ones.
    m_partRuns = m_carriedRuns;
    if constexpr (Runs) {
        for (const uint32_t runEnd : m_runEnds) {
            appendId(m_partRuns, runEnd + carried);
        }
        m_runEnds.clear();
    }
    if (m_range) notePartWindows(first, words, carried, m_partRuns);
    size_t runStart = 0;
    for (const uint32_t runEnd : m_partRuns) {
        addWindows<true>(first + runStart, runEnd - runStart,
                         carried > runStart ? carried - runStart : 0);
        runStart = runEnd;
    }
    addWindows<true>(first + runStart, words - runStart,
                     carried > runStart ? carried - runStart : 0);
    if (longPhrases) appendId(m_lineEnds, m_lineIds.size());
    if (last) {
        m_inParts = false;
        m_carried = 0;
        m_carriedRuns.clear();
        if (m_range) m_range->clearRow();
        return first;
    }
    // The last words (as many as a window's length less one) start the next part, with the
    // ends of runs among them.
    const size_t keep = std::min<size_t>(static_cast<size_t>(m_maxLength - 1), words);
    const size_t from = words - keep;
    m_carryIds.assign(m_lineIds.end() - static_cast<std::ptrdiff_t>(keep), m_lineIds.end());
    if (longPhrases) {
        m_carryHashes.assign(m_lineHashes.end() - static_cast<std::ptrdiff_t>(keep),
                             m_lineHashes.end());
    }
    m_carriedRuns.clear();
    for (const uint32_t runEnd : m_partRuns) {
        if (runEnd > from) appendId(m_carriedRuns, runEnd - from);
    }
    countWindows();
    m_lineIds.assign(m_carryIds.begin(), m_carryIds.end());
    if (longPhrases) m_lineHashes.assign(m_carryHashes.begin(), m_carryHashes.end());
    m_carried = keep;
    return 0;
}

void PhraseTally::notePartWindows(size_t first, size_t words, size_t carried,
                                  const std::vector<uint32_t>& runEnds) {
    // The part's counted windows, as addWindows counts them, each looked up in the row's set.
    const uint32_t* ids = m_lineIds.data() + first;
    bool sums = false;
    if (m_rowValues) {
        for (size_t c = 0; c < m_sums->columns() && !sums; ++c) sums = !m_rowValues[c].isZero();
    }
    m_sumPhrases.clear();
    uint32_t kept = LongPhraseTable::kNotKept;
    for (const int length : m_lengths) {
        const auto n = static_cast<size_t>(length);
        const size_t skip = carried >= n ? carried - n + 1 : 0;
        size_t runStart = 0;
        for (size_t r = 0; r <= runEnds.size(); ++r) {
            const size_t runEnd = r < runEnds.size() ? runEnds[r] : words;
            for (size_t at = std::max(runStart, skip); at + n <= runEnd; ++at) {
                uint64_t a = 0;
                uint64_t b = uint64_t{n} << 32;
                if (n <= 3) {
                    a = ids[at] | (n > 1 ? uint64_t{ids[at + 1]} << 32 : 0);
                    b |= n > 2 ? ids[at + 2] : 0;
                } else {
                    a = m_long.place(
                        ids, static_cast<uint32_t>(words), static_cast<uint32_t>(at), length,
                        LongPhraseTable::hash(m_lineHashes.data() + first + at, length), kept);
                }
                if (m_range->insertRow(a, b)) {
                    if (sums) m_sumPhrases.push_back({ids + at, length});
                } else {
                    ++m_range->rowRepeats[rangeKey(ids + at, length)];
                }
            }
            runStart = std::max(runStart, runEnd);
        }
    }
    if (sums) m_sums->addAll(m_sumPhrases.data(), m_sumPhrases.size(), m_rowValues);
}

template <typename First, typename Repeat>
void PhraseTally::forEachLineWindow(size_t first, size_t words,
                                    const std::vector<uint32_t>& runEnds,
                                    std::vector<uint32_t>& seen, First&& onFirst,
                                    Repeat&& onRepeat) const {
    // Each window of the line goes into a set just large enough for the line's windows; one that
    // is already there is a repeat in this row. Lines are short, so the set stays in the cache.
    // Windows are those counted: within a run of words, where punctuation splits the line.
    const uint32_t* ids = m_lineIds.data() + first;
    constexpr uint32_t kEmpty = UINT32_MAX;
    for (const int length : m_lengths) {
        const auto n = static_cast<size_t>(length);
        if (words < n) continue;
        const size_t windows = words - n + 1;
        if (windows == 1) {
            // One window, no repeat: no set. It counts unless a run ends inside it.
            size_t run = 0;
            while (run < runEnds.size() && runEnds[run] == 0) ++run;
            if (run == runEnds.size() || runEnds[run] >= n) onFirst(ids, length);
            continue;
        }
        const size_t mask = std::bit_ceil(2 * windows) - 1;
        seen.assign(mask + 1, kEmpty);
        size_t run = 0;
        for (size_t at = 0; at < windows; ++at) {
            // A window that would run past its run's end is not one the line counts.
            while (run < runEnds.size() && runEnds[run] <= at) ++run;
            if (run < runEnds.size() && at + n > runEnds[run]) continue;
            uint64_t h = n;
            for (size_t j = 0; j < n; ++j) {
                h = (h ^ ids[at + j]) * 0x9E3779B97F4A7C15ull;
                h ^= h >> 32;
            }
            for (size_t i = h & mask;; i = (i + 1) & mask) {
                if (seen[i] == kEmpty) {
                    seen[i] = static_cast<uint32_t>(at);
                    onFirst(ids + at, length);
                    break;
                }
                if (std::equal(ids + at, ids + at + n, ids + seen[i])) {
                    onRepeat(ids + at, length);
                    break;
                }
            }
        }
    }
}

void PhraseTally::noteRowRepeats(size_t first, size_t words, const std::vector<uint32_t>& runEnds) {
    forEachLineWindow(
        first, words, runEnds, m_range->seen, [](const uint32_t*, int) {},
        [&](const uint32_t* ids, int length) { ++m_range->rowRepeats[rangeKey(ids, length)]; });
}

void PhraseTally::addRowSums(size_t first, size_t words, const std::vector<uint32_t>& runEnds) {
    // A line whose numbers are all zero (or absent) adds nothing to any phrase.
    const size_t columns = m_sums->columns();
    bool any = false;
    for (size_t c = 0; c < columns && !any; ++c) any = !m_rowValues[c].isZero();
    if (!any) return;
    // Each distinct window of the line adds the numbers once.
    m_sumPhrases.clear();
    forEachLineWindow(
        first, words, runEnds, m_sumSeen,
        [&](const uint32_t* ids, int length) {
            m_sumPhrases.push_back({ids, length});
        },
        [](const uint32_t*, int) {});
    m_sums->addAll(m_sumPhrases.data(), m_sumPhrases.size(), m_rowValues);
}

const Decimal* PhraseTally::sumsOf(const uint32_t* ids, int length) const {
    if (!m_sums) return nullptr;
    const Decimal* found = m_sums->find(ids, length);
    return found ? found : m_zeroSums.data();
}

template <typename Table>
void PhraseTally::countShortWindows(Table& table, std::vector<ShortWindow>& windows) {
    // Each window's slot is fetched a few windows ahead of its count, so that several misses are
    // on their way at once instead of one after another.
    constexpr size_t kAhead = 32;
    const size_t n = windows.size();
    const uint32_t* ids = m_lineIds.data();
    for (size_t i = 0; i < n && i < kAhead; ++i) table.prefetch(windows[i].hash);
    for (size_t i = 0; i < n; ++i) {
        if (i + kAhead < n) table.prefetch(windows[i + kAhead].hash);
        table.add(ids + windows[i].start, windows[i].hash, 1);
    }
    windows.clear();
}

void PhraseTally::countWindows() {
    countShortWindows(m_short1, m_windows1);
    fitWords();
    m_short2.with([&](auto& table) { countShortWindows(table, m_windows2); });
    m_short3.with([&](auto& table) { countShortWindows(table, m_windows3); });
    m_long.addWindows(m_longWindows, m_lineIds.data(), m_lineEnds);
    m_longWindows.clear();
    m_lineEnds.clear();
    m_updates += m_pendingWindows;
    m_pendingWindows = 0;
    m_lineIds.clear();
    m_lineHashes.clear();
    if (m_plan.due(m_bytesSeen, m_lines)) planTables();
}

void PhraseTally::addAnyPhrase(const uint32_t* ids, int length, uint64_t count) {
    switch (length) {
        case 1:
            m_short1.add(ids, ShortPhraseTable<1>::hash(ids), count);
            return;
        case 2:
            fitWords();
            m_short2.with(
                [&](auto& table) { table.add(ids, ShortPhraseTable<2>::hash(ids), count); });
            return;
        case 3:
            fitWords();
            m_short3.with(
                [&](auto& table) { table.add(ids, ShortPhraseTable<3>::hash(ids), count); });
            return;
        default:
            break;
    }
    std::vector<uint64_t> hashes(static_cast<size_t>(length));
    for (int j = 0; j < length; ++j) hashes[j] = m_words.hashOf(ids[j]);
    m_long.add(ids, length, LongPhraseTable::hash(hashes.data(), length), count);
}

template <typename F>
void PhraseTally::forEachPhrase(F&& visit, size_t part, size_t parts, uint64_t minCount) const {
    m_short1.forEach([&](const uint32_t* ids, uint64_t count) { visit(ids, 1, count, 0u); }, part,
                     parts, minCount);
    m_short2.with([&](const auto& table) {
        table.forEach([&](const uint32_t* ids, uint64_t count) { visit(ids, 2, count, 0u); }, part,
                      parts, minCount);
    });
    m_short3.with([&](const auto& table) {
        table.forEach([&](const uint32_t* ids, uint64_t count) { visit(ids, 3, count, 0u); }, part,
                      parts, minCount);
    });
    m_long.forEach(visit, part, parts, minCount);
}

void PhraseTally::tokenizeLine(std::string_view line) {
    const bool split = m_punctuation == Punctuation::Split;
    if (m_segmenter) {
        split ? tokenize<true, true>(line) : tokenize<false, true>(line);
    } else {
        split ? tokenize<true, false>(line) : tokenize<false, false>(line);
    }
}

template <bool Split, bool Cut>
void PhraseTally::tokenizeLines(const std::string_view* lines, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        tokenize<Split, Cut>(lines[i]);
        if (m_pendingWindows >= kBatchWindows) countWindows();
    }
}

void PhraseTally::addLine(std::string_view line) {
    if (m_lengths.empty()) {
        ++m_lines;
        return;
    }
    tokenizeLine(line);
    countWindows();
}

void PhraseTally::addLines(const std::string_view* lines, size_t count, const Decimal* values) {
    if (m_lengths.empty()) {
        m_lines += count;
        return;
    }
    if (values && m_sums) {
        // Lines with numbers go one at a time, each with its own: a tally that sums is never
        // the fast path of a count that does not.
        const size_t columns = m_sums->columns();
        for (size_t i = 0; i < count; ++i) {
            m_rowValues = values + i * columns;
            try {
                tokenizeLine(lines[i]);
            } catch (...) {
                // A long row stopped between its parts is over: the next line starts afresh.
                m_rowValues = nullptr;
                m_inParts = false;
                throw;
            }
            if (m_pendingWindows >= kBatchWindows) countWindows();
        }
        m_rowValues = nullptr;
        countWindows();
        return;
    }
    // The rule is chosen once for all the lines, so that keeping punctuation, and cutting no
    // words, costs nothing.
    const bool split = m_punctuation == Punctuation::Split;
    if (m_segmenter) {
        split ? tokenizeLines<true, true>(lines, count) : tokenizeLines<false, true>(lines, count);
    } else {
        split ? tokenizeLines<true, false>(lines, count)
              : tokenizeLines<false, false>(lines, count);
    }
    countWindows();
}

std::optional<LineScanner> PhraseTally::lineScanner() const {
    if (m_lengths.empty() || m_segmenter) return std::nullopt;
    return LineScanner(m_punctuation == Punctuation::Split, m_partBytes);
}

void PhraseTally::addScannedLines(const std::string_view* lines, size_t count,
                                  const ScannedLines& scanned, const Decimal* values) {
    if (m_lengths.empty()) {
        m_lines += count;
        return;
    }
    try {
        m_punctuation == Punctuation::Split ? addScanned<true>(lines, count, scanned, values)
                                            : addScanned<false>(lines, count, scanned, values);
    } catch (...) {
        // A total too large stops the count; a long row stopped between its parts is over.
        m_rowValues = nullptr;
        m_inParts = false;
        throw;
    }
    m_rowValues = nullptr;
    countWindows();
}

template <bool Split>
void PhraseTally::addScanned(const std::string_view* lines, size_t count,
                             const ScannedLines& scanned, const Decimal* values) {
    const size_t columns = values && m_sums ? m_sums->columns() : 0;
    const ScannedLines::Word* word = scanned.m_words.data();
    const uint32_t* runEnd = scanned.m_runEnds.data();
    for (size_t i = 0; i < count; ++i) {
        if (columns) m_rowValues = values + i * columns;
        const uint32_t n = scanned.m_lineWords[i];
        if (n == ScannedLines::kUnscanned) {
            tokenize<Split, false>(lines[i]);
        } else {
            ++m_lines;
            m_bytesSeen += lines[i].size();
            // The words' dictionary slots are fetched for the whole line before the first is
            // looked up, as the tokenizer's own scan does.
            m_lineWords.clear();
            for (const ScannedLines::Word* w = word; w != word + n; ++w) {
                m_words.prefetch(w->hash);
                // A word's head in one load where eight bytes from its start are the buffer's:
                // always in the lowered text, which is padded, and in a line but near its end.
                const char* text;
                bool whole;
                if (w->at & ScannedLines::kInLowered) {
                    text = scanned.m_lowered.data() + (w->at & ~ScannedLines::kInLowered);
                    whole = true;
                } else {
                    text = lines[i].data() + w->at;
                    whole = lines[i].size() - w->at >= 8;
                }
                const uint64_t head = w->length >= 8 ? load8(text)
                                      : whole        ? load8(text) & lowBytes(w->length)
                                                     : loadTail(text, w->length);
                m_lineWords.push_back(LineWord{text, w->length, head, w->hash});
            }
            word += n;
            if constexpr (Split) {
                const uint32_t runs = scanned.m_lineRuns[i];
                m_runEnds.assign(runEnd, runEnd + runs);
                runEnd += runs;
            }
            countLineWords<Split>(m_lineIds.size());
        }
        if (m_pendingWindows >= kBatchWindows) countWindows();
    }
}

void PhraseTally::merge(const PhraseTally& other, MergedLines lines, unsigned threads) {
    std::vector<uint32_t> translate(other.m_words.size());
    for (uint32_t id = 0; id < other.m_words.size(); ++id) {
        translate[id] = m_words.intern(other.m_words.text(id));
    }
    // Their words may take this tally past what packed slots hold, even with no phrase of theirs
    // to count.
    fitWords();
    // Room for at least as many phrases as theirs before any is added. Theirs come in the order
    // of their tables, which is their hashes' order; merged into an empty tally (the same word
    // ids, so the same hashes) they would arrive in the order of this tally's home slots, and
    // in a table smaller than theirs pile up into one run of full slots, each probe walking it,
    // until the table grew: a first merge took thirty times as long as the next.
    m_short1.reserve(std::max(m_short1.size(), other.m_short1.size()));
    m_short2.with([&](auto& table) {
        table.reserve(std::max(m_short2.size(), other.m_short2.size()));
    });
    m_short3.with([&](auto& table) {
        table.reserve(std::max(m_short3.size(), other.m_short3.size()));
    });
    std::vector<uint32_t> ids;
    const bool range = m_range && other.m_range;
    // A phrase of both is in one file more only when their file is another.
    const bool moreFiles = range && lines == MergedLines::OtherFiles;
    if (range) {
        // Their rows are other rows: their repeats add up, as do their files when other. A row
        // is wholly in one tally or the other, so no repeat is in both.
        auto mergeMap = [&](const std::unordered_map<std::string, uint64_t>& from,
                            std::unordered_map<std::string, uint64_t>& into) {
            for (const auto& [key, n] : from) {
                ids.resize(key.size() / sizeof(uint32_t));
                std::memcpy(ids.data(), key.data(), key.size());
                for (uint32_t& id : ids) id = translate[id];
                into[rangeKey(ids.data(), static_cast<int>(ids.size()))] += n;
            }
        };
        mergeMap(other.m_range->rowRepeats, m_range->rowRepeats);
        if (moreFiles) mergeMap(other.m_range->moreFiles, m_range->moreFiles);
    }
    if (m_sums && other.m_sums) {
        other.m_sums->forEach([&](const uint32_t* theirs, int length, const Decimal* totals) {
            ids.resize(static_cast<size_t>(length));
            for (int j = 0; j < length; ++j) ids[j] = translate[theirs[j]];
            m_sums->add(ids.data(), length, totals);
        });
    }
    // Their phrases, a table of theirs at a time (0 to 2: the short tables; 3: the long one).
    // Phrases of up to three words are added a batch at a time, as the windows of lines are:
    // each slot is fetched a few phrases ahead of its add. Otherwise a merge of two large tallies
    // waits on memory for nearly every phrase. A batch holds no phrase twice, so a phrase looked
    // up before its batch is added is looked up as one at a time.
    auto addTable = [&](int table) {
        std::vector<uint32_t> mine;
        MergeBatch batch(table + 1);
        auto addBatch = [&] {
            if (batch.counts.empty()) return;
            if (table == 0) {
                addPrefetched(m_short1, batch);
            } else if (table == 1) {
                m_short2.with([&](auto& t) { addPrefetched(t, batch); });
            } else {
                m_short3.with([&](auto& t) { addPrefetched(t, batch); });
            }
            batch.clear();
        };
        auto add = [&](const uint32_t* theirs, int length, uint64_t count) {
            mine.resize(static_cast<size_t>(length));
            for (int j = 0; j < length; ++j) mine[j] = translate[theirs[j]];
            // A phrase already here was met in a file of this tally: theirs is one file more.
            if (moreFiles && countOf(mine.data(), length) > 0) {
                ++m_range->moreFiles[rangeKey(mine.data(), length)];
            }
            if (length > 3) {
                addAnyPhrase(mine.data(), length, count);
                return;
            }
            batch.ids.insert(batch.ids.end(), mine.begin(), mine.end());
            batch.hashes.push_back(length == 1   ? ShortPhraseTable<1>::hash(mine.data())
                                   : length == 2 ? ShortPhraseTable<2>::hash(mine.data())
                                                 : ShortPhraseTable<3>::hash(mine.data()));
            batch.counts.push_back(count);
            if (batch.counts.size() >= kBatchWindows) addBatch();
        };
        auto visit = [&](const uint32_t* theirs, uint64_t count) { add(theirs, table + 1, count); };
        if (table == 0) {
            other.m_short1.forEach(visit);
        } else if (table == 1) {
            other.m_short2.with([&](const auto& t) { t.forEach(visit); });
        } else if (table == 2) {
            other.m_short3.with([&](const auto& t) { t.forEach(visit); });
        } else {
            other.m_long.forEach([&](const uint32_t* theirs, int length, uint64_t count, uint32_t) {
                add(theirs, length, count);
            });
        }
        addBatch();
    };
    if (threads < 2 || moreFiles) {
        for (int table = 0; table < 4; ++table) addTable(table);
    } else {
        // Each table takes only its own phrases, so two threads can fill two tables at once; the
        // tables are dealt to the two, largest first, to the one with fewer phrases so far. Files
        // told apart look up every table (countOf), so such a merge stays on one thread.
        const uint64_t sizes[4] = {other.m_short1.size(), other.m_short2.size(),
                                   other.m_short3.size(), other.m_long.size()};
        int order[4] = {0, 1, 2, 3};
        std::sort(order, order + 4, [&](int a, int b) { return sizes[a] > sizes[b]; });
        std::vector<int> dealt[2];
        uint64_t load[2] = {0, 0};
        for (const int table : order) {
            const int to = load[0] <= load[1] ? 0 : 1;
            dealt[to].push_back(table);
            load[to] += sizes[table];
        }
        auto fill = [&](int half) {
            for (const int table : dealt[half]) addTable(table);
        };
        inParallel([&] { fill(0); }, [&] { fill(1); });
    }
    m_updates += other.m_updates;
    m_lines += other.m_lines;
    for (size_t k = 0; k < m_lengths.size() && k < other.m_lengthUpdates.size(); ++k) {
        m_lengthUpdates[k] += other.m_lengthUpdates[k];
    }
}

void PhraseTally::visitBeside(const PhraseTally& other, const BesideVisitor& visit,
                              size_t parts) const {
    constexpr uint32_t kUnknown = UINT32_MAX;
    auto translation = [](const PhraseTally& from, const PhraseTally& to) {
        std::vector<uint32_t> ids(from.m_words.size());
        for (uint32_t id = 0; id < ids.size(); ++id) {
            const int64_t found = to.m_words.find(from.m_words.text(id));
            ids[id] = found < 0 ? kUnknown : static_cast<uint32_t>(found);
        }
        return ids;
    };
    const std::vector<uint32_t> toOther = translation(*this, other);
    const std::vector<uint32_t> toThis = translation(other, *this);
    // The count in `to` of the phrase whose ids in `from` are given; 0 when one of its words is
    // not even a word there.
    auto countThere = [](const PhraseTally& to, const std::vector<uint32_t>& translate,
                         const uint32_t* from, int length, std::vector<uint32_t>& ids) -> uint64_t {
        ids.resize(static_cast<size_t>(length));
        for (int j = 0; j < length; ++j) {
            ids[j] = translate[from[j]];
            if (ids[j] == kUnknown) return 0;
        }
        return to.countOf(ids.data(), length);
    };
    auto walk = [&](size_t part) {
        std::vector<uint32_t> ids;
        std::string text;
        forEachPhrase(
            [&](const uint32_t* mine, int length, uint64_t count, uint32_t) {
                const uint64_t there = countThere(other, toOther, mine, length, ids);
                text.clear();
                appendPhraseText(mine, length, text);
                visit(part, text, length, count, there);
            },
            part, parts);
        // Theirs that this tally lacks; those it has were visited above.
        other.forEachPhrase(
            [&](const uint32_t* theirs, int length, uint64_t count, uint32_t) {
                if (countThere(*this, toThis, theirs, length, ids) > 0) return;
                text.clear();
                other.appendPhraseText(theirs, length, text);
                visit(part, text, length, 0, count);
            },
            part, parts);
    };
    if (parts < 2) {
        walk(0);
    } else {
        inParallel([&] { walk(0); }, [&] { walk(1); });
    }
}

void PhraseTally::appendPhraseText(const uint32_t* ids, int length, std::string& out,
                                   size_t limit) const {
    for (int j = 0; j < length && out.size() < limit; ++j) {
        if (j > 0) out.push_back(' ');
        out += m_words.text(ids[j]);
    }
}

bool PhraseTally::phraseIds(std::string_view phrase, std::vector<uint32_t>& ids) const {
    size_t start = 0;
    while (start <= phrase.size()) {
        size_t end = phrase.find(' ', start);
        if (end == std::string_view::npos) end = phrase.size();
        const int64_t id = m_words.find(phrase.substr(start, end - start));
        if (id < 0) return false;
        ids.push_back(static_cast<uint32_t>(id));
        start = end + 1;
    }
    return true;
}

uint64_t PhraseTally::countOf(const uint32_t* ids, int length) const {
    if (length == 1) return m_short1.find(ids);
    if (length == 2) return m_short2.with([&](const auto& table) { return table.find(ids); });
    if (length == 3) return m_short3.with([&](const auto& table) { return table.find(ids); });
    // Looked up a million times when two tallies are compared: no allocation for the usual
    // lengths.
    std::array<uint64_t, 16> few{};
    std::vector<uint64_t> many;
    uint64_t* hashes = few.data();
    if (length > static_cast<int>(few.size())) {
        many.resize(static_cast<size_t>(length));
        hashes = many.data();
    }
    for (int j = 0; j < length; ++j) hashes[j] = m_words.hashOf(ids[j]);
    return m_long.find(ids, length, LongPhraseTable::hash(hashes, length));
}

uint64_t PhraseTally::occurrences(int length) const {
    for (size_t k = 0; k < m_lengths.size(); ++k) {
        if (m_lengths[k] == length) return m_lengthUpdates[k];
    }
    return 0;
}

uint64_t PhraseTally::frequency(std::string_view phrase) const {
    std::vector<uint32_t> ids;
    if (!phraseIds(phrase, ids)) return 0;
    return countOf(ids.data(), static_cast<int>(ids.size()));
}

PhraseRange PhraseTally::rangeOf(const uint32_t* ids, int length, uint64_t count) const {
    if (!m_range || count == 0) return {};
    const std::string key = rangeKey(ids, length);
    const auto repeats = m_range->rowRepeats.find(key);
    const auto files = m_range->moreFiles.find(key);
    return PhraseRange{count - (repeats == m_range->rowRepeats.end() ? 0 : repeats->second),
                       1 + (files == m_range->moreFiles.end() ? 0 : files->second)};
}

PhraseRange PhraseTally::range(std::string_view phrase) const {
    std::vector<uint32_t> ids;
    if (!phraseIds(phrase, ids)) return {};
    const int length = static_cast<int>(ids.size());
    return rangeOf(ids.data(), length, countOf(ids.data(), length));
}

const Decimal* PhraseTally::sums(std::string_view phrase) const {
    if (!m_sums) return nullptr;
    std::vector<uint32_t> ids;
    if (!phraseIds(phrase, ids)) return m_zeroSums.data();
    return sumsOf(ids.data(), static_cast<int>(ids.size()));
}

uint64_t PhraseTally::memoryBytes() const {
    return m_words.memoryBytes() + m_long.memoryBytes() + m_short1.memoryBytes() +
           m_short2.memoryBytes() + m_short3.memoryBytes() + (m_sums ? m_sums->memoryBytes() : 0);
}

template <typename Counted, typename Emit>
void PhraseTally::listResults(Counted&& counted, Emit&& emit, uint64_t minFrequency,
                              ResultOrder order, unsigned threads) const {
    // Each listed phrase is a sort entry of 40 bytes (its order key and its words); its text is
    // written out only when it is handed on.
    const bool ascending = order == ResultOrder::Ascending;
    auto textOf = [&](const PhraseEntry& e, std::string& text) -> std::string_view {
        text.clear();
        if (e.length <= 3) {
            appendPhraseText(e.words, static_cast<int>(e.length), text);
        } else {
            appendPhraseText(m_long.idsAt(e.words[0]), m_long.lengthAt(e.words[0]), text);
        }
        return text;
    };
    auto rangeAt = [&](const PhraseEntry& e, uint64_t frequency) -> PhraseRange {
        if (!m_range) return {};
        if (e.length <= 3) return rangeOf(e.words, static_cast<int>(e.length), frequency);
        return rangeOf(m_long.idsAt(e.words[0]), m_long.lengthAt(e.words[0]), frequency);
    };
    auto sumsAt = [&](const PhraseEntry& e) -> const Decimal* {
        if (!m_sums) return nullptr;
        if (e.length <= 3) return sumsOf(e.words, static_cast<int>(e.length));
        return sumsOf(m_long.idsAt(e.words[0]), m_long.lengthAt(e.words[0]));
    };
    // One share of the tables listed and sorted on its own. The phrases are counted by
    // frequency first, so that each is listed straight into the run of its frequency (those met
    // kExactBelow times or more share one run) and the entries take exactly their room; each run
    // of one frequency is then sorted by its texts alone. Sorting by frequency in place instead
    // moved nearly every entry across the whole list once more, a wait on memory for each.
    constexpr uint64_t kExactBelow = 4096;
    auto runOf = [&](uint64_t count) -> size_t {
        const uint64_t run = std::min(count, kExactBelow);
        return static_cast<size_t>(ascending ? run : kExactBelow - run);
    };
    auto sortShare = [&](size_t part, size_t parts, std::vector<PhraseEntry>& entries) {
        std::vector<size_t> runStart(kExactBelow + 2, 0);
        forEachPhrase([&](const uint32_t*, int, uint64_t count,
                          uint32_t) { ++runStart[runOf(count) + 1]; },
                      part, parts, minFrequency);
        for (size_t r = 1; r < runStart.size(); ++r) runStart[r] += runStart[r - 1];
        entries.resize(runStart.back());
        std::vector<size_t> next(runStart.begin(), runStart.end() - 1);
        std::string prefix;
        forEachPhrase(
            [&](const uint32_t* ids, int length, uint64_t count, uint32_t record) {
                prefix.clear();
                appendPhraseText(ids, length, prefix, 16);
                PhraseEntry& e = entries[next[runOf(count)]++];
                e = PhraseEntry{orderedBytes(prefix, 0),
                                ascending ? count : ~count,
                                orderedBytes(prefix, 8),
                                {record, 0, 0},
                                static_cast<uint32_t>(length)};
                if (length <= 3) std::copy(ids, ids + length, e.words);
            },
            part, parts, minFrequency);
        std::string a, b;
        auto lessText = [&](const PhraseEntry& x, const PhraseEntry& y) {
            return lessUtf16(textOf(x, a), textOf(y, b));
        };
        for (size_t r = 0; r + 1 < runStart.size(); ++r) {
            const bool oneFrequency = r != runOf(kExactBelow);
            sortEntryRange(entries.data() + runStart[r], entries.data() + runStart[r + 1],
                           lessText, oneFrequency ? 8 : 0);
        }
    };
    // Hands on entries in order from place `at` of the list, as part `half`. A cache line of its
    // own, as the two halves' hands are used at once.
    struct alignas(64) Hand {
        Emit& emit;
        decltype(textOf)& write;
        decltype(rangeAt)& range;
        decltype(sumsAt)& sums;
        bool ascending;
        int half;
        size_t at;
        std::string text;

        void operator()(const PhraseEntry& e) {
            const uint64_t frequency = ascending ? e.frequency : ~e.frequency;
            emit(half, at++, write(e, text), static_cast<int>(e.length), frequency,
                 range(e, frequency), sums(e));
        }
    };
    if (threads == 1 || distinctPhrases() < kParallelRows) {
        std::vector<PhraseEntry> entries;
        sortShare(0, 1, entries);
        counted(entries.size());
        Hand hand{emit, textOf, rangeAt, sumsAt, ascending, 0, 0, {}};
        for (const PhraseEntry& e : entries) hand(e);
        return;
    }
    // Millions of phrases: two threads each list and sort half of every table; then the two
    // sorted halves are merged, the first half of the list on this thread and the second on
    // another, each from where a merge would have reached it (found by a binary search).
    std::vector<PhraseEntry> first;
    std::vector<PhraseEntry> second;
    inParallel([&] { sortShare(0, 2, first); }, [&] { sortShare(1, 2, second); });
    const size_t na = first.size();
    const size_t nb = second.size();
    counted(na + nb);
    // Does y (from the second) go before x (from the first)? Each thread has scratch space for
    // the texts of its own, on a cache line of its own.
    struct alignas(64) Scratch {
        std::string y, x;
    } scratch[2];
    auto before = [&](int half, size_t j, size_t i) {
        const PhraseEntry& y = second[j];
        const PhraseEntry& x = first[i];
        if (y.frequency != x.frequency) return y.frequency < x.frequency;
        if (y.head != x.head) return y.head < x.head;
        if (y.next != x.next) return y.next < x.next;
        return lessUtf16(textOf(y, scratch[half].y), textOf(x, scratch[half].x));
    };
    Hand hands[2] = {{emit, textOf, rangeAt, sumsAt, ascending, 0, 0, {}},
                     {emit, textOf, rangeAt, sumsAt, ascending, 1, (na + nb) / 2, {}}};
    mergeInHalves(na, nb, before, [&](int half, size_t, bool fromB, size_t i) {
        hands[half](fromB ? second[i] : first[i]);
    });
}

void PhraseTally::visitResults(const ResultVisitor& visit, uint64_t minFrequency, ResultOrder order,
                               unsigned threads) const {
    visitListed([&](std::string_view phrase, int words, uint64_t frequency, PhraseRange,
                    const Decimal*) { visit(phrase, words, frequency); },
                minFrequency, order, threads);
}

void PhraseTally::visitResults(const RangeVisitor& visit, uint64_t minFrequency, ResultOrder order,
                               unsigned threads) const {
    visitListed([&](std::string_view phrase, int words, uint64_t frequency, PhraseRange range,
                    const Decimal*) { visit(phrase, words, frequency, range); },
                minFrequency, order, threads);
}

void PhraseTally::visitResults(const SumVisitor& visit, uint64_t minFrequency, ResultOrder order,
                               unsigned threads) const {
    visitListed(visit, minFrequency, order, threads);
}

void PhraseTally::visitResultsInHalves(const SumVisitor& first, const SumVisitor& second,
                                       uint64_t minFrequency, ResultOrder order,
                                       unsigned threads) const {
    listResults([](size_t) {},
                [&](int half, size_t, std::string_view phrase, int words, uint64_t frequency,
                    PhraseRange range, const Decimal* sums) {
                    (half == 0 ? first : second)(phrase, words, frequency, range, sums);
                },
                minFrequency, order, threads);
}

template <typename Visit>
void PhraseTally::visitListed(Visit&& visit, uint64_t minFrequency, ResultOrder order,
                              unsigned threads) const {
    // The list's first half goes to `visit` as it is merged; the second half, merged at the same
    // time on another thread, waits as bare text (a few dozen bytes a phrase) until then. This
    // happens while the tally and the sorted list are held, so the waiting half takes no more
    // than it needs: its records are reserved for the half's length at its first phrase, and its
    // texts fill blocks that never move (a string doubling as it grew held its old and new copies
    // at once, tens of megabytes for a million phrases).
    struct Waiting {
        const char* text;
        size_t length;
        int words;
        uint64_t frequency;
    };
    constexpr size_t kBlockBytes = size_t{4} << 20;
    std::vector<std::unique_ptr<char[]>> blocks;
    char* blockAt = nullptr;
    size_t blockRoom = 0;
    auto keep = [&](std::string_view phrase) -> const char* {
        if (phrase.size() > blockRoom || !blockAt) {
            blockRoom = std::max(kBlockBytes, phrase.size());
            blocks.push_back(std::make_unique_for_overwrite<char[]>(blockRoom));
            blockAt = blocks.back().get();
        }
        char* const at = blockAt;
        std::memcpy(at, phrase.data(), phrase.size());
        blockAt += phrase.size();
        blockRoom -= phrase.size();
        return at;
    };
    std::vector<Waiting> waiting;
    std::vector<PhraseRange> waitingRange;  // beside them, when the tally counts range
    std::vector<Decimal> waitingSums;       // and their totals, when it sums
    const size_t columns = sumColumns();
    size_t listed = 0;
    listResults([&](size_t n) { listed = n; },
                [&](int half, size_t, std::string_view phrase, int words, uint64_t frequency,
                    PhraseRange range, const Decimal* sums) {
                    if (half == 0) {
                        visit(phrase, words, frequency, range, sums);
                        return;
                    }
                    if (waiting.capacity() == 0) {
                        const size_t second = listed - listed / 2;
                        waiting.reserve(second);
                        if (m_range) waitingRange.reserve(second);
                        if (sums) waitingSums.reserve(second * columns);
                    }
                    waiting.push_back(Waiting{keep(phrase), phrase.size(), words, frequency});
                    if (m_range) waitingRange.push_back(range);
                    if (sums) waitingSums.insert(waitingSums.end(), sums, sums + columns);
                },
                minFrequency, order, threads);
    for (size_t i = 0; i < waiting.size(); ++i) {
        const Waiting& w = waiting[i];
        visit(std::string_view(w.text, w.length), w.words, w.frequency,
              m_range ? waitingRange[i] : PhraseRange{},
              m_sums ? waitingSums.data() + i * columns : nullptr);
    }
}

std::vector<ResultRow> PhraseTally::resultRows(uint64_t minFrequency, ResultOrder order,
                                               unsigned threads) const {
    // Both halves of the list fill their own places.
    std::vector<ResultRow> rows;
    listResults(
        [&](size_t n) { rows.resize(n); },
        [&](int, size_t at, std::string_view phrase, int words, uint64_t frequency,
            PhraseRange range, const Decimal* sums) {
            rows[at] = ResultRow{std::string(phrase), words, frequency, range.rows, range.files};
            if (sums) rows[at].sums.assign(sums, sums + sumColumns());
        },
        minFrequency, order, threads);
    return rows;
}

}  // namespace kestrium
