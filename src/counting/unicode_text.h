// UTF-8 helpers for the counting core: lower-casing character by character, and ordering
// texts the way the results list orders them (UTF-16 code units).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrium {

// Appends `text` lower-cased character by character (simple case mapping: each character maps to
// one character, so İ becomes i and Σ becomes σ wherever it stands). Bytes that are not valid
// UTF-8 are copied unchanged.
void appendLowerCase(std::string_view text, std::string& out);
std::string toLowerCase(std::string_view text);

// Compares two UTF-8 texts by their UTF-16 code units: code point order, except that characters
// beyond U+FFFF (surrogate pairs) sort before U+E000..U+FFFF. Returns <0, 0 or >0.
int compareUtf16(std::string_view a, std::string_view b);

// A UTF-8 byte renumbered so that comparing texts byte by byte gives UTF-16 code-unit order: the
// lead bytes EE and EF (U+E000..U+FFFF) move after F0..F4 (characters beyond U+FFFF, which
// UTF-16 writes as surrogates, below U+E000). Every other byte keeps its value.
constexpr unsigned utf16OrderByte(unsigned byte) {
    if (byte == 0xEE || byte == 0xEF) return byte + 5;
    if (byte >= 0xF0 && byte <= 0xF4) return byte - 2;
    return byte;
}

inline bool lessUtf16(std::string_view a, std::string_view b) { return compareUtf16(a, b) < 0; }

// Appends one code point as UTF-8; a surrogate or a value past U+10FFFF becomes U+FFFD.
void appendUtf8(std::string& out, uint32_t cp);

// Replaces every byte sequence that is not valid UTF-8 with U+FFFD, so that text from outside
// can be shown, sorted and written back safely.
std::string sanitizeUtf8(std::string_view text);
bool isValidUtf8(std::string_view text);
// The length of the UTF-8 character at the start of `p` (`n` > 0 bytes there): 1 to 4; 0 when the
// bytes begin no character; -1 when they begin one that the `n` bytes cut short. Overlong forms,
// surrogates and code points past U+10FFFF begin none.
int utf8CharacterLength(const unsigned char* p, size_t n);

}  // namespace kestrium
