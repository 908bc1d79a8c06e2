// Punctuation at word edges: which characters are punctuation, where a word's core lies, and the
// phrases a tally counts when punctuation sets words apart.
#include "counting/word_edges.h"
#include "counting/phrase_tally.h"
#include "counting/unicode_text.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using kestrium::PhraseTally;
using kestrium::Punctuation;

// Each of the 128 ASCII values must give the same answer from the byte test, the code-point test
// and this literal list. Characters such as $, +, <, ^, ` and | are left out because Unicode files
// them as symbols, not punctuation.
TEST(WordEdges, AsciiPunctuationIsExactlyUnicodeCategoryP) {
    const std::string expected = "!\"#%&'()*,-./:;?@[\\]_{}";
    for (unsigned c = 0; c < 0x80; ++c) {
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_EQ(kestrium::isAsciiPunctuation(byte), kestrium::isUnicodePunctuation(c)) << c;
        EXPECT_EQ(kestrium::isAsciiPunctuation(byte), expected.find(char(c)) != std::string::npos)
            << c;
    }
    // A byte from 0x80 up is only part of a multibyte UTF-8 sequence, so the byte test rejects it
    // even where the same value as a code point is punctuation. For example, 0xAB alone is a
    // continuation byte, although U+00AB « is punctuation.
    for (unsigned c = 0x80; c < 0x100; ++c) {
        EXPECT_FALSE(kestrium::isAsciiPunctuation(static_cast<unsigned char>(c))) << c;
    }
}

// Lead and trail are counted in bytes, not characters: "¿qué" has a lead of 2 and "end—" a trail
// of 3. A word made only of punctuation puts all of its bytes in lead, so lead plus trail never
// exceeds the word's size.
TEST(WordEdges, FindsPunctuationAtBothEndsOnly) {
    struct EdgeCase {
        const char* word;
        size_t lead;
        size_t trail;
    };
    // Invalid or cut-off bytes stop the scan because they are never punctuation. In "\xFF." only
    // the final period is trail, and "x\xE2\x80" has no trail at all.
    const EdgeCase cases[] = {
        {"money", 0, 0},
        {"money.", 0, 1},
        {"(great)", 1, 1},
        {"\"well,\"", 1, 2},
        {"don't", 0, 0},
        {"low-budget", 0, 0},
        {"-", 1, 0},
        {"...", 3, 0},
        {"\xE2\x80\xA6", 3, 0},  // … alone
        {"\xC2\xAB"
         "bonjour\xC2\xBB",
         2, 2},                        // «bonjour»
        {"\xC2\xBFqu\xC3\xA9", 2, 0},  // ¿qué
        {"end\xE2\x80\x94", 0, 3},     // em dash after
        {"a\xE2\x80\x94"
         "b",
         0, 0},                       // em dash inside
        {"x\xF0\x90\x84\x80", 0, 4},  // U+10100, beyond the BMP
        {"$5", 0, 0},                 // symbols are not punctuation
        {"+1", 0, 0},
        {"a+", 0, 0},
        {"<3", 0, 0},
        {"\xE2\x82\xAC"
         "5",
         0, 0},                       // € is a symbol
        {"\xC3\xA9t\xC3\xA9", 0, 0},  // letters beyond ASCII
        {"\xFF.", 0, 1},              // invalid bytes are never punctuation
        {".\xFF", 1, 0},
        {"x\xE2\x80", 0, 0},  // a cut-off character
        {"x\x80\xA6", 0, 0},  // continuation bytes alone
        {"\xE2\x80\xA6\xE2\x80\xA6x", 6, 0},
    };
    for (const EdgeCase& c : cases) {
        const std::string word = c.word;
        const kestrium::WordEdges edges = kestrium::punctuationEdges(word.data(), word.size());
        EXPECT_EQ(edges.lead, c.lead) << word;
        EXPECT_EQ(edges.trail, c.trail) << word;
    }
}

