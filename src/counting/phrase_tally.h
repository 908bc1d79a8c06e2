// The phrase tally: every run of N consecutive words of a line, lower-cased, counted.
//
// The tally reads lines into words and coordinates the parts that do the rest: the word
// dictionary (words interned once, as ids), the phrase tables (phrases of one to three words in
// tables of their own, longer ones in the long-phrase table), the table plan (their sizes ahead
// of a large input) and the result order. Counting a phrase costs a hash and, usually, one or two
// memory reads. Tallies of separate inputs can be merged, which lets several files be counted at
// once on several cores.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decimal.h"
#include "line_scanner.h"
#include "long_phrase_table.h"
#include "phrase_sums.h"
#include "result_row.h"
#include "short_phrase_table.h"
#include "table_plan.h"
#include "word_dictionary.h"
#include "word_edges.h"
#include "word_segmenter.h"

namespace kestrium {

class PhraseTally {
public:
    // `lengths`: the phrase lengths to count (see PhraseLengthSet::countedLengths()).
    // `range`: also count, per phrase, the lines (rows) and the inputs (files) it occurs in; see
    // PhraseRange. A tally counts one file's lines; merging tallies adds their files.
    // `punctuation`: whether punctuation at word edges is part of the words or sets them apart.
    // `sumColumns`: how many numbers each line brings (see addLines), added up per phrase over
    // the lines that hold it; a tally that sums counts range too.
    // `words`: how a line is cut into words. With WordRule::Dictionary, a word holding a script
    // written without spaces (Chinese, Japanese, Thai...) is cut into its words; its pieces that
    // are no word (punctuation such as "。") end a run of words, as punctuation set apart does,
    // whatever `punctuation` says. Other words are read as `punctuation` says.
    explicit PhraseTally(std::vector<int> lengths = {}, bool range = false,
                         Punctuation punctuation = Punctuation::Keep, size_t sumColumns = 0,
                         WordRule words = WordRule::Spaces);
    PhraseTally(std::vector<int> lengths, Punctuation punctuation, bool range = false)
        : PhraseTally(std::move(lengths), range, punctuation) {}
    ~PhraseTally();
    PhraseTally(PhraseTally&&) noexcept;
    PhraseTally& operator=(PhraseTally&&) noexcept;
    PhraseTally(const PhraseTally&) = delete;
    PhraseTally& operator=(const PhraseTally&) = delete;

    const std::vector<int>& lengths() const { return m_lengths; }
    bool countsRange() const { return m_range != nullptr; }
    size_t sumColumns() const { return m_sums ? m_sums->columns() : 0; }
    Punctuation punctuation() const { return m_punctuation; }
    WordRule wordRule() const { return m_wordRule; }

    // Tells the tally about how many bytes of lines are still to come, so that it can size its
    // tables early (see TablePlan) instead of letting them grow a doubling at a time.
    void expectBytes(uint64_t bytes);
    // The same, told how many lines are to come (a sheet that declares its extent before its
    // rows). The first parts' bytes stand in for the whole: a count that is far off only makes
    // the tables grow as they would untold.
    void expectLines(uint64_t lines);
    // The input last announced in bytes is `done` of `total` read by its reader's own measure
    // (markup, where the bytes announced were only an estimate of the text in it): the tally
    // takes the bytes counted since the announcement for that share of the whole.
    void noteReadProgress(uint64_t done, uint64_t total);

    // Counts one line exactly as read (cells separated by TAB): the line is cleaned, split into
    // words, and every window of each length is lower-cased and counted. Phrases never run
    // from one line into the next.
    void addLine(std::string_view line);
    // The same for many lines at once, which is faster: the table is read for many phrases at
    // a time.
    // With `values` (in a tally that sums columns: sumColumns() numbers per line, line after
    // line), each line adds its numbers once to every distinct phrase it holds: a phrase twice in
    // a line adds the line's numbers once, as the line counts once in its rows. Throws
    // SumOverflow when a total cannot be held exactly.
    void addLines(const std::string_view* lines, size_t count, const Decimal* values = nullptr);
    // The tally's word rule, to find the words of lines on another thread while this one
    // counts; none for a rule the scan does not make ahead (words cut by a dictionary, whose
    // segmenter is the tally's own) or a tally that counts no phrases.
    std::optional<LineScanner> lineScanner() const;
    // As addLines, for lines a lineScanner() of this tally has scanned into `scanned`: the same
    // counts, the words found on the scanning thread.
    void addScannedLines(const std::string_view* lines, size_t count, const ScannedLines& scanned,
                         const Decimal* values = nullptr);

