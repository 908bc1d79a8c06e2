// ScrambleText and UnscrambleText on the bytes of UTF-8 text.
#include "filelist/scramble_text.h"

#include <stdexcept>

namespace kestrium::filelist {

namespace {

void appendLatin1(std::string& out, unsigned value) {
    if (value < 0x80) {
        out.push_back(static_cast<char>(value));
    } else {
        out.push_back(static_cast<char>(0xC0 | (value >> 6)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    }
}

// The character at text[i] as a byte value, '?' when it is not one of U+0000 to U+00FF; advances i.
unsigned readLatin1(std::string_view text, size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    if ((lead == 0xC2 || lead == 0xC3) && i + 1 < text.size() &&
        (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
        const unsigned value =
            ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
        i += 2;
        return value;
    }
    // Skip the whole foreign character (or the stray byte) and stand "?" in for it.
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    return '?';
}

void requireKey(std::string_view key) {
    if (key.empty()) throw std::invalid_argument("the scrambling key is empty");
}

}  // namespace

std::string ScrambleText(std::string_view text, std::string_view key) {
    requireKey(key);
    std::string out;
    out.reserve(text.size() * 2);
    size_t k = 0;
    for (const char ch : text) {
        const unsigned c = static_cast<unsigned char>(ch);
        const unsigned d = static_cast<unsigned char>(key[k]);
        k = (k + 1) % key.size();
        unsigned v = c + d;
        if (v >= 256) v -= 255;
        appendLatin1(out, v);
    }
    return out;
}

std::string UnscrambleText(std::string_view text, std::string_view key) {
    requireKey(key);
    std::string out;
    out.reserve(text.size());
    size_t k = 0;
    for (size_t i = 0; i < text.size();) {
        const int c = static_cast<int>(readLatin1(text, i));
        const int d = static_cast<unsigned char>(key[k]);
        k = (k + 1) % key.size();
        int v = c - d;
        if (v <= 0) v += 255;
        out.push_back(static_cast<char>(v));
    }
    return out;
}

}  // namespace kestrium::filelist