// Builds a tally with the given phrase lengths and punctuation mode, then feeds it one line at a
// time through addLine. The default mode is Split.
PhraseTally splitTallyOf(const std::vector<std::string>& lines, std::vector<int> lengths,
                         Punctuation punctuation = Punctuation::Split) {
    PhraseTally tally(std::move(lengths), punctuation);
    for (const std::string& line : lines) tally.addLine(line);
    return tally;
}

// Under Split, a word with leading punctuation opens a new run and a word with trailing
// punctuation closes its run after itself. Phrases never cross a run, and words are lowered to
// lower case. For "good value for money. The price" with lengths {2, 4}, the runs are [good value
// for money] and [the price], so "money the" is never formed.
TEST(WordEdges, SplittingSetsPunctuationApartAndEndsPhrases) {
    struct TallyCase {
        const char* name;
        std::vector<std::string> lines;
        std::vector<int> lengths;
        // An expected count of 0 checks that the phrase is absent, including a bare "-" or the
        // empty string.
        std::vector<std::pair<const char*, uint64_t>> frequencies;
    };
    const TallyCase cases[] = {
        {"a word is its core", {"money. Money"}, {1}, {{"money", 2}, {"money.", 0}}},
        {"brackets on both sides", {"(great)"}, {1}, {{"great", 1}, {"(great)", 0}}},
        {"a word ending in punctuation closes its run",
         {"good value for money. The price"},
         {2, 4},
         {{"for money", 1},
          {"money the", 0},
          {"the price", 1},
          {"good value for money", 1},
          {"value for money the", 0}}},
        {"a word starting with punctuation opens a run",
         {"the (great value"},
         {2},
         {{"the great", 0}, {"great value", 1}}},
        {"a bracketed word stands alone",
         {"(great) value"},
         {1, 2},
         {{"great value", 0}, {"great", 1}}},
        {"a dash alone belongs to no phrase and closes the run",
         {"good - value"},
         {1, 2},
         {{"good value", 0}, {"-", 0}, {"", 0}, {"good", 1}, {"value", 1}}},
        {"an ellipsis alone too",
         {"wait \xE2\x80\xA6 what"},
         {1, 2},
         {{"wait what", 0}, {"\xE2\x80\xA6", 0}, {"wait", 1}}},
        {"punctuation inside a word stays",
         {"Don't buy low-budget"},
         {3},
         {{"don't buy low-budget", 1}}},
        {"quotes beyond ASCII",
         {"\xC2\xAB"
          "Bonjour\xC2\xBB \xC2\xBFQu\xC3\xA9 tal?"},
         {1, 2},
         {{"bonjour", 1}, {"qu\xC3\xA9 tal", 1}, {"bonjour qu\xC3\xA9", 0}, {"tal", 1}}},
        {"symbols are part of words", {"$5 + tax"}, {3}, {{"$5 + tax", 1}}},
        {"runs of punctuation at the edges",
         {"...and so on!!! Right"},
         {2, 3},
         {{"and so on", 1}, {"on right", 0}}},
        {"long words lowered after their punctuation is set apart",
         {"(EXTRAORDINARILY-LONG-WORD) x", "Extraordinarily-long-word x"},
         {1, 2},
         {{"extraordinarily-long-word", 2}, {"extraordinarily-long-word x", 1}}},
        {"long phrases stay within a run",
         {"one two three four five, six seven eight nine ten"},
         {5},
         {{"one two three four five", 1},
          {"six seven eight nine ten", 1},
          {"two three four five six", 0}}},
        {"separators as before", {"good value.\tFor\r\nmoney"}, {2}, {{"for money", 1}}},
    };
    for (const TallyCase& c : cases) {
        const PhraseTally tally = splitTallyOf(c.lines, c.lengths);
        for (const auto& [phrase, expected] : c.frequencies) {
            EXPECT_EQ(tally.frequency(phrase), expected) << c.name << ": '" << phrase << "'";
        }
    }
}