    // What the lines of a tally merged into another are to it.
    enum class MergedLines {
        // Other rows of other files: a phrase in both tallies is in one file more.
        OtherFiles,
        // Other rows of the one file both tallies count, as when a file's rows are counted on
        // two threads: a phrase in both is in that file still. Both tallies must count rows of
        // that one file only.
        SameFile,
    };
    // Adds every phrase of `other` (which must count the same lengths, and range if this does)
    // to this tally. The other tally's lines are other rows; its file another file, unless
    // `lines` says they are rows of the same file. With `threads` 2, the tables of phrases of
    // different lengths are filled on two threads at once, when that may be done (not when files
    // are told apart).
    void merge(const PhraseTally& other, MergedLines lines = MergedLines::OtherFiles,
               unsigned threads = 1);

    // Frequency of one phrase (given lower-cased, words separated by single spaces); 0 if unseen.
    uint64_t frequency(std::string_view phrase) const;
    // The rows and files of one phrase, given as for frequency(); 0 and 0 if unseen or when the
    // tally does not count range.
    PhraseRange range(std::string_view phrase) const;
    // The totals of one phrase, given as for frequency(): sumColumns() of them, zeros where no
    // line holding it brought a number or it is unseen; nullptr when the tally does not sum.
    const Decimal* sums(std::string_view phrase) const;

    uint64_t distinctPhrases() const {
        return m_long.size() + m_short1.size() + m_short2.size() + m_short3.size();
    }
    uint64_t distinctWords() const { return m_words.size(); }
    // How many occurrences of phrases of `length` words have been counted in all, those met once
    // included (what keyness weighs a phrase's frequency against).
    uint64_t occurrences(int length) const;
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
    // The same with each phrase's rows and files (0 and 0 when the tally does not count range).
    using RangeVisitor = std::function<void(std::string_view phrase, int words, uint64_t frequency,
                                            PhraseRange range)>;
    void visitResults(const RangeVisitor& visit, uint64_t minFrequency = 2,
                      ResultOrder order = ResultOrder::Ascending, unsigned threads = 0) const;
    // The same with each phrase's totals, sumColumns() of them (zeros where no line holding it
    // brought a number); the pointer lasts only for the call.
    using SumVisitor = std::function<void(std::string_view phrase, int words, uint64_t frequency,
                                          PhraseRange range, const Decimal* sums)>;
    void visitResults(const SumVisitor& visit, uint64_t minFrequency = 2,
                      ResultOrder order = ResultOrder::Ascending, unsigned threads = 0) const;
    // The same list handed on in two halves at once, for a caller that can take them on two
    // threads and join them after: `first` gets the list's first half, in order, on the calling
    // thread, while `second` gets the rest, in order, on another thread. A list too short to
    // share (or `threads` 1) goes to `first` whole.
    void visitResultsInHalves(const SumVisitor& first, const SumVisitor& second,
                              uint64_t minFrequency = 2, ResultOrder order = ResultOrder::Ascending,
                              unsigned threads = 0) const;

    // Each phrase counted in this tally or in `other` (which counts the same lengths) once, with
    // its count in each: visit(part, phrase, words, here, there). In no particular order, which
    // spares the sorting visitResults does; the two tallies are matched by word ids, translated
    // once from one dictionary to the other, rather than phrase by phrase by text. With `parts`
    // 2, the phrases are shared between this thread and a second one, `part` saying whose call
    // it is; the phrase's text lasts only for the call.
    using BesideVisitor = std::function<void(size_t part, std::string_view phrase, int words,
                                             uint64_t here, uint64_t there)>;
    void visitBeside(const PhraseTally& other, const BesideVisitor& visit, size_t parts = 1) const;

private:
    // A window of a line's words: where it starts in m_lineIds, and the phrase's hash.
    struct ShortWindow {
        uint64_t hash;
        uint32_t start;
    };
    struct LineWord {
        const char* text;
        size_t length;
        uint64_t head;
        uint64_t hash;
    };

