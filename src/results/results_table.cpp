// The column captions and the view over counted rows.
#include "results_table.h"

#include <array>
#include <charconv>
#include <stdexcept>

namespace kestrium::results {

namespace {

// Indexed by column number; the captions are written out exactly as the header says, leading space
// included.
constexpr std::array<std::string_view, kResultsColumnCount> kCaptions = {"Results", " Word Count",
                                                                         "Frequency"};

template <typename Number>
std::string_view formatInto(std::string& scratch, Number value) {
    // Twenty-four chars are made room for, then the text is cut to the digits to_chars wrote; the
    // view points into scratch, so it lasts only until the next format.
    scratch.resize(24);
    const auto end = std::to_chars(scratch.data(), scratch.data() + scratch.size(), value).ptr;
    scratch.resize(static_cast<std::size_t>(end - scratch.data()));
    return scratch;
}

}  // namespace

std::string_view resultsCaption(int column) {
    // at() throws std::out_of_range for any column outside 0 to 2; a negative one becomes a huge
    // index.
    return kCaptions.at(static_cast<std::size_t>(column));
}

std::string_view CountedRowsTable::cell(std::size_t row, int column) const {
    const ResultRow& counted = m_rows.at(row);
    switch (column) {
        case 0:
            // This is the same text itemText builds, written into the shared scratch, so each cell
            // call overwrites the view the previous call returned.
            m_scratch.assign(1, ' ');
            m_scratch.append(counted.phrase);
            return m_scratch;
        case 1:
            return formatInto(m_scratch, counted.words);
        case 2:
            return formatInto(m_scratch, counted.frequency);
        default:
            throw std::out_of_range("a results row has three columns");
    }
}

}  // namespace kestrium::results
