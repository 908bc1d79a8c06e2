// For tests of the dictionary word rule: the pieces ICU itself gives a word, found independently
// of the program's segmenter (through UTF-16, the break iterator opened afresh), so that tests
// can check the program against ICU's boundaries without hard-coding dictionary cuts that may
// move from one ICU version to the next. Tests that include it link ICU (icu-uc).
#pragma once

#include <unicode/ubrk.h>
#include <unicode/ustring.h>

#include <string>
#include <string_view>
#include <vector>

#include "counting/unicode_text.h"
#include "counting/word_segmenter.h"

namespace kestrium::test {

struct IcuPiece {
    std::string text;
    bool word = true;  // rule status 100 or more: a number, letters, kana or ideographs
};

inline std::vector<IcuPiece> icuPieces(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t units = 0;
    u_strFromUTF8(nullptr, 0, &units, utf8.data(), static_cast<int32_t>(utf8.size()), &status);
    std::u16string text(static_cast<size_t>(units), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8(text.data(), units, nullptr, utf8.data(), static_cast<int32_t>(utf8.size()),
                  &status);
    UBreakIterator* it = ubrk_open(UBRK_WORD, "", text.data(), units, &status);
    std::vector<IcuPiece> pieces;
    int32_t start = ubrk_first(it);
    for (int32_t end = ubrk_next(it); end != UBRK_DONE; start = end, end = ubrk_next(it)) {
        std::string piece(static_cast<size_t>(end - start) * 3, '\0');
        int32_t bytes = 0;
        UErrorCode back = U_ZERO_ERROR;
        u_strToUTF8(piece.data(), static_cast<int32_t>(piece.size()), &bytes, text.data() + start,
                    end - start, &back);
        piece.resize(static_cast<size_t>(bytes));
        pieces.push_back({piece, ubrk_getRuleStatus(it) >= UBRK_WORD_NONE_LIMIT});
    }
    ubrk_close(it);
    return pieces;
}

// The runs of lower-cased words a line holds under the dictionary rule, as the program should
// read it with punctuation kept: words between spaces, TABs and CR LF; those holding a script
// written without spaces cut into ICU's pieces, a piece that is no word ending the run.
inline std::vector<std::vector<std::string>> dictionaryRuns(std::string_view line) {
    // CR LF separates words as a space does; a lone CR stays in its word.
    std::string text(line);
    for (size_t crlf = text.find("\r\n"); crlf != std::string::npos; crlf = text.find("\r\n"))
        text.replace(crlf, 2, "  ");
    std::vector<std::vector<std::string>> runs(1);
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find_first_of(" \t", at), text.size());
        const std::string_view word = std::string_view(text).substr(at, end - at);
        at = end + 1;
        if (word.empty()) continue;
        if (!holdsUnspacedScript(word)) {
            runs.back().push_back(toLowerCase(word));
            continue;
        }
        for (const IcuPiece& piece : icuPieces(word)) {
            if (piece.word) {
                runs.back().push_back(toLowerCase(piece.text));
            } else if (!runs.back().empty()) {
                runs.emplace_back();
            }
        }
    }
    return runs;
}

}  // namespace kestrium::test
