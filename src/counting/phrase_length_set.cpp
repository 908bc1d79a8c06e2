/*
 * Turns the captions of ticked boxes and the typed "More:" text into a PhraseLengthSet.
 * buildPhraseLengthSet splits the text with splitLengthEntries, keeps only entries that
 * isNumericEntry accepts, converts each with toLength, and either appends the length or records a
 * LengthEntryError. countedLengths later reduces the kept lengths to what a run counts.
 */
#include "phrase_length_set.h"

#include <cfenv>
#include <cmath>
#include <charconv>
#include <system_error>

namespace kestrium {

std::string LengthEntryError::message() const {
    return "the number of words '" + entry + "' is outside the range -32768 to 32767";
}

// A scan of `out` for each length keeps the first-seen order; for example {3, 0, 3, 2} gives {3,
// 2}.
std::vector<int> PhraseLengthSet::countedLengths() const {
    std::vector<int> out;
    for (const int16_t len : m_lengths) {
        if (len < 1) continue;
        bool seen = false;
        for (const int have : out) seen = seen || have == len;
        if (!seen) out.push_back(len);
    }
    return out;
}

// Mantissa digits before and after the point are counted together, so ".5" and "5." pass but "."
// does not.
bool isNumericEntry(std::string_view s) {
    size_t i = 0;
    const size_t n = s.size();
    auto isDigit = [&](size_t k) { return k < n && s[k] >= '0' && s[k] <= '9'; };
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0;
    while (isDigit(i)) ++i, ++digits;
    if (i < n && s[i] == '.') {
        ++i;
        while (isDigit(i)) ++i, ++digits;
    }
    if (digits == 0) return false;
    // Exponent digits do not count toward `digits`, and an exponent needs at least one digit after
    // its sign, so "1e" and "1e+" fail.
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        if (!isDigit(i)) return false;
        while (isDigit(i)) ++i;
    }
    return i == n;
}

std::optional<int16_t> toLength(std::string_view entry) {
    // from_chars ignores the user's locale (a decimal comma would otherwise change "2.5").
    if (!entry.empty() && entry.front() == '+') entry.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(entry.data(), entry.data() + entry.size(), value);
    // An exponent with a minus sign means underflow, so "1e-400" becomes 0 (which countedLengths
    // drops); any other range error, such as "1e400", is too large.
    if (ec == std::errc::result_out_of_range) {
        // Too small to represent rounds to 0; too large is out of range.
        const size_t e = entry.find_first_of("eE");
        if (e != std::string_view::npos && e + 1 < entry.size() && entry[e + 1] == '-') return 0;
        return std::nullopt;
    }
    if (ec != std::errc() || end != entry.data() + entry.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    // nearbyint follows the current rounding mode, which is round-half-to-even unless changed.
    const int old = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(value);
    std::fesetround(old);
    // The range is checked after rounding, so "32767.4" passes and "32767.6" fails.
    if (rounded < -32768.0 || rounded > 32767.0) return std::nullopt;
    return static_cast<int16_t>(rounded);
}

std::vector<std::string> splitLengthEntries(std::string_view text) {
    // One comma anywhere makes commas the only separator, so "2, 3 4" yields "2" and "3 4", and
    // the latter is then skipped as not numeric.
    const char separator = text.find(',') != std::string_view::npos ? ',' : ' ';
    std::vector<std::string> entries;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view entry = text.substr(start, end - start);
        while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
        while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
        if (!entry.empty()) entries.emplace_back(entry);
        start = end + 1;
    }
    return entries;
}

PhraseLengthSet buildPhraseLengthSet(const std::vector<std::string>& tickedCaptions,
                                     std::string_view moreText,
                                     std::vector<LengthEntryError>* errors) {
    PhraseLengthSet set;
    auto add = [&](const std::string& entry, bool fromBox) {
        // Entries that are not numeric are dropped silently; only numbers outside the 16-bit range
        // are reported.
        if (!isNumericEntry(entry)) return;
        if (const auto length = toLength(entry)) {
            set.append(*length);
        } else if (errors) {
            errors->push_back({entry, fromBox});
        }
    };
    for (const std::string& caption : tickedCaptions) add(caption, true);
    for (const std::string& entry : splitLengthEntries(moreText)) add(entry, false);
    return set;
}

}  // namespace kestrium
