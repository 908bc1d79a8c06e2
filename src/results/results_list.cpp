// The results list's compact row store.
#include "results_list.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <stdexcept>

#include "item_text.h"

namespace kestrium::results {

// The limits are checked before anything is added, so a throw leaves the pool, the rows and the
// ticks unchanged and still in step; the limits match the 32- and 16-bit widths of Row's length
// fields.
void ResultsList::append(std::string_view text, std::string_view words, std::string_view frequency,
                         bool ticked) {
    constexpr auto kMaxSubItem = std::numeric_limits<std::uint16_t>::max();
    if (text.size() > std::numeric_limits<std::uint32_t>::max() || words.size() > kMaxSubItem ||
        frequency.size() > kMaxSubItem) {
        throw std::length_error("a results row text is too long");
    }
    // The row starts where the pool ends now, and its three texts are laid end to end: " cat", "1"
    // and "7" at offset 100 put the words at 104 and the frequency at 105.
    Row row{m_pool.size(), static_cast<std::uint32_t>(text.size()),
            static_cast<std::uint16_t>(words.size()), static_cast<std::uint16_t>(frequency.size())};
    m_pool.append(text).append(words).append(frequency);
    m_rows.push_back(row);
    m_ticked.push_back(ticked ? 1 : 0);
}

void ResultsList::append(const ResultRow& counted, bool ticked) {
    // Formatted straight into the pool, so that filling a long list makes no temporary strings.
    std::array<char, 24> words{};
    std::array<char, 24> frequency{};
    const auto wordsEnd =
        std::to_chars(words.data(), words.data() + words.size(), counted.words).ptr;
    const auto frequencyEnd =
        std::to_chars(frequency.data(), frequency.data() + frequency.size(), counted.frequency).ptr;
    // The item text goes in first, then the inner append adds an empty text and the two number
    // texts right behind it, so all three stay contiguous as subItem expects.
    const std::size_t offset = m_pool.size();
    appendItemText(counted, m_pool);
    const std::size_t textLength = m_pool.size() - offset;
    if (textLength > std::numeric_limits<std::uint32_t>::max()) {
        // Cutting the pool back to where this row began leaves nothing of a row that is refused.
        m_pool.resize(offset);
        throw std::length_error("a results row text is too long");
    }
    // With an empty text, the inner append records the offset at the pool's end, just behind the
    // item text, with a text length of 0.
    append(std::string_view(), std::string_view(words.data(), wordsEnd),
           std::string_view(frequency.data(), frequencyEnd), ticked);
    // The row just added points behind the text: move its start back over it.
    Row& row = m_rows.back();
    // After this, offset + textLength again lands on the word count text the inner append wrote.
    row.offset = offset;
    row.textLength = static_cast<std::uint32_t>(textLength);
}

void ResultsList::reserve(std::size_t rows, std::size_t textBytes) {
    m_rows.reserve(rows);
    m_ticked.reserve(rows);
    // A textBytes of zero leaves the pool's capacity as it is.
    if (textBytes) m_pool.reserve(textBytes);
}

std::string_view ResultsList::text(std::size_t row) const {
    // at() throws std::out_of_range for a row past the end.
    const Row& r = m_rows.at(row);
    return std::string_view(m_pool).substr(r.offset, r.textLength);
}

std::string_view ResultsList::subItem(std::size_t row, int n) const {
    const Row& r = m_rows.at(row);
    switch (n) {
        case 1:
            return std::string_view(m_pool).substr(r.offset + r.textLength, r.wordsLength);
        case 2:
            // Each sub-item is found by adding the lengths before it: the words follow the text,
            // and the frequency follows the words.
            return std::string_view(m_pool).substr(r.offset + r.textLength + r.wordsLength,
                                                   r.frequencyLength);
        default:
            throw std::out_of_range("a results row has sub-items 1 and 2 only");
    }
}

std::string_view ResultsList::cell(std::size_t row, int column) const {
    if (column == 0) return text(row);
    if (column < 0 || column >= kResultsColumnCount)
        throw std::out_of_range("no such results column");
    // Columns 1 and 2 are the sub-item numbers themselves.
    return subItem(row, column);
}

std::size_t ResultsList::tickedCount() const {
    // append and setTicked store only 0 or 1, so counting the 1s counts the ticked rows.
    return static_cast<std::size_t>(std::count(m_ticked.begin(), m_ticked.end(), 1));
}

void ResultsList::removeRow(std::size_t row) {
    if (row >= m_rows.size()) throw std::out_of_range("no such results row");
    // The row's texts stay in the pool and are only counted as unused; offsets of later rows stay
    // valid.
    m_unusedBytes += bytesOf(m_rows[row]);
    m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(row));
    m_ticked.erase(m_ticked.begin() + static_cast<std::ptrdiff_t>(row));
    compactIfWasteful();
}

void ResultsList::clear() {
    m_pool.clear();
    // shrink_to_fit asks each container to give back its memory, which clear alone keeps.
    m_pool.shrink_to_fit();
    m_rows.clear();
    m_rows.shrink_to_fit();
    m_ticked.clear();
    m_ticked.shrink_to_fit();
    m_unusedBytes = 0;
}

void ResultsList::compactIfWasteful() {
    // Removing rows one by one leaves their texts behind; once they are most of the buffer, copy
    // the live texts into a fresh one (rare enough that removals stay cheap on average).
    if (m_unusedBytes < (std::size_t{1} << 20) || m_unusedBytes < m_pool.size() / 2) return;
    std::string pool;
    pool.reserve(m_pool.size() - m_unusedBytes);
    // Copying row by row in display order keeps each row's three texts together and renumbers its
    // offset; views taken earlier no longer point into the pool.
    for (Row& row : m_rows) {
        const std::size_t offset = pool.size();
        pool.append(m_pool, row.offset, bytesOf(row));
        row.offset = offset;
    }
    m_pool.swap(pool);
    m_unusedBytes = 0;
}

}  // namespace kestrium::results
