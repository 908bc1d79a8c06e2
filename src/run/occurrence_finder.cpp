#include "occurrence_finder.h"

#include <algorithm>
#include <functional>

#include "column_sink.h"

#include "counting/clean_line.h"
#include "counting/unicode_text.h"
#include "counting/word_separator.h"

namespace kestrium::run {
namespace {

constexpr unsigned char asciiLower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

struct FoldedHash {
    size_t operator()(char c) const { return asciiLower(static_cast<unsigned char>(c)); }
};
struct FoldedEqual {
    bool operator()(char a, char b) const {
        return asciiLower(static_cast<unsigned char>(a)) ==
               asciiLower(static_cast<unsigned char>(b));
    }
};

// The bytes a row must hold, without regard to ASCII case, to hold `word` (lower-cased) as one of
// its words: the longest run of the word's ASCII characters. Lower-casing maps only A-Z to a-z,
// İ to i and the Kelvin sign to k among the characters that become ASCII, so any other ASCII
// character of the lowered word stands in the row as itself or its capital. Characters of the
// scripts written without spaces have no case, so they stand in the row as they are, and join the
// run (a word cut from such a text, "价格", is then its own needle).
std::string needleOf(std::string_view word) {
    std::string best, current;
    for (size_t at = 0; at < word.size();) {
        const auto u = static_cast<unsigned char>(word[at]);
        size_t width = u < 0xE0 ? 1 : u < 0xF0 ? 3 : 4;
        bool whole = width > 1 && at + width <= word.size();
        for (size_t b = 1; whole && b < width; ++b) {
            whole = (static_cast<unsigned char>(word[at + b]) & 0xC0) == 0x80;
        }
        if (u < 0x80 && u != 'i' && u != 'k') {
            current.push_back(word[at]);
        } else if (whole && holdsUnspacedScript(word.data() + at, width)) {
            current.append(word.substr(at, width));
        } else {
            current.clear();
            if (!whole) width = 1;
        }
        if (current.size() > best.size()) best = current;
        at += width;
    }
    return best;
}

// Lower-casing maps Σ to σ wherever it stands, so a count lists "ΣΊΣΥΦΟΣ" as "σίσυφοσ", while a
// user types the final sigma ς: comparing with every ς read as σ lets the phrase as typed find it.
constexpr std::string_view kFinalSigma = "\xCF\x82";
constexpr std::string_view kSigma = "\xCF\x83";

// Reads every final sigma of `text` (valid UTF-8, where CF is always a lead byte) as σ.
void foldFinalSigma(std::string& text) {
    for (size_t at = text.find(kFinalSigma); at != std::string::npos;
         at = text.find(kFinalSigma, at + 2)) {
        text[at + 1] = kSigma[1];
    }
}

// The words of `text`, each with the punctuation at its edges when that is set apart; with a
// segmenter, the words of scripts written without spaces cut into their pieces.
void splitWords(std::string_view text, Punctuation punctuation, WordSegmenter* segmenter,
                std::vector<WordPiece>& pieces, std::vector<RowWord>& words) {
    words.clear();
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin;
    while (p < end) {
        if (const size_t width = separatorWidth(p, end)) {
            p += width;
            continue;
        }
        const char* const start = p;
        while (p < end && separatorWidth(p, end) == 0) ++p;
        RowWord word{static_cast<uint32_t>(start - begin), static_cast<uint32_t>(p - start)};
        if (segmenter && holdsUnspacedScript(start, word.length)) {
            segmenter->segment(std::string_view(start, word.length), pieces);
            for (const WordPiece& piece : pieces) {
                // A piece that is no word is in no phrase, and so ends the run before it.
                const uint32_t edges = piece.word ? 0 : piece.length;
                words.push_back(RowWord{word.offset + piece.offset, piece.length, edges, edges});
            }
            continue;
        }
        if (punctuation == Punctuation::Split) {
            const WordEdges edges = punctuationEdges(start, word.length);
            word.lead = static_cast<uint32_t>(edges.lead);
            word.trail = static_cast<uint32_t>(edges.trail);
        }
        words.push_back(word);
    }
}

// Whether word `k` of a phrase of `n` words may stand at `word` as the count reads it: a word that
// is only punctuation belongs to no phrase, punctuation before a word opens a run of words and
// after it closes the run, and a phrase lies within one run.
bool fitsRun(const RowWord& word, size_t k, size_t n) {
    if (word.lead == word.length) return false;
    return (word.lead == 0 || k == 0) && (word.trail == 0 || k + 1 == n);
}

bool isNoWordPiece(const RowWord& word) {
    return word.length > 0 && word.lead == word.length && word.trail == word.length;
}

std::string_view coreOf(std::string_view text, const RowWord& word) {
    return text.substr(word.offset + word.lead, word.length - word.lead - word.trail);
}

// The words from `from` (inclusive) to `to` (exclusive), joined by one space where they stand
// apart in the row; pieces of one cut word follow each other as written.
std::string joinWords(std::string_view text, const std::vector<RowWord>& words, size_t from,
                      size_t to) {
    std::string out;
    for (size_t i = from; i < to; ++i) {
        if (i > from && words[i - 1].offset + words[i - 1].length != words[i].offset)
            out.push_back(' ');
        out.append(text.substr(words[i].offset, words[i].length));
    }
    return out;
}

}  // namespace

struct PhrasePattern::Searcher {
    std::boyer_moore_horspool_searcher<std::string::const_iterator, FoldedHash, FoldedEqual> search;
};

PhrasePattern::PhrasePattern(std::string_view phrase, const MatchOptions& options)
    : m_punctuation(options.punctuation), m_segmenter(makeWordSegmenter(options.words)) {
    // The phrase is read as a row is: cleaned, split at single spaces, its words' cores
    // lower-cased. Punctuation set apart that would split it leaves no phrase to find.
    const std::string cleaned = CleanLine(phrase);
    std::vector<RowWord> words;
    splitWords(cleaned, m_punctuation, m_segmenter.get(), m_pieces, words);
    // Pieces that are no word at its edges ("很便宜。" as written) are left out, as punctuation
    // set apart at its edges is.
    while (!words.empty() && isNoWordPiece(words.back())) words.pop_back();
    size_t leading = 0;
    while (leading < words.size() && isNoWordPiece(words[leading])) ++leading;
    words.erase(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(leading));
    for (size_t k = 0; k < words.size(); ++k) {
        if (!fitsRun(words[k], k, words.size())) return;
    }
    for (const RowWord& w : words) {
        m_words.push_back(toLowerCase(coreOf(cleaned, w)));
        // A word typed with ς also finds the words that lower-case to σ in its place.
        std::string folded;
        if (m_words.back().find(kFinalSigma) != std::string::npos) {
            folded = m_words.back();
            foldFinalSigma(folded);
        }
        m_sigmaFolded.push_back(std::move(folded));
    }
    if (!m_words.empty()) m_needle = needleOf(m_words.front());
    if (!m_needle.empty()) {
        m_searcher = std::make_unique<Searcher>(
            Searcher{{m_needle.cbegin(), m_needle.cend(), FoldedHash{}, FoldedEqual{}}});
    }
}

PhrasePattern::PhrasePattern(PhrasePattern&&) noexcept = default;
PhrasePattern& PhrasePattern::operator=(PhrasePattern&&) noexcept = default;
PhrasePattern::~PhrasePattern() = default;

bool PhrasePattern::mayHold(std::string_view text) const {
    if (!m_searcher) return true;
    return std::search(text.begin(), text.end(), m_searcher->search) != text.end();
}

void PhrasePattern::match(std::string_view text, std::vector<RowWord>& words,
                          std::vector<size_t>& starts) const {
    starts.clear();
    words.clear();
    if (m_words.empty() || !mayHold(text)) return;
    splitWords(text, m_punctuation, m_segmenter.get(), m_pieces, words);
    const size_t n = m_words.size();
    if (words.size() < n) return;
    // Whether the row's word `i` lower-cases to the phrase's word `j`. ASCII words are compared
    // byte by byte; others are lower-cased as the tally lower-cases them.
    auto same = [&](size_t i, size_t j) {
        if (!fitsRun(words[i], j, n)) return false;
        const std::string_view word = coreOf(text, words[i]);
        const std::string& want = m_words[j];
        bool ascii = true;
        for (const char c : word) ascii &= static_cast<unsigned char>(c) < 0x80;
        if (ascii) {
            if (word.size() != want.size()) return false;
            for (size_t b = 0; b < word.size(); ++b) {
                if (asciiLower(static_cast<unsigned char>(word[b])) !=
                    static_cast<unsigned char>(want[b]))
                    return false;
            }
            return true;
        }
        m_lowered.clear();
        appendLowerCase(word, m_lowered);
        if (m_lowered == want) return true;
        if (m_sigmaFolded[j].empty()) return false;
        foldFinalSigma(m_lowered);
        return m_lowered == m_sigmaFolded[j];
    };
    for (size_t i = 0; i + n <= words.size(); ++i) {
        size_t j = 0;
        while (j < n && same(i + j, j)) ++j;
        if (j == n) starts.push_back(i);
    }
}

std::string cellReference(uint32_t column, uint64_t row) {
    std::string letters;
    for (uint32_t c = column; c > 0; c = (c - 1) / 26) {
        letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
    }
    return letters + std::to_string(row);
}

namespace {

bool cancelled(const FindOptions& options) {
    return options.cancel && options.cancel->load(std::memory_order_relaxed);
}

constexpr size_t kContextWords = 8;

class FindingSink final : public sheets::SheetSink {
public:
    FindingSink(size_t index, const std::filesystem::path& path, bool textFile,
                const PhrasePattern& pattern, OccurrenceSink& sink, const FindOptions& options,
                FindSummary& summary)
        : m_index(index),
          m_path(path),
          m_textFile(textFile),
          m_pattern(pattern),
          m_sink(sink),
          m_options(options),
          m_summary(summary) {}

