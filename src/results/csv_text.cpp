// Quoting of CSV fields.
#include "csv_text.h"

namespace kestrium::results {

// A text with a comma, quote, CR or LF is wrapped in quotes: a"b, for one, becomes "a""b" inside
// them.
std::string csvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

}  // namespace kestrium::results