// A tally built from lengths alone must report Keep. With Keep, "money." keeps its period, so "for
// money" is never counted.
TEST(WordEdges, KeepingPunctuationIsTheDefault) {
    PhraseTally unsaid({2});
    unsaid.addLine("good value for money.");
    const PhraseTally kept = splitTallyOf({"good value for money."}, {2}, Punctuation::Keep);
    EXPECT_EQ(unsaid.punctuation(), Punctuation::Keep);
    const PhraseTally* tallies[] = {&unsaid, &kept};
    for (const PhraseTally* tally : tallies) {
        EXPECT_EQ(tally->frequency("for money."), 1u);
        EXPECT_EQ(tally->frequency("for money"), 0u);
    }
}

// A plain reference for splitting: each word decoded into characters, punctuation taken off both
// ends as the character database says, and phrases made within runs of words.
std::map<std::string, uint64_t> splitReference(const std::vector<std::string>& lines,
                                               const std::vector<int>& lengths) {
    // Decodes one character, given as its bytes, into a code point and asks the character database
    // whether it is punctuation.
    auto isPunct = [](const std::string& ch) {
        const auto b = static_cast<unsigned char>(ch[0]);
        char32_t cp = b;
        if (ch.size() > 1) {
            // The mask keeps the payload bits of the lead byte: 0xFF >> 3 = 0x1F for two bytes,
            // 0x0F for three and 0x07 for four. For « (C2 AB): 0xC2 & 0x1F = 0x02, and (0x02 << 6)
            // | (0xAB & 0x3F) = 0xAB.
            cp = b & (0xFF >> (ch.size() + 1));
            for (size_t j = 1; j < ch.size(); ++j) cp = (cp << 6) | (ch[j] & 0x3F);
        }
        // A byte sequence that is not valid UTF-8 is never punctuation, whatever value the
        // decoding produced.
        return kestrium::isValidUtf8(ch) && kestrium::isUnicodePunctuation(cp);
    };
    std::map<std::string, uint64_t> counts;
    for (std::string line : lines) {
        // Each CRLF becomes a single space, so it separates words. A lone "\r" is not a separator
        // and stays inside its word.
        for (size_t at; (at = line.find("\r\n")) != std::string::npos;) line.replace(at, 2, " ");
        // Runs start with one empty run, and phrases are only formed within a single run.
        std::vector<std::vector<std::string>> runs(1);
        std::string word;
        // The extra space at the end flushes the line's last word.
        for (const char c : line + " ") {
            if (c != ' ' && c != '\t') {
                word.push_back(c);
                continue;
            }
            // Consecutive separators leave an empty word, which is skipped.
            if (word.empty()) continue;
            // The word's characters; an invalid byte is a character of its own.
            std::vector<std::string> chars;
            for (size_t at = 0; at < word.size();) {
                const auto lead = static_cast<unsigned char>(word[at]);
                size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
                // A sequence cut off by the word's end, or an invalid one, is taken as a single
                // byte. For "x\xE2\x80" the characters are "x", "\xE2" and "\x80".
                if (at + n > word.size() || !kestrium::isValidUtf8(word.substr(at, n))) n = 1;
                chars.push_back(word.substr(at, n));
                at += n;
            }
            size_t first = 0, last = chars.size();
            while (first < last && isPunct(chars[first])) ++first;
            while (last > first && isPunct(chars[last - 1])) --last;
            // Leading punctuation ends the run before this word. This also happens for an
            // all-punctuation word such as "-", which adds no core of its own. Empty runs produce
            // no phrases.
            if (first > 0) runs.emplace_back();
            if (first < last) {
                std::string core;
                for (size_t j = first; j < last; ++j) core += chars[j];
                // Only the trimmed core is lowered to lower case and counted.
                runs.back().push_back(kestrium::toLowerCase(core));
                // Trailing punctuation closes the run right after this word.
                if (last < chars.size()) runs.emplace_back();
            }
            word.clear();
        }
        for (const auto& words : runs) {
            for (const int len : lengths) {
                // A run of n words gives n - len + 1 phrases of length len. For example, 5 words
                // at length 2 give 4 phrases, and a shorter run gives none.
                for (size_t k = 0; k + len <= words.size(); ++k) {
                    std::string phrase;
                    for (int j = 0; j < len; ++j) phrase += (j ? " " : "") + words[k + j];
                    ++counts[phrase];
                }
            }
        }
    }
    return counts;
}

