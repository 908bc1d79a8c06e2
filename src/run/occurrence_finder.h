// Where a phrase occurs: every occurrence of one phrase in a list of files, in reading order
// (files as listed, sheets in order, rows, position in the row), with the cell that holds it and
// the words around it. A phrase is matched as the tally counts it, so the occurrences found in a
// set of files are exactly as many as the phrase's frequency in a count of the same files.
//
// Nothing is tallied: rows are only scanned, and a row that cannot hold the phrase's first word
// is passed over without being split into words or lower-cased.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "column_choice.h"
#include "counting/word_edges.h"
#include "counting/word_segmenter.h"
#include "sheets/open_workbook.h"

namespace kestrium::run {

// How a line is read into words for matching, as a count with the same options reads it: a word is
// whatever stands between separators (word_separator.h), and with punctuation set apart its core
// is the word, and a phrase never runs across punctuation at a word's edge. With the dictionary
// rule, a word of a script written without spaces is cut into its words as the count cuts it, and
// no phrase runs across a piece of it that is no word.
struct MatchOptions {
    Punctuation punctuation = Punctuation::Keep;
    WordRule words = WordRule::Spaces;
};

// One word of a row: where it stands in the row's text, and the bytes of punctuation set apart at
// its start and end (none when punctuation is kept; a word that is only punctuation has
// lead == length). With the dictionary rule, each piece of a cut word is a word of its own; a
// piece that is no word has lead == trail == length.
struct RowWord {
    uint32_t offset = 0;
    uint32_t length = 0;
    uint32_t lead = 0;
    uint32_t trail = 0;
};

// A phrase ready to be looked for in rows: its words lower-cased, and a cheap test that passes
// over rows that cannot hold its first word. A word typed with the final sigma ς matches where
// the row's word lower-cases to it with any ς read as σ: the count lower-cases a capital Σ to σ
// wherever it stands, so "σίσυφος" finds "ΣΊΣΥΦΟΣ", listed by a count as "σίσυφοσ" (which, typed
// so, finds just what the count counted).
class PhrasePattern {
public:
    explicit PhrasePattern(std::string_view phrase, const MatchOptions& options = {});
    PhrasePattern(PhrasePattern&&) noexcept;
    PhrasePattern& operator=(PhrasePattern&&) noexcept;
    ~PhrasePattern();

    // Nothing can match: the phrase has no words at all (empty, blank, or only punctuation set
    // apart), or punctuation set apart inside it splits it, as a phrase never runs across it.
    // With the dictionary rule the phrase is cut as a count cuts a row ("价格很便宜" as written
    // is "价格 很 便宜" as listed), and pieces that are no word at its edges are left out.
    bool empty() const { return m_words.empty(); }
    size_t wordCount() const { return m_words.size(); }
    const std::vector<std::string>& words() const { return m_words; }

    // The words of `text` where an occurrence starts, each as its index in `words` (filled with
    // the row's words when the row may hold the phrase; left empty otherwise). Occurrences may
    // overlap ("a a" twice in "a a a"). With punctuation set apart, an occurrence is of the words'
    // cores and lies within one run of words.
    void match(std::string_view text, std::vector<RowWord>& words,
               std::vector<size_t>& starts) const;

private:
    bool mayHold(std::string_view text) const;