    bool beginSheet(const std::string& name, int index, uint64_t) override {
        m_sheet = m_textFile ? std::string() : name;
        m_sheetIndex = index;
        return !stop();
    }

    bool row(const sheets::Row& row) override {
        if (++m_rows % 1000 == 0) m_sink.rowsScanned(m_index, m_rows);
        // A row of another group is read past, as a count of the chosen group never saw it.
        if (m_columns && m_options.group && m_options.fileGroups.empty() &&
            m_columns->group() != *m_options.group) {
            return !stop();
        }
        m_pattern.match(row.text, m_words, m_starts);
        for (const size_t start : m_starts) {
            if (!report(row, start)) {
                m_stopped = true;
                return false;
            }
        }
        return !stop();
    }

    void sheetFailed(const sheets::ReadError& error) override {
        ++m_summary.failedSheets;
        m_sink.sheetFailed(m_index, error);
    }

    void warning(const sheets::ReadError& warning) override { m_sink.fileWarning(m_index, warning); }

    bool stopped() const { return m_stopped; }
    const std::string& sheet() const { return m_sheet; }
    // The sink that hands this one the chosen columns' rows, and tells their group.
    void setColumns(const ColumnSink* columns) { m_columns = columns; }

private:
    bool stop() {
        if (cancelled(m_options)) m_stopped = true;
        return m_stopped;
    }

