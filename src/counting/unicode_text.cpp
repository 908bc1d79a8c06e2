/*
 * Decodes UTF-8 one character at a time, rejecting overlong forms, surrogates and values past
 * U+10FFFF, and builds lower-casing, validation and repair of text on that decoder. Lower-casing
 * handles ASCII bytes directly and sends other characters through a map built on first use, whose
 * Basic Multilingual Plane entries are filled once from the C library. Comparing in UTF-16 order
 * works byte by byte through utf16OrderByte, with no decoding. utf8CharacterLength checks one
 * character by lead-byte ranges and also reports a sequence cut short by the end of the buffer.
 */
#include "unicode_text.h"

#include <locale.h>

#include <array>
#include <cstdint>
#include <cwctype>
#include <memory>

namespace kestrium {
namespace {

// Decodes one UTF-8 sequence at text[i]. Returns its length, or 0 when the bytes there are not a
// valid, shortest-form sequence.
size_t decodeUtf8(std::string_view text, size_t i, char32_t& cp) {
    // Callers must pass i < text.size(); `left` then keeps every continuation read inside the
    // text.
    const auto b0 = static_cast<unsigned char>(text[i]);
    const size_t left = text.size() - i;
    auto cont = [&](size_t k) { return (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80; };
    auto byte = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(text[i + k]) & 0x3F); };
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    // C0 and C1 are excluded because they could only encode values below 0x80. For example, C3 A9
    // gives (0x03 << 6) | 0x29 = 0xE9.
    if (b0 >= 0xC2 && b0 <= 0xDF && left >= 2 && cont(1)) {
        cp = (char32_t(b0 & 0x1F) << 6) | byte(1);
        return 2;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF && left >= 3 && cont(1) && cont(2)) {
        cp = (char32_t(b0 & 0x0F) << 12) | (byte(1) << 6) | byte(2);
        // A value below 0x800 is an overlong form, and D800..DFFF are surrogates; both count as
        // invalid.
        if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4 && left >= 4 && cont(1) && cont(2) && cont(3)) {
        cp = (char32_t(b0 & 0x07) << 18) | (byte(1) << 12) | (byte(2) << 6) | byte(3);
        // Values below 0x10000 are overlong, and an F4 lead followed by high continuation bytes
        // can exceed 0x10FFFF.
        if (cp < 0x10000 || cp > 0x10FFFF) return 0;
        return 4;
    }
    // This is reached for a stray continuation byte, a C0, C1 or F5..FF lead, or a sequence cut
    // short.
    return 0;
}

// The C library's Unicode tables under the C.UTF-8 locale give the simple lower-case mapping,
// independent of the user's locale. The Basic Multilingual Plane is cached in a table, built once.
class LowerCaseMap {
public:
    LowerCaseMap() {
        // If newlocale fails, m_locale stays null and slow() falls back to ASCII-only lowering.
        m_locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        m_bmp = std::make_unique<std::array<char16_t, 0x10000>>();
        // This makes 65536 calls, once per process. Every entry fits in char16_t because slow()
        // keeps a BMP character inside the BMP.
        for (char32_t cp = 0; cp < 0x10000; ++cp) (*m_bmp)[cp] = static_cast<char16_t>(slow(cp));
    }
    ~LowerCaseMap() {
        if (m_locale) freelocale(m_locale);
    }
    LowerCaseMap(const LowerCaseMap&) = delete;
    LowerCaseMap& operator=(const LowerCaseMap&) = delete;

    char32_t lower(char32_t cp) const { return cp < 0x10000 ? (*m_bmp)[cp] : slow(cp); }

private:
    char32_t slow(char32_t cp) const {
        if (cp >= 0xD800 && cp <= 0xDFFF) return cp;
        if (!m_locale) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
        const auto lowered = static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), m_locale));
        // A mapping must stay within the same plane class for the cached table; all real ones do.
        if (cp < 0x10000 && lowered >= 0x10000) return cp;
        return lowered;
    }

    locale_t m_locale = nullptr;
    std::unique_ptr<std::array<char16_t, 0x10000>> m_bmp;
};

const LowerCaseMap& lowerCaseMap() {
    static const LowerCaseMap map;
    return map;
}

}  // namespace

void appendLowerCase(std::string_view text, std::string& out) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            // ASCII needs no decoding and no map, so text made only of ASCII never builds the
            // table.
            out.push_back(static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c));
            ++i;
            continue;
        }
        char32_t cp = 0;
        const size_t len = decodeUtf8(text, i, cp);
        if (len == 0) {
            // Only the lead byte is copied. The next byte is examined afresh, so each following
            // stray continuation byte is copied on its own as well.
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        appendUtf8(out, lowerCaseMap().lower(cp));
        i += len;
    }
}

std::string toLowerCase(std::string_view text) {
    std::string out;
    // This is only a hint: lowering can change the byte length, as İ (two bytes) becomes i (one
    // byte).
    out.reserve(text.size());
    appendLowerCase(text, out);
    return out;
}

void appendUtf8(std::string& out, uint32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

int compareUtf16(std::string_view a, std::string_view b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        // Equal bytes need no renumbering; only the first differing byte decides the order.
        if (x == y) continue;
        // With an equal prefix both bytes stand at the same place of a character, so comparing
        // them in UTF-16 order is comparing their utf16OrderByte.
        return utf16OrderByte(x) < utf16OrderByte(y) ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    // With one text a prefix of the other, the shorter sorts first, so "ab" comes before "abc".
    return a.size() < b.size() ? -1 : 1;
}

bool isValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        char32_t cp = 0;
        const size_t len = decodeUtf8(text, i, cp);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string sanitizeUtf8(std::string_view text) {
    // Valid text is copied unchanged.
    if (isValidUtf8(text)) return std::string(text);
    std::string out;
    // The 8 extra bytes give room for a few replacements, each of which turns one byte into three.
    out.reserve(text.size() + 8);
    size_t i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        const size_t len = decodeUtf8(text, i, cp);
        if (len == 0) {
            // Each rejected byte becomes its own U+FFFD, so a truncated E2 82 yields two
            // replacements.
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text.substr(i, len));
            i += len;
        }
    }
    return out;
}

// Requires n > 0, since p[0] is read without a check.
int utf8CharacterLength(const unsigned char* p, size_t n) {
    const unsigned char b = p[0];
    if (b < 0x80) return 1;
    int length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        // A second byte from A0 rules out overlong E0 forms, and one up to 9F after ED rules out
        // surrogates.
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        // A second byte from 90 rules out overlong F0 forms, and one up to 8F after F4 keeps
        // values at or below U+10FFFF.
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    for (int i = 1; i < length; ++i) {
        // This check comes before p[i] is read, so no byte past n is touched. E2 82 with n = 2
        // gives -1, while E2 41 gives 0.
        if (static_cast<size_t>(i) == n) return -1;
        if (p[i] < (i == 1 ? low : 0x80) || p[i] > (i == 1 ? high : 0xBF)) return 0;
    }
    return length;
}

}  // namespace kestrium
