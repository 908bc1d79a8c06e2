#include "word_edges.h"

#include <unicode/uchar.h>

namespace kestrium {
namespace {

// The code point starting at text[at], and its length in bytes; length 0 when the bytes there are
// not a valid UTF-8 character (such bytes count as letters, never as punctuation).
struct Decoded {
    char32_t cp;
    size_t length;
};

Decoded decodeAt(const char* text, size_t length, size_t at) {
    const auto b0 = static_cast<unsigned char>(text[at]);
    if (b0 < 0x80) return {b0, 1};
    size_t n;
    char32_t cp;
    char32_t min;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return {0, 0};
    }
    if (length - at < n) return {0, 0};
    for (size_t j = 1; j < n; ++j) {
        const auto b = static_cast<unsigned char>(text[at + j]);
        if ((b & 0xC0) != 0x80) return {0, 0};
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0};
    return {cp, n};
}

bool isPunctuation(char32_t cp) {
    return cp < 0x80 ? isAsciiPunctuation(static_cast<unsigned char>(cp))
                     : isUnicodePunctuation(cp);
}

}  // namespace

bool isUnicodePunctuation(char32_t cp) {
    return u_ispunct(static_cast<UChar32>(cp)) != 0;
}

WordEdges punctuationEdgesSlow(const char* text, size_t length) {
    WordEdges edges;
    size_t at = 0;
    while (at < length) {
        const Decoded d = decodeAt(text, length, at);
        if (d.length == 0 || !isPunctuation(d.cp)) break;
        at += d.length;
    }
    edges.lead = at;
    if (at == length) return edges;
    // From the end: the last character starts at the last byte that is not a continuation byte;
    // it is a character only if it decodes to exactly the bytes up to the end.
    size_t end = length;
    while (end > at) {
        size_t start = end - 1;
        while (start > at && end - start < 4 &&
               (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        const Decoded d = decodeAt(text, end, start);
        if (d.length != end - start || !isPunctuation(d.cp)) break;
        end = start;
    }
    edges.trail = length - end;
    return edges;
}

}  // namespace kestrium