    bool report(const sheets::Row& row, size_t start) {
        const size_t end = start + m_pattern.wordCount();
        const uint32_t offset = m_words[start].offset;
        Occurrence found;
        found.fileIndex = m_index;
        found.file = m_path;
        found.sheet = m_sheet;
        found.sheetIndex = m_sheetIndex;
        found.row = row.number;
        // The cell holding the first word: the last one that starts at or before it.
        const sheets::CellSpan* cells = row.cells;
        const sheets::CellSpan* holder =
            std::upper_bound(cells, cells + row.cellCount, offset,
                             [](uint32_t at, const sheets::CellSpan& c) { return at < c.offset; });
        if (holder != cells) {
            found.column = (holder - 1)->column;
            found.cell = cellReference(found.column, row.number);
        }
        found.left =
            joinWords(row.text, m_words, start > kContextWords ? start - kContextWords : 0, start);
        found.phrase = joinWords(row.text, m_words, start, end);
        found.right =
            joinWords(row.text, m_words, end, std::min(m_words.size(), end + kContextWords));
        // Punctuation set apart at the phrase's edges goes to the context beside it.
        const RowWord& first = m_words[start];
        const RowWord& last = m_words[end - 1];
        if (first.lead || last.trail) {
            const std::string_view text = row.text;
            if (first.lead) {
                if (!found.left.empty()) found.left.push_back(' ');
                found.left.append(text.substr(first.offset, first.lead));
            }
            if (last.trail) {
                std::string right(text.substr(last.offset + last.length - last.trail, last.trail));
                if (!found.right.empty()) right.append(" ").append(found.right);
                found.right = std::move(right);
            }
            found.phrase =
                found.phrase.substr(first.lead, found.phrase.size() - first.lead - last.trail);
        }
        ++m_summary.occurrences;
        if (!m_sink.occurrence(found)) return false;
        return !(m_options.limit && m_summary.occurrences >= m_options.limit);
    }