    static constexpr size_t kBatchWindows = 4096;
    // A line longer than m_partBytes is read and counted a piece at a time, so that what it
    // costs beyond its own text (its lowered words, 32 bytes a word, 16 bytes a window of each
    // length) stays near the size of a piece, however long the line (a whole book in one cell).
    // A piece is kPartBytes, or less when many lengths are counted, so that its windows stay
    // near kPartWindows. Its words, with the last words of the piece before (which windows
    // across the border need), are a part of the line.
    static constexpr size_t kPartBytes = 65536;
    static constexpr size_t kPartWindows = size_t{1} << 18;

    // What range counting keeps, only when asked for.
    struct RangeCounts;

    // Finds a line's words and the windows over them. With `Split`, punctuation at word edges is
    // set apart and ends runs of words, and windows stay within a run; with `Cut`, words of
    // scripts written without spaces are cut by the segmenter, and its pieces that are no word end
    // runs. Without either, the line is one run, and the scan does nothing more than that.
    template <bool Split, bool Cut>
    void tokenize(std::string_view line);
    // The lines, each through tokenize with the tally's rule, counted in batches.
    template <bool Split, bool Cut>
    void tokenizeLines(const std::string_view* lines, size_t count);
    // tokenize with the tally's rule, chosen at run time.
    void tokenizeLine(std::string_view line);
    // Counts the line whose words, found by the scan, are in m_lineWords (and its runs, with
    // `Runs`, in m_runEnds); its ids go from m_lineIds[first].
    template <bool Runs>
    void countLineWords(size_t first);
    template <bool Split>
    void addScanned(const std::string_view* lines, size_t count, const ScannedLines& scanned,
                    const Decimal* values);
    // Cuts one word of a script written without spaces into the line's words and run ends.
    void cutWord(const char* text, size_t length);
    // Windows of every counted length over `words` words from m_lineIds[first]; of the first
    // `carried` words (carried over from the part of the line before), only those windows that
    // reach past them, the others having been counted with that part.
    // `Part`: the line is read in parts, and `carried` may be more than 0.
    template <bool Part>
    void addWindows(size_t first, size_t words, size_t carried);
    // Counts the part of a long line read so far (its words from m_lineIds[first], then those
    // of m_lineWords), and, unless it is the `last`, carries its last words over to the next
    // part so that windows across the border are counted once. Returns where the next part
    // starts in m_lineIds.
    template <bool Runs>
    size_t countPart(size_t first, bool last);
    // Where the piece of a line read from `p` ends (see kPartBytes).
    const char* pieceEnd(const char* p, const char* end) const;
    // Range and sums for a part of a long line: the row's distinct phrases are kept in a set
    // (RangeCounts::rowSet) as long as the row lasts, as a part's words do not.
    void notePartWindows(size_t first, size_t words, size_t carried,
                         const std::vector<uint32_t>& runEnds);
    void countWindows();
    template <typename Table>
    void countShortWindows(Table& table, std::vector<ShortWindow>& windows);
    // Counts a phrase in the table for its length.
    void addAnyPhrase(const uint32_t* ids, int length, uint64_t count);
    // Tells the packed tables how many words there are; called whenever words have been added,
    // before any phrase is counted or looked up.
    void fitWords() {
        m_short2.fitWords(m_words.size());
        m_short3.fitWords(m_words.size());
    }
    TablePlan::Sizes shortSizes() const {
        return {m_short1.size(), m_short2.size(), m_short3.size()};
    }
    void planTables();
    // Appends the phrase's words, separated by spaces, to `out` until it holds `limit` bytes or
    // the whole phrase.
    void appendPhraseText(const uint32_t* ids, int length, std::string& out,
                          size_t limit = SIZE_MAX) const;
    // Lists the phrases for the results, sorted, and hands them on: `counted(n)` first, then
    // emit(half, place, phrase, words, frequency) for each. Half 0 of the list is handed on in
    // order on the calling thread; half 1 (millions of phrases only) at the same time, in order,
    // on another thread.
    // visit(phrase, words, frequency, range) for each listed phrase, in order.
    template <typename Visit>
    void visitListed(Visit&& visit, uint64_t minFrequency, ResultOrder order,
                     unsigned threads) const;
    // The ids of the words of `phrase` (as frequency() takes it); false if a word is unknown.
    bool phraseIds(std::string_view phrase, std::vector<uint32_t>& ids) const;
    template <typename Counted, typename Emit>
    void listResults(Counted&& counted, Emit&& emit, uint64_t minFrequency, ResultOrder order,
                     unsigned threads) const;
    // visit(const uint32_t* ids, int length, uint64_t count, uint32_t record) for every phrase of
    // every table counted at least `minCount` times; or for those in one of `parts` shares of the
    // tables, which together visit each phrase once. `record` is where a phrase of four words or
    // more lies in the long-phrase table; 0 for shorter ones.
    template <typename F>
    void forEachPhrase(F&& visit, size_t part = 0, size_t parts = 1, uint64_t minCount = 1) const;
    // The count of a phrase given by its word ids; 0 if unseen.
    uint64_t countOf(const uint32_t* ids, int length) const;
    // Notes the phrases met more than once in the line whose words are m_lineIds[first...].
    void noteRowRepeats(size_t first, size_t words, const std::vector<uint32_t>& runEnds);
    // Each window counted in the line whose words are m_lineIds[first...]: onFirst(ids, length)
    // for the first of its phrase in the line, onRepeat(ids, length) for each later one.
    template <typename First, typename Repeat>
    void forEachLineWindow(size_t first, size_t words, const std::vector<uint32_t>& runEnds,
                           std::vector<uint32_t>& seen, First&& onFirst, Repeat&& onRepeat) const;
    // Adds the current line's numbers to each distinct phrase of the line whose words are
    // m_lineIds[first...].
    void addRowSums(size_t first, size_t words, const std::vector<uint32_t>& runEnds);
    // The totals of a phrase: zeros when it has none.
    const Decimal* sumsOf(const uint32_t* ids, int length) const;
    PhraseRange rangeOf(const uint32_t* ids, int length, uint64_t count) const;

