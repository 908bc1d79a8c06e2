// Finding a line's words: the scan the tally's tokenizer makes, and the same scan made ahead of
// the count, on the thread that reads a file, so that the thread that counts is left the word
// dictionary and the phrase tables (where its time goes on memory) and the reading thread, which
// waits on it, takes a share of the work.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "unicode_text.h"
#include "word_dictionary.h"
#include "word_edges.h"
#include "word_segmenter.h"
#include "word_separator.h"

namespace kestrium {

// The high bit of every byte that makes a word need lowering: A to Z, and any byte of a
// character beyond ASCII.
inline uint64_t loweringBytes(uint64_t v) {
    const uint64_t low7 = v & ~kHighBits;
    const uint64_t atLeastA = low7 + kEveryByte * (0x80 - 'A');
    const uint64_t pastZ = low7 + kEveryByte * (0x80 - 'Z' - 1);
    return ((atLeastA & ~pastZ) | v) & kHighBits;
}

// The first n bytes of a word (n < 8).
inline uint64_t lowBytes(size_t n) {
    return (uint64_t{1} << (8 * n)) - 1;
}

// Scans the words from `p`, stopping at the first word that starts at or past `limit`, and
// returns where it stopped (`end` once the line is done). Each word goes to
// sink.word(text, length, head, hash, lowered): lowered (when it needs it) into `lowered`, whose
// bytes it then points into; hashed as the dictionary hashes (wordHead, wordHash). With `Split`,
// punctuation at a word's edges is set apart and sink.runEnd() is told where runs of words end;
// with `Cut`, a word holding a script written without spaces goes to sink.cut(text, length)
// instead. Without either, the line is one run, and the scan does nothing more than that.
template <bool Split, bool Cut, typename Sink>
[[gnu::always_inline]] inline const char* scanWords(const char* p, const char* end,
                                                    const char* limit, std::string& lowered,
                                                    Sink& sink) {
    for (;;) {
        while (p < end) {
            const size_t width = separatorWidth(p, end);
            if (width == 0) break;
            p += width;
        }
        if (p >= limit) return p;
        // The word runs to the next separator. Eight bytes at a time while the line has them,
        // noting on the way whether any byte needs lowering.
        const char* const start = p;
        uint64_t lowering = 0;
        for (;;) {
            if (end - p >= 8) {
                const uint64_t v = load8(p);
                const uint64_t separators = separatorBytes(v);
                if (separators == 0) {
                    lowering |= loweringBytes(v);
                    p += 8;
                    continue;
                }
                const auto k = static_cast<size_t>(std::countr_zero(separators) / 8);
                if (k) lowering |= loweringBytes(v) & lowBytes(k);
                p += k;
                if (separatorWidth(p, end) == 0) {
                    ++p;  // a CR on its own is part of the word
                    continue;
                }
                break;
            }
            for (; p < end && separatorWidth(p, end) == 0; ++p) {
                const auto c = static_cast<unsigned char>(*p);
                if ((c >= 'A' && c <= 'Z') || c >= 0x80) lowering = 1;
            }
            break;
        }
        const char* text = start;
        size_t length = static_cast<size_t>(p - start);
        if constexpr (Cut) {
            // Such a script is beyond ASCII, so only a word marked for lowering can hold it: a
            // word of small ASCII letters costs no more than the test, and no ASCII word ever
            // reaches the segmenter.
            if (lowering && holdsUnspacedScript(start, length)) {
                sink.cut(start, length);
                continue;
            }
        }
        bool closesRun = false;
        if constexpr (Split) {
            // Punctuation before the word opens a new run; after it, the word is the last of its
            // run. A word that is only punctuation is in no run.
            const WordEdges edges = punctuationEdges(start, length);
            if (edges.lead) {
                sink.runEnd();
                if (edges.lead == length) continue;
            }
            text += edges.lead;
            length -= edges.lead + edges.trail;
            closesRun = edges.trail != 0;
        }
        // The lowering mark may come from punctuation set apart: lowering a word that needs none
        // is harmless.
        const char* const core = text;
        uint64_t head;
        if (lowering) {
            const size_t at = lowered.size();
            appendLowerCase(std::string_view(core, length), lowered);
            text = lowered.data() + at;
            length = lowered.size() - at;
            head = wordHead(text, length);
        } else if (end - core >= 8) {
            head = length >= 8 ? load8(core) : load8(core) & lowBytes(length);
        } else {
            head = loadTail(core, length);
        }
        sink.word(text, length, head, wordHash(head, text, length), lowering != 0);
        if constexpr (Split) {
            if (closesRun) sink.runEnd();
        }
    }
}

// The words of a batch of lines, found, lowered and hashed by a LineScanner, for
// PhraseTally::addScannedLines to count.
class ScannedLines {
public:
    bool empty() const { return m_lineWords.empty(); }
    void clear() {
        m_lowered.clear();
        m_words.clear();
        m_lineWords.clear();
        m_runEnds.clear();
        m_lineRuns.clear();
    }

private:
    friend class LineScanner;
    friend class PhraseTally;

    // A word's first eight bytes (its head, as the dictionary takes it) are read again where it
    // is counted rather than kept: a third less room for the batches on their way.
    struct Word {
        uint64_t hash;
        uint32_t at;  // in its line, or with kInLowered, in m_lowered
        uint32_t length;
    };
    static constexpr uint32_t kInLowered = uint32_t{1} << 31;
    // A line the scanner left to the tally: longer than the tally reads at once.
    static constexpr uint32_t kUnscanned = UINT32_MAX;

    // Eight bytes of padding follow the last lowered word, so that any word's head is one load.
    std::string m_lowered;
    std::vector<Word> m_words;
    // Per line, how many of m_words are its own, or kUnscanned.
    std::vector<uint32_t> m_lineWords;
    // With punctuation set apart: where the line's runs end, among its words, and per line how
    // many of m_runEnds are its own.
    std::vector<uint32_t> m_runEnds;
    std::vector<uint32_t> m_lineRuns;
};

// A tally's word rule, to scan lines on another thread than the tally's own. It holds only the
// rule, so it is used while the tally counts. Made by PhraseTally::lineScanner().
class LineScanner {
public:
    // Scans the lines into `out`, cleared first. A line longer than `partBytes` is left to the
    // tally, which reads such a line a part at a time.
    void scan(const std::string_view* lines, size_t count, ScannedLines& out) const;

private:
    friend class PhraseTally;
    LineScanner(bool split, size_t partBytes) : m_split(split), m_partBytes(partBytes) {}

    bool m_split;
    size_t m_partBytes;
};

}  // namespace kestrium
