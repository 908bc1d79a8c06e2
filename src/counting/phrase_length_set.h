// The phrase lengths of one counting run, built from the ticked boxes and the "More:" text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrium {

// One entry that reads as a number but does not fit a 16-bit length.
struct LengthEntryError {
    std::string entry;    // the trimmed entry as typed
    bool fromBox = false; // a box caption rather than typed text
    std::string message() const;
};

class PhraseLengthSet {
public:
    PhraseLengthSet() = default;
    explicit PhraseLengthSet(std::vector<int16_t> lengths) : m_lengths(std::move(lengths)) {}

    // Every length in the order given, repeats included: ticked boxes first, then typed numbers.
    const std::vector<int16_t>& lengths() const { return m_lengths; }
    bool empty() const { return m_lengths.empty(); }
    void append(int16_t length) { m_lengths.push_back(length); }

    // What a run counts: each length once, in first-seen order, and only lengths of at least one
    // word. Counting a repeated length twice would double every frequency of that length, and a
    // length of 0 would list the empty phrase.
    std::vector<int> countedLengths() const;

private:
    std::vector<int16_t> m_lengths;
};

// True when `entry` reads as a number: optional sign, digits with an optional decimal part (at
// least one digit in all), optional exponent. No surrounding spaces.
bool isNumericEntry(std::string_view entry);

// Converts a numeric entry to a 16-bit length, rounding half to even. Empty when out of range.
std::optional<int16_t> toLength(std::string_view entry);

// Splits the "More:" text into its entries: at every comma when it holds one, otherwise at every
// space; each entry trimmed of spaces, blank entries dropped.
std::vector<std::string> splitLengthEntries(std::string_view text);

// Builds the set from the captions of the ticked boxes (in box order) and the typed text.
// Entries that are not numeric are skipped; numbers out of the 16-bit range are skipped and
// reported in `errors` (when given), and the rest is still built.
PhraseLengthSet buildPhraseLengthSet(const std::vector<std::string>& tickedCaptions,
                                     std::string_view moreText,
                                     std::vector<LengthEntryError>* errors = nullptr);

}  // namespace kestrium