    std::vector<int> m_lengths;
    int m_maxLength = 0;
    Punctuation m_punctuation = Punctuation::Keep;
    WordRule m_wordRule = WordRule::Spaces;
    // With WordRule::Dictionary: this tally's own segmenter (a tally is used by one thread at a
    // time), and the pieces of the word it last cut.
    std::unique_ptr<WordSegmenter> m_segmenter;
    std::vector<WordPiece> m_pieces;

    WordDictionary m_words;
    // Phrases of one, two and three words, which are most of what is counted.
    ShortPhraseTable<1> m_short1;
    PackedPhraseTable<2> m_short2;
    PackedPhraseTable<3> m_short3;
    LongPhraseTable m_long;
    TablePlan m_plan;

    uint64_t m_updates = 0;
    uint64_t m_lines = 0;
    std::vector<uint64_t> m_lengthUpdates;  // beside m_lengths
    uint64_t m_bytesSeen = 0;               // bytes of lines counted

    // Scratch space reused from batch to batch: the words of the lines since the last count,
    // and the windows over them, by length.
    std::string m_lowered;
    std::vector<uint32_t> m_lineIds;
    std::vector<uint64_t> m_lineHashes;
    std::vector<ShortWindow> m_windows1;
    std::vector<ShortWindow> m_windows2;
    std::vector<ShortWindow> m_windows3;
    std::vector<LongPhraseTable::Window> m_longWindows;
    size_t m_pendingWindows = 0;
    std::vector<LineWord> m_lineWords;
    // Where each line of the batch ends in m_lineIds, when phrases of four words or more are
    // counted: the long-phrase table keeps a line's words once for all its new phrases.
    std::vector<uint32_t> m_lineEnds;

    // A line read a part at a time: whether the line being read is one, how many words of the
    // part before start the current part, where that part's runs end among them, and scratch.
    size_t m_partBytes = kPartBytes;
    bool m_inParts = false;
    size_t m_carried = 0;
    std::vector<uint32_t> m_carriedRuns;
    std::vector<uint32_t> m_partRuns;
    std::vector<uint32_t> m_carryIds;
    std::vector<uint64_t> m_carryHashes;

    // Set only for a tally that counts range: without it nothing of range costs anything.
    std::unique_ptr<RangeCounts> m_range;
    // With Punctuation::Split or WordRule::Dictionary: where each run of the line's words ends,
    // in m_lineWords.
    std::vector<uint32_t> m_runEnds;
    // Set only for a tally that sums columns; the numbers of the line being read, and a block of
    // zeros for phrases no numbered line held.
    std::unique_ptr<PhraseSums> m_sums;
    const Decimal* m_rowValues = nullptr;
    std::vector<Decimal> m_zeroSums;
    std::vector<uint32_t> m_sumSeen;
    std::vector<PhraseSums::Phrase> m_sumPhrases;
};

}  // namespace kestrium
