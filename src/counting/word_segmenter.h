// Words of scripts written without spaces. Chinese, Japanese, Thai, Lao, Khmer and Myanmar
// put no space between words, so "what stands between spaces" makes a whole answer one word and
// no phrase is ever counted. A segmenter cuts such a space-separated word into its words, and
// says which pieces are no word at all (punctuation such as "。", symbols), which end a run of
// words as punctuation set apart does.
//
// The interface is small on purpose: a word in, its pieces out. The one segmenter today follows
// ICU's dictionary-based word boundaries; another (a morphological analyser) can take its place
// behind the same interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace kestrium {

// How a line is cut into words.
enum class WordRule {
    // A word is whatever stands between spaces (and TABs, and CR LF), as always.
    Spaces,
    // As Spaces, then each word holding a character of a script written without spaces is cut
    // at dictionary word boundaries (ICU's word break iterator for the root locale).
    Dictionary,
};

// One piece of a word: where it stands in the word, in bytes, and whether it is a word (letters,
// numbers, kana, ideographs) or not (punctuation, symbols, spaces other than the separators).
struct WordPiece {
    uint32_t offset = 0;
    uint32_t length = 0;
    bool word = true;
};

// Whether a code point belongs to a script written without spaces between words: Han, Hiragana,
// Katakana, Thai, Lao, Khmer or Myanmar. Every one of them is three UTF-8 bytes or more.
bool isUnspacedScript(char32_t cp);

// Whether a UTF-8 word holds such a character. Words without a byte of E0 or more (ASCII, Latin,
// Greek, Cyrillic...) are answered from their bytes alone.
bool holdsUnspacedScript(const char* text, size_t length);
inline bool holdsUnspacedScript(std::string_view text) {
    return holdsUnspacedScript(text.data(), text.size());
}

class WordSegmenter {
public:
    virtual ~WordSegmenter() = default;
    // Cuts one word (UTF-8, holding no separator) into pieces that together are the whole word,
    // in order. `pieces` is cleared first.
    virtual void segment(std::string_view word, std::vector<WordPiece>& pieces) = 0;
    // A segmenter of the same kind for another thread: a segmenter is used by one thread at a
    // time.
    virtual std::unique_ptr<WordSegmenter> clone() const = 0;
};

// ICU's dictionary-based word boundaries for the root locale. Its break iterator is opened on the
// first word it cuts (text without those scripts never opens one), cloned from one kept for the
// whole process.
std::unique_ptr<WordSegmenter> makeDictionarySegmenter();

// The segmenter a rule needs: none for Spaces.
std::unique_ptr<WordSegmenter> makeWordSegmenter(WordRule rule);

}  // namespace kestrium
