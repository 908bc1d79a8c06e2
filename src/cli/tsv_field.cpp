/*
 * Escapes text as TSV fields (TAB, CR, LF and backslash as two-character sequences), reads such
 * fields back, and shortens text for messages. appendTsvField first scans the field eight bytes at
 * a time and, when none of the four bytes is there, copies it whole. readTsvField undoes the
 * escapes, and shownText calls appendTsvField one byte at a time for the same four bytes.
 */
#include "tsv_field.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "counting/unicode_text.h"

namespace kestrium::cli {

namespace {

// Whether `text` holds none of TAB, CR, LF and backslash; eight bytes at a time, as phrases by the
// million go out through here.
bool isPlain(std::string_view text) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHighs = 0x8080808080808080ull;
    auto holds = [](uint64_t v, unsigned char b) {
        // XOR with b repeated in every byte turns each byte equal to b into zero; (x - ones) & ~x
        // & highs is non-zero exactly when some byte of x is zero, since only a zero byte both
        // borrows to 0xFF and had its high bit clear.
        const uint64_t x = v ^ (kOnes * b);
        return ((x - kOnes) & ~x & kHighs) != 0;
    };
    size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        uint64_t v;
        // memcpy allows an unaligned read, and byte order does not matter because a match in any
        // byte is enough.
        std::memcpy(&v, text.data() + at, 8);
        if (holds(v, '\t') || holds(v, '\r') || holds(v, '\n') || holds(v, '\\')) return false;
    }
    // The last one to seven bytes, which do not fill a word, are checked one at a time.
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '\t' || c == '\r' || c == '\n' || c == '\\') return false;
    }
    return true;
}

}  // namespace

void appendTsvField(std::string& out, std::string_view text) {
    // Nearly every field holds none of the four: it goes out whole, without a look at each byte's
    // case.
    if (isPlain(text)) {
        out.append(text);
        return;
    }
    for (const char c : text) {
        switch (c) {
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                out.push_back(c);
        }
    }
}

std::string tsvField(std::string_view text) {
    std::string out;
    // The escaped field is never shorter than the text, so this reservation is a lower bound.
    out.reserve(text.size());
    appendTsvField(out, text);
    return out;
}

bool readTsvField(std::string_view field, std::string& out) {
    if (field.find('\\') == std::string_view::npos) {  // nearly every field
        out.append(field);
        return true;
    }
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            out.push_back(field[i]);
            continue;
        }
        // A backslash that ends the field has nothing to escape and fails; out keeps what was
        // appended before it.
        if (++i == field.size()) return false;
        switch (field[i]) {
            case 't':
                out.push_back('\t');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case '\\':
                out.push_back('\\');
                break;
            default:
                return false;
        }
    }
    return true;
}

std::string shownText(std::string_view text, size_t maxCharacters) {
    std::string out;
    size_t characters = 0;
    // Characters are counted, not bytes: a whole UTF-8 sequence or one escaped byte counts as one.
    // The "…" is added only when text is still left after maxCharacters, so with a limit of 2,
    // "abc" gives "ab…" and "ab" gives "ab".
    while (!text.empty()) {
        if (characters == maxCharacters) {
            out += "…";
            break;
        }
        const auto b = static_cast<unsigned char>(text[0]);
        const int read = utf8CharacterLength(reinterpret_cast<const unsigned char*>(text.data()),
                                             text.size());
        // A result of zero or less means no valid UTF-8 sequence starts here; that byte is escaped
        // and only one byte is consumed, so reading resumes at the next byte, e.g. a lone 0xC3
        // becomes \xC3.
        const size_t length = read > 0 ? static_cast<size_t>(read) : 0;
        if (b == '\\' || b < 0x20 || b == 0x7F || length == 0) {
            if (b == '\t' || b == '\r' || b == '\n' || b == '\\') {
                // The four TSV bytes take their TSV escapes; other control bytes, 0x7F and invalid
                // bytes become \xHH.
                appendTsvField(out, text.substr(0, 1));
            } else {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", b);
                out += hex;
            }
            text.remove_prefix(1);
        } else {
            out.append(text.substr(0, length));
            text.remove_prefix(length);
        }
        ++characters;
    }
    return out;
}

}  // namespace kestrium::cli
