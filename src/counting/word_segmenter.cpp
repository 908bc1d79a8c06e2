#include "word_segmenter.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <cstring>
#include <mutex>

namespace kestrium {
namespace {

struct Range {
    char32_t first;
    char32_t last;
};

// The blocks of the scripts written without spaces, whole: a character of them not yet assigned
// (or of the Common script, such as the prolonged sound mark "ー") is sent to the break
// iterator too, which only costs a look-up. Sorted; the CJK ideographs, by far the most frequent,
// are tested first.
constexpr Range kUnspacedRanges[] = {
    {0x0E00, 0x0EFF},                      // Thai, Lao
    {0x1000, 0x109F},                      // Myanmar
    {0x1780, 0x17FF},                      // Khmer
    {0x19E0, 0x19FF},                      // Khmer symbols
    {0x2E80, 0x2FDF},                      // CJK radicals, Kangxi radicals
    {0x3005, 0x3005},                      // 々
    {0x3007, 0x3007},                      // 〇
    {0x3021, 0x3029},                      // Hangzhou numerals
    {0x3038, 0x303B},   {0x3041, 0x30FF},  // Hiragana, Katakana
    {0x31F0, 0x31FF},                      // Katakana phonetic extensions
    {0x32D0, 0x32FF},                      // circled Katakana
    {0x3300, 0x3357},                      // squared Katakana words
    {0x3400, 0x4DBF},                      // CJK extension A
    {0x4E00, 0x9FFF},                      // CJK unified ideographs
    {0xA9E0, 0xA9FF},                      // Myanmar extended B
    {0xAA60, 0xAA7F},                      // Myanmar extended A
    {0xF900, 0xFAFF},                      // CJK compatibility ideographs
    {0xFF66, 0xFF9F},                      // halfwidth Katakana
    {0x16FE2, 0x16FE3},  // ideographic symbols (not the Tangut and Nushu ones around them)
    {0x16FF0, 0x16FF1}, {0x1AFF0, 0x1B16F},  // Kana extended, supplement, small kana
    {0x1F200, 0x1F200},                      // 🈀
    {0x20000, 0x3FFFF},  // CJK extensions B and beyond, compatibility supplement
};

// A break iterator for words in the root locale, opened once for the process; each segmenter
// works on a clone of its own. Cloning shares the rules and dictionaries already loaded, where
// opening would build the iterator anew.
class PrototypeIterator {
public:
    static PrototypeIterator& instance() {
        static PrototypeIterator prototype;
        return prototype;
    }
    // A clone, or null when ICU cannot give a word break iterator (its data missing).
    UBreakIterator* clone() {
        std::lock_guard lock(m_mutex);
        if (!m_iterator) return nullptr;
        UErrorCode status = U_ZERO_ERROR;
        UBreakIterator* copy = ubrk_clone(m_iterator, &status);
        if (U_FAILURE(status)) {
            ubrk_close(copy);
            return nullptr;
        }
        return copy;
    }

private:
    PrototypeIterator() {
        UErrorCode status = U_ZERO_ERROR;
        m_iterator = ubrk_open(UBRK_WORD, "", nullptr, 0, &status);
        if (U_FAILURE(status)) {
            ubrk_close(m_iterator);
            m_iterator = nullptr;
        }
    }
    ~PrototypeIterator() { ubrk_close(m_iterator); }

    std::mutex m_mutex;
    UBreakIterator* m_iterator = nullptr;
};

class DictionarySegmenter final : public WordSegmenter {
public:
    DictionarySegmenter() = default;
    ~DictionarySegmenter() override { ubrk_close(m_iterator); }
    DictionarySegmenter(const DictionarySegmenter&) = delete;
    DictionarySegmenter& operator=(const DictionarySegmenter&) = delete;

