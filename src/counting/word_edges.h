// Punctuation at the edges of words: what `--punctuation split` sets apart from a word's core.
//
// Punctuation is Unicode's general category P (connector, dash, open, close, initial, final and
// other punctuation). Symbols (category S: $ + < = > ^ ` | ~ and the like) are not punctuation
// and stay part of their words. Punctuation inside a word stays too ("don't", "low-budget").
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrium {

// How a tally treats punctuation at the start and end of a word.
enum class Punctuation {
    // A word is whatever stands between spaces: "money." and "money" are different words.
    Keep,
    // Punctuation at a word's edges is set apart and the word is its core ("money." counts as
    // "money"); a phrase never runs across it.
    Split,
};

// The ASCII characters of category P, one bit each: ! " # % & ' ( ) * , - . / : ; ? @ [ \ ] _ { }
// Nearly every word of a line is ASCII at its edges, so these need no look-up.
inline constexpr uint64_t kAsciiPunctuationLow = 0x8C00'F7EE'0000'0000ull;   // 0x00..0x3F
inline constexpr uint64_t kAsciiPunctuationHigh = 0x2800'0000'B800'0001ull;  // 0x40..0x7F

inline bool isAsciiPunctuation(unsigned char c) {
    const uint64_t bits = c < 0x40 ? kAsciiPunctuationLow : kAsciiPunctuationHigh;
    return c < 0x80 && ((bits >> (c & 0x3F)) & 1);
}

// Whether a code point is of category P, as the Unicode character database says (through ICU).
bool isUnicodePunctuation(char32_t cp);

// The bytes of punctuation at the start and at the end of a word.
struct WordEdges {
    size_t lead = 0;
    size_t trail = 0;
};

// Finds the punctuation at the edges of a word (UTF-8, not empty, no separators in it). A word
// that is all punctuation has lead == length and trail == 0. Bytes that are not valid UTF-8 are
// never punctuation.
WordEdges punctuationEdgesSlow(const char* text, size_t length);

inline WordEdges punctuationEdges(const char* text, size_t length) {
    // Letters and digits at both ends, the common case, answered from the two edge bytes alone.
    const auto first = static_cast<unsigned char>(text[0]);
    const auto last = static_cast<unsigned char>(text[length - 1]);
    if (first < 0x80 && last < 0x80 && !isAsciiPunctuation(first) && !isAsciiPunctuation(last)) {
        return {};
    }
    return punctuationEdgesSlow(text, length);
}

}  // namespace kestrium