    Punctuation m_punctuation = Punctuation::Keep;
    // With the dictionary rule: the pattern's own segmenter, for the phrase and the rows.
    std::unique_ptr<WordSegmenter> m_segmenter;
    mutable std::vector<WordPiece> m_pieces;
    std::vector<std::string> m_words;
    // For each word typed with a final sigma ς, the word with every ς read as σ (which is how a
    // count lists a word written in capitals); empty for the other words.
    std::vector<std::string> m_sigmaFolded;
    // Bytes that every row holding the first word holds too, compared without regard to ASCII
    // case; empty when no such bytes are known.
    std::string m_needle;
    struct Searcher;
    std::unique_ptr<Searcher> m_searcher;
    mutable std::string m_lowered;
};

// A cell's name as a spreadsheet gives it: column letters and row number ("C17").
std::string cellReference(uint32_t column, uint64_t row);

// One occurrence of the phrase.
struct Occurrence {
    size_t fileIndex = 0;
    std::filesystem::path file;
    std::string sheet;    // empty for text files (csv, tsv, txt), which have no sheets
    int sheetIndex = 0;   // from 0
    uint64_t row = 0;     // the sheet's own row number (for text files, the record's)
    uint32_t column = 0;  // of the cell holding the phrase's first word, 1 for A (or the field's)
    std::string cell;     // that cell's reference ("C17")
    // Up to eight words before the phrase and after it. Words that stand apart in the row are
    // joined by one space; the pieces of one word cut by the dictionary rule stand as written
    // ("价格很便宜"). With punctuation set apart, the punctuation at the phrase's own edges ends
    // `left` and starts `right`, so that nothing of the row is lost around it.
    std::string left;
    std::string phrase;  // the phrase as written
    std::string right;
};

// Told what a search finds, from the thread that searches.
class OccurrenceSink {
public:
    virtual ~OccurrenceSink() = default;
    // One occurrence; false stops the search.
    virtual bool occurrence(const Occurrence& found) = 0;
    // Every thousandth row of a file: a sink that holds occurrences back may hand them on now.
    virtual void rowsScanned(size_t /*fileIndex*/, uint64_t /*rows*/) {}
    // The file could not be opened or read: what was found in it before stays found.
    virtual void fileFailed(size_t /*fileIndex*/, const sheets::ReadError& /*error*/) {}
    // A sheet could not be read on: the search goes on with the next sheet.
    virtual void sheetFailed(size_t /*fileIndex*/, const sheets::ReadError& /*error*/) {}
    // A sheet lacks a column of the choice (cause MissingColumn): it is not searched.
    virtual void sheetSkipped(size_t /*fileIndex*/, const sheets::ReadError& /*error*/) {}
    // The file is read, but something of it may not be as written (ReadError::warning).
    virtual void fileWarning(size_t /*fileIndex*/, const sheets::ReadError& /*warning*/) {}
};

struct FindOptions {
    sheets::Engine engine = sheets::Engine::Builtin;
    MatchOptions match;
    uint64_t limit = 0;                         // stop after this many occurrences; 0: all
    const std::atomic<bool>* cancel = nullptr;  // set to stop early
    // Only the chosen columns are searched (and not the header, title or summary rows), as a
    // count with the same choice reads them.
    ColumnChoice columns;
    // Only the rows of this group: those whose cell in columns.groupBy reads so, or every row of
    // the files whose name in fileGroups (one per file, as a count by file groups names them)
    // is this one. None: every row.
    std::optional<std::string> group;
    std::vector<std::string> fileGroups;
};

struct FindSummary {
    uint64_t occurrences = 0;
    uint64_t failedFiles = 0;
    uint64_t failedSheets = 0;
    bool stopped = false;  // by the limit, the sink or the cancel flag, before the last file's end
};

// Searches the files one after another, in their order, on the calling thread.
FindSummary findOccurrences(const std::vector<std::filesystem::path>& files,
                            std::string_view phrase, OccurrenceSink& sink,
                            const FindOptions& options = {});

// A search on a thread of its own, for callers that must not wait for it (the window): started,
// it hands occurrences to the sink from its thread; cancel() asks it to stop soon, wait() waits
// for its end. Destroying it cancels the search and waits for it.
class OccurrenceSearch {
public:
    static std::unique_ptr<OccurrenceSearch> start(std::vector<std::filesystem::path> files,
                                                   std::string phrase, OccurrenceSink& sink,
                                                   FindOptions options = {});
    ~OccurrenceSearch();
    OccurrenceSearch(const OccurrenceSearch&) = delete;
    OccurrenceSearch& operator=(const OccurrenceSearch&) = delete;

    void cancel() { m_cancel.store(true); }
    bool finished() const { return m_finished.load(); }
    // Waits for the search's end and tells how it went.
    FindSummary wait();

private:
    OccurrenceSearch() = default;

    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_finished{false};
    FindSummary m_summary;
    std::thread m_thread;
};

}  // namespace kestrium::run