    void segment(std::string_view word, std::vector<WordPiece>& pieces) override {
        pieces.clear();
        if (!m_iterator && !m_unavailable) {
            m_iterator = PrototypeIterator::instance().clone();
            m_unavailable = m_iterator == nullptr;
        }
        const auto whole = [&] {
            pieces.clear();
            pieces.push_back(WordPiece{0, static_cast<uint32_t>(word.size()), true});
        };
        if (!m_iterator) return whole();
        // ICU reads the UTF-8 in place: its indexes are byte offsets into the word.
        UErrorCode status = U_ZERO_ERROR;
        UText text = UTEXT_INITIALIZER;
        utext_openUTF8(&text, word.data(), static_cast<int64_t>(word.size()), &status);
        ubrk_setUText(m_iterator, &text, &status);
        if (U_FAILURE(status)) {
            utext_close(&text);
            return whole();
        }
        int32_t start = ubrk_first(m_iterator);
        for (int32_t end = ubrk_next(m_iterator); end != UBRK_DONE;
             start = end, end = ubrk_next(m_iterator)) {
            // Statuses from UBRK_WORD_NONE_LIMIT (100) up are numbers, letters, kana and
            // ideographs; below are punctuation, symbols and spaces.
            pieces.push_back(WordPiece{static_cast<uint32_t>(start),
                                       static_cast<uint32_t>(end - start),
                                       ubrk_getRuleStatus(m_iterator) >= UBRK_WORD_NONE_LIMIT});
        }
        utext_close(&text);
        // The pieces are the whole word, whatever bytes it holds: ICU reads bytes that are not
        // UTF-8 as replacement characters, each a boundary of its own; should its boundaries ever
        // fall short of the word's end, the word is left whole.
        if (pieces.empty() || start != static_cast<int32_t>(word.size())) whole();
    }

    std::unique_ptr<WordSegmenter> clone() const override {
        return std::make_unique<DictionarySegmenter>();
    }

private:
    UBreakIterator* m_iterator = nullptr;
    bool m_unavailable = false;
};

}  // namespace

bool isUnspacedScript(char32_t cp) {
    if (cp >= 0x4E00 && cp <= 0x9FFF) return true;
    for (const Range& r : kUnspacedRanges) {
        if (cp < r.first) return false;
        if (cp <= r.last) return true;
    }
    return false;
}

bool holdsUnspacedScript(const char* text, size_t length) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* const end = p + length;
    for (;;) {
        // To the next lead byte of three or four (E0 and above), eight bytes at a time while
        // there are eight: most words asked about are capitalised ASCII or Latin, which have none.
        while (end - p >= 8) {
            uint64_t v;
            std::memcpy(&v, p, 8);
            if (v & (v << 1) & (v << 2) & 0x8080808080808080ull) break;
            p += 8;
        }
        while (p < end && *p < 0xE0) ++p;
        if (p == end) return false;
        // Decoded without checks: an ill-formed sequence only sends the word to the break
        // iterator, which reads it as ICU reads any text.
        char32_t cp;
        if (*p < 0xF0) {
            if (end - p < 3) return false;
            cp = (char32_t{p[0] & 0x0Fu} << 12) | (char32_t{p[1] & 0x3Fu} << 6) | (p[2] & 0x3Fu);
        } else {
            if (end - p < 4) return false;
            cp = (char32_t{p[0] & 0x07u} << 18) | (char32_t{p[1] & 0x3Fu} << 12) |
                 (char32_t{p[2] & 0x3Fu} << 6) | (p[3] & 0x3Fu);
        }
        if (isUnspacedScript(cp)) return true;
        ++p;
    }
}

std::unique_ptr<WordSegmenter> makeDictionarySegmenter() {
    return std::make_unique<DictionarySegmenter>();
}

std::unique_ptr<WordSegmenter> makeWordSegmenter(WordRule rule) {
    return rule == WordRule::Dictionary ? makeDictionarySegmenter() : nullptr;
}

}  // namespace kestrium