    size_t m_index;
    const std::filesystem::path& m_path;
    bool m_textFile;
    const PhrasePattern& m_pattern;
    OccurrenceSink& m_sink;
    const FindOptions& m_options;
    FindSummary& m_summary;
    const ColumnSink* m_columns = nullptr;
    std::string m_sheet;
    int m_sheetIndex = 0;
    uint64_t m_rows = 0;
    bool m_stopped = false;
    std::vector<RowWord> m_words;
    std::vector<size_t> m_starts;
};

}  // namespace

FindSummary findOccurrences(const std::vector<std::filesystem::path>& files,
                            std::string_view phrase, OccurrenceSink& sink,
                            const FindOptions& options) {
    FindSummary summary;
    const PhrasePattern pattern(phrase, options.match);
    if (pattern.empty()) return summary;
    for (size_t i = 0; i < files.size(); ++i) {
        if (cancelled(options)) {
            summary.stopped = true;
            break;
        }
        const std::filesystem::path& path = files[i];
        // By file groups, a file of another group has no row of the one chosen.
        if (options.group && !options.fileGroups.empty() &&
            (i >= options.fileGroups.size() || options.fileGroups[i] != *options.group)) {
            continue;
        }
        try {
            sheets::OpenedWorkbook opened = sheets::openWorkbookAndKind(path, options.engine);
            FindingSink finding(i, path, opened.kind == sheets::FileKind::Text, pattern, sink,
                                options, summary);
            try {
                if (options.columns.active()) {
                    ColumnSink columns(options.columns, path, finding,
                                       [&](const sheets::ReadError& e) { sink.sheetSkipped(i, e); });
                    finding.setColumns(&columns);
                    opened.workbook->read(columns);
                    columns.finish();
                } else {
                    opened.workbook->read(finding);
                }
            } catch (const sheets::ReadError&) {
                throw;
            } catch (const std::bad_alloc&) {
                finding.sheetFailed(sheets::ReadError::cannotRead(path, finding.sheet(),
                                                                  sheets::Cause::OutOfMemory));
            } catch (const std::exception& e) {
                finding.sheetFailed(sheets::ReadError::cannotRead(path, finding.sheet(),
                                                                  sheets::Cause::Other, e.what()));
            }
            if (finding.stopped()) {
                summary.stopped = true;
                break;
            }
        } catch (const sheets::ReadError& e) {
            ++summary.failedFiles;
            sink.fileFailed(i, e);
        } catch (const std::exception& e) {
            ++summary.failedFiles;
            sink.fileFailed(i, sheets::ReadError::cannotOpen(path, sheets::Cause::Other, e.what()));
        }
    }
    return summary;
}

std::unique_ptr<OccurrenceSearch> OccurrenceSearch::start(std::vector<std::filesystem::path> files,
                                                          std::string phrase, OccurrenceSink& sink,
                                                          FindOptions options) {
    std::unique_ptr<OccurrenceSearch> search(new OccurrenceSearch());
    OccurrenceSearch* self = search.get();
    // The search answers to this handle's flag.
    options.cancel = &self->m_cancel;
    self->m_thread =
        std::thread([self, files = std::move(files), phrase = std::move(phrase), &sink, options]() {
            try {
                self->m_summary = findOccurrences(files, phrase, sink, options);
            } catch (...) {
                // Memory ran short outside any one file: the search ends with what it found.
                self->m_summary.stopped = true;
            }
            self->m_finished.store(true);
        });
    return search;
}

FindSummary OccurrenceSearch::wait() {
    if (m_thread.joinable()) m_thread.join();
    return m_summary;
}

OccurrenceSearch::~OccurrenceSearch() {
    cancel();
    wait();
}

}  // namespace kestrium::run
