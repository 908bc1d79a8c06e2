// Fold and edge stop-word filters over the listed rows.
#include "phrase_filters.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unordered_map>

#include "unicode_text.h"

namespace kestrium {

void foldNested(std::vector<ResultRow>& rows) {
    // Which lengths are listed, so that a row looks only for pieces of lengths that exist.
    std::vector<int> lengths;
    for (const ResultRow& row : rows) {
        if (std::find(lengths.begin(), lengths.end(), row.words) == lengths.end())
            lengths.push_back(row.words);
    }
    if (lengths.size() < 2) return;
    std::sort(lengths.begin(), lengths.end());

    // Every listed phrase, found by its text. A phrase is listed once, so its row is its own.
    std::unordered_map<std::string_view, size_t> index;
    index.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) index.emplace(rows[i].phrase, i);

    std::vector<char> folded(rows.size(), 0);
    std::vector<size_t> starts;  // where each word of the phrase begins, and one past its end
    for (const ResultRow& row : rows) {
        if (row.words <= lengths.front()) continue;
        const std::string_view phrase = row.phrase;
        starts.clear();
        starts.push_back(0);
        for (size_t p = phrase.find(' '); p != std::string_view::npos; p = phrase.find(' ', p + 1))
            starts.push_back(p + 1);
        const int words = static_cast<int>(starts.size());
        starts.push_back(phrase.size() + 1);
        for (const int length : lengths) {
            if (length >= words) break;
            for (int first = 0; first + length <= words; ++first) {
                const size_t begin = starts[first];
                const size_t end = starts[first + length] - 1;
                const auto found = index.find(phrase.substr(begin, end - begin));
                if (found != index.end() && rows[found->second].frequency == row.frequency)
                    folded[found->second] = 1;
            }
        }
    }

    size_t kept = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (folded[i]) continue;
        if (kept != i) rows[kept] = std::move(rows[i]);
        ++kept;
    }
    rows.resize(kept);
}

EdgeStopWords::EdgeStopWords(std::span<const std::string_view> words) {
    m_words.reserve(words.size());
    for (const std::string_view word : words) m_words.emplace(word);
}

EdgeStopWords EdgeStopWords::english() {
    return EdgeStopWords(englishStopWordList());
}

EdgeStopWords EdgeStopWords::fromFile(const std::filesystem::path& path) {
    const std::string name = path.string();
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        throw StopWordsError("cannot read stop words from '" + name + "': it is a folder");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw StopWordsError("cannot read stop words from '" + name + "': " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw StopWordsError("cannot read stop words from '" + name + "': a read failed");
    return fromText(text.str());
}

EdgeStopWords EdgeStopWords::fromText(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    EdgeStopWords list;
    while (!text.empty()) {
        const size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        // A word never holds a space, a TAB or a line end, so none is part of an entry.
        const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
        while (!line.empty() && blank(line.front())) line.remove_prefix(1);
        while (!line.empty() && blank(line.back())) line.remove_suffix(1);
        if (!line.empty()) list.m_words.insert(toLowerCase(line));
    }
    return list;
}

bool EdgeStopWords::atEdge(std::string_view phrase) const {
    if (m_words.empty()) return false;
    const size_t firstEnd = phrase.find(' ');
    if (contains(phrase.substr(0, firstEnd))) return true;
    if (firstEnd == std::string_view::npos) return false;
    return contains(phrase.substr(phrase.rfind(' ') + 1));
}

void dropEdgeStopWords(std::vector<ResultRow>& rows, const EdgeStopWords& words) {
    std::erase_if(rows, [&](const ResultRow& row) { return words.atEdge(row.phrase); });
}

}  // namespace kestrium
