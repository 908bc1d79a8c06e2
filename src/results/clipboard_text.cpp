// Building the clipboard text of the results.
#include "clipboard_text.h"

#include <vector>

namespace kestrium::results {

std::size_t utf16Length(std::string_view text) {
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Every byte but a continuation byte starts a character; a four-byte one needs a pair.
        units += (byte & 0xC0) != 0x80;
        units += byte >= 0xF0;
    }
    return units;
}

std::optional<std::string> clipboardText(const ResultsTable& list) {
    const std::size_t rows = list.rowCount();
    if (rows == 0) return std::nullopt;
    const int columns = list.columnCount();

    std::vector<std::size_t> widths(static_cast<std::size_t>(columns), 0);
    for (int c = 0; c < columns; ++c) {
        std::size_t& width = widths[static_cast<std::size_t>(c)];
        for (std::size_t r = 0; r < rows; ++r) {
            const std::size_t length = utf16Length(list.cell(r, c));
            if (length > width) width = length;
        }
    }

    // Every ticked line is as long as the widths together, bar the trimmed padding of its last
    // cell and the extra bytes of characters beyond ASCII: reserving that once saves the copies a
    // growing text of tens of megabytes would otherwise make.
    std::size_t lineLength = static_cast<std::size_t>(columns) + 1;
    for (const std::size_t width : widths) lineLength += width;
    std::size_t ticked = 0;
    for (std::size_t r = 0; r < rows; ++r) ticked += list.isTicked(r);
    std::string text;
    text.reserve(ticked * lineLength);
    for (std::size_t r = 0; r < rows; ++r) {
        if (!list.isTicked(r)) continue;
        for (int c = 0; c < columns; ++c) {
            const std::string_view cell = list.cell(r, c);
            const std::size_t width = widths[static_cast<std::size_t>(c)];
            const std::size_t length = utf16Length(cell);
            text.append(cell);
            if (width > length) text.append(width - length, ' ');
            text.push_back('\t');
        }
        // The last cell goes unpadded: the TAB behind it and then every space before that go.
        text.pop_back();
        while (!text.empty() && text.back() == ' ') text.pop_back();
        text.append("\r\n");
    }
    return text;
}

}  // namespace kestrium::results
