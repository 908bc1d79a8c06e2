// Fold and edge stop-word filters over the listed rows.
#include "phrase_filters.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "unicode_text.h"

namespace kestrium {

namespace {

// The listed phrases that may lie inside longer ones, found by their text: open addressing over
// row numbers, each slot with some bits of the phrase's hash so that most misses compare no text.
// A node-based map of a million phrases spends most of the fold allocating and chasing nodes.
template <typename Index>
class ListedPhrases {
public:
    ListedPhrases(const std::vector<ResultRow>& rows, int shorterThan) : m_rows(rows) {
        size_t count = 0;
        for (const ResultRow& row : rows) count += row.words < shorterThan;
        m_slots.resize(std::bit_ceil(count * 2 + 2));
        m_mask = m_slots.size() - 1;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].words >= shorterThan) continue;
            const size_t hash = hashOf(rows[i].phrase);
            size_t at = hash & m_mask;
            while (m_slots[at].row != 0) at = (at + 1) & m_mask;
            m_slots[at] = {tagOf(hash), static_cast<Index>(i + 1)};
        }
    }

    // The row of `phrase`, or none.
    const ResultRow* find(std::string_view phrase, size_t& row) const {
        const size_t hash = hashOf(phrase);
        const Index tag = tagOf(hash);
        for (size_t at = hash & m_mask; m_slots[at].row != 0; at = (at + 1) & m_mask) {
            if (m_slots[at].tag != tag) continue;
            row = m_slots[at].row - 1;
            if (m_rows[row].phrase == phrase) return &m_rows[row];
        }
        return nullptr;
    }

private:
    struct Slot {
        Index tag = 0;
        Index row = 0;  // the row's number plus one; 0 for an empty slot
    };
    static size_t hashOf(std::string_view text) { return std::hash<std::string_view>{}(text); }
    static Index tagOf(size_t hash) {
        return static_cast<Index>(hash >> (sizeof(size_t) * 8 - sizeof(Index) * 8));
    }

    const std::vector<ResultRow>& m_rows;
    std::vector<Slot> m_slots;
    size_t m_mask = 0;
};

template <typename Index>
std::vector<char> foldedRows(const std::vector<ResultRow>& rows, const std::vector<int>& lengths) {
    const ListedPhrases<Index> listed(rows, lengths.back());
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
                size_t at = 0;
                const ResultRow* inner = listed.find(phrase.substr(begin, end - begin), at);
                if (inner && inner->frequency == row.frequency) folded[at] = 1;
            }
        }
    }
    return folded;
}

}  // namespace

void foldNested(std::vector<ResultRow>& rows) {
    // Which lengths are listed, so that a row looks only for pieces of lengths that exist.
    std::vector<int> lengths;
    for (const ResultRow& row : rows) {
        if (std::find(lengths.begin(), lengths.end(), row.words) == lengths.end())
            lengths.push_back(row.words);
    }
    if (lengths.size() < 2) return;
    std::sort(lengths.begin(), lengths.end());

    const std::vector<char> folded = rows.size() < UINT32_MAX ? foldedRows<uint32_t>(rows, lengths)
                                                              : foldedRows<uint64_t>(rows, lengths);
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
    // Read up to the bound and one byte more: a device such as /dev/zero, or a file named by
    // mistake, would otherwise be read until memory runs out.
    std::string text;
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<size_t>(in.gcount()));
        if (text.size() > kMaxFileBytes)
            throw StopWordsError("cannot read stop words from '" + name + "': it is larger than " +
                                 std::to_string(kMaxFileBytes >> 20) +
                                 " MiB, far more than a list of stop words");
    }
    if (in.bad()) throw StopWordsError("cannot read stop words from '" + name + "': a read failed");
    return fromText(text);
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