TEST(WordEdges, SplittingAgreesWithAPlainReference) {
    // The fixed seed keeps the generated lines the same on every run.
    std::mt19937 rng(21);
    const std::vector<std::string> shapes = {
        "a",
        "On",
        "money.",
        "(great)",
        "-",
        "\xE2\x80\xA6",
        "don't",
        "low-budget",
        "$5",
        "+",
        "eightchr,",
        "\"NINECHARS\"",
        "sixteen-letters!",
        "(seventeen-letterZ",
        "\xC2\xAB"
        "x\xC2\xBB",
        "\xC2\xBFQu\xC3\xA9",
        "\xCE\xA3\xCE\x8A\xCE\xA3\xCE\xA5\xCE\xA6\xCE\x9F\xCE\xA3;",
        "tail\r.",
        ".\rhead",
        "\xFF.",
        "x\xE2\x80",
        "\xE6\x97\xA5\xE6\x9C\xAC\xE3\x80\x82",
        "...",
        "x\xF0\x90\x84\x80"};
    // The numbered variants put digits on either side of each shape. With i = 2, "money." gives
    // "2money." and "money.2", and in the second the period is inside the word.
    std::vector<std::string> vocabulary = shapes;
    for (int i = 0; i < 2000; ++i) {
        vocabulary.push_back(std::to_string(i) + shapes[i % shapes.size()]);
        vocabulary.push_back(shapes[i % shapes.size()] + std::to_string(i));
    }
    const char* separators[] = {" ", " ", " ", "\t", "  ", "\r\n"};
    std::vector<std::string> lines;
    for (int i = 0; i < 20000; ++i) {
        std::string line;
        const size_t words = rng() % 14;
        for (size_t w = 0; w < words; ++w) {
            // Three picks in four come from the first 200 entries, so words repeat and phrases
            // reach counts above one.
            const size_t pick = rng() % 4 ? rng() % 200 : rng() % vocabulary.size();
            line += vocabulary[pick];
            // Separators go between words, and a third of lines also end with one. The word count
            // runs from 0 to 13, so some lines are empty.
            if (w + 1 < words || rng() % 3 == 0) line += separators[rng() % 6];
        }
        lines.push_back(line);
    }
    const std::vector<int> lengths = {1, 2, 3, 4, 6};
    const auto reference = splitReference(lines, lengths);

    // Both paths must give the reference counts: one line at a time, and addLines in batches of
    // 500 (40 full batches for 20000 lines).
    const PhraseTally byLine = splitTallyOf(lines, lengths);
    PhraseTally batched(lengths, Punctuation::Split);
    std::vector<std::string_view> views(lines.begin(), lines.end());
    for (size_t at = 0; at < views.size(); at += 500) {
        batched.addLines(views.data() + at, std::min<size_t>(500, views.size() - at));
    }
    const PhraseTally* tallies[] = {&byLine, &batched};
    for (const PhraseTally* tally : tallies) {
        // Matching the distinct count while every reference phrase has its exact count leaves no
        // room for extra phrases in the tally.
        EXPECT_EQ(tally->distinctPhrases(), reference.size());
        for (const auto& [phrase, count] : reference)
            ASSERT_EQ(tally->frequency(phrase), count) << phrase;
    }
}

}  // namespace
