// Filters over the listed rows, applied after the minimum frequency and keeping the rows' order:
// phrases with a stop word at an edge left out, and nested phrases folded into the longer phrase
// that holds every one of their occurrences.
#pragma once

#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "result_row.h"

namespace kestrium {

// Leaves out every row whose phrase a longer row's phrase contains as consecutive words with the
// same frequency: each occurrence of the shorter phrase then lies inside one of the longer, so
// the longer row says all the shorter one did. Only the rows given fold others; rows are not
// compared with phrases that are not listed. The rows left keep their order.
void foldNested(std::vector<ResultRow>& rows);

// A stop-word list could not be read: the message names the file and the cause.
class StopWordsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Words that may not stand first or last in a listed phrase. Words are compared as the tally
// writes them: lower-cased, whole.
class EdgeStopWords {
public:
    EdgeStopWords() = default;
    explicit EdgeStopWords(std::span<const std::string_view> words);

    // The largest file fromFile() reads.
    static constexpr size_t kMaxFileBytes = size_t{16} << 20;

    // The built-in English list (function words; the negations are not in it).
    static EdgeStopWords english();
    // One word a line, UTF-8 (a byte order mark and CR LF line ends are allowed), lower-cased as
    // the tally lower-cases; blank lines are passed over. Throws StopWordsError when the file
    // cannot be read or is larger than kMaxFileBytes.
    static EdgeStopWords fromFile(const std::filesystem::path& path);
    // The same from text already read.
    static EdgeStopWords fromText(std::string_view text);

    bool contains(std::string_view word) const { return m_words.contains(word); }
    // Whether the phrase (words separated by single spaces) starts or ends with a stop word.
    bool atEdge(std::string_view phrase) const;
    size_t size() const { return m_words.size(); }

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_set<std::string, Hash, std::equal_to<>> m_words;
};

// Leaves out the rows whose phrase starts or ends with one of `words`; the rest keep their order.
void dropEdgeStopWords(std::vector<ResultRow>& rows, const EdgeStopWords& words);

// The built-in English list, sorted byte by byte.
std::span<const std::string_view> englishStopWordList();

}  // namespace kestrium
