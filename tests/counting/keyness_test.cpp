#include "counting/keyness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "counting/unicode_text.h"

namespace kestrium {
namespace {

// G2 and log ratio worked by hand: a = 2, b = 0 of c = 3, d = 4 occurrences; rarer in the target
// gives a negative G2; equal rates give 0; a zero count stands as 0.5 in the log ratio.
TEST(Keyness, MeasuresWorkedByHand) {
    struct Case {
        uint64_t a, b, c, d;
        const char* g2;
        const char* logRatio;
    };
    const Case cases[] = {
        {2, 0, 3, 4, "3.3892", "2.415"},
        {1, 3, 3, 4, "-0.5536", "-1.1699"},
        {0, 1, 3, 4, "-1.1192", "-0.585"},
        {1, 1, 2, 2, "0", "0"},
    };
    for (const Case& c : cases) {
        double g2 = 0, logRatio = 0;
        measureKeyness(c.a, c.b, c.c, c.d, g2, logRatio);
        EXPECT_EQ(keynessText(g2), c.g2) << c.a << " " << c.b;
        EXPECT_EQ(keynessText(logRatio), c.logRatio) << c.a << " " << c.b;
    }
    double g2 = 0, logRatio = 0;
    measureKeyness(1, 1, 0, 5, g2, logRatio);  // the target has no phrase of this length
    EXPECT_EQ(keynessText(g2), std::nullopt);
}

// keyPhrases against its definition, phrase by phrase: every phrase of either tally once, with its
// frequency in each, measured against the occurrences of its length, and sorted by G2, frequency,
// then phrase in UTF-16 order, phrases of a length the target lacks (no log ratio) among them.
// Enough phrases that both the measuring and the sort run on two threads; texts that
// share their first sixteen bytes and differ where UTF-8 and UTF-16 order disagree (U+FF5A
// against U+1F600).
TEST(Keyness, KeyPhrasesFollowTheirDefinitionOnOneThreadOrTwo) {
    std::mt19937 random(7);
    std::vector<std::string> vocabulary;
    for (int i = 0; i < 2000; ++i) vocabulary.push_back("w" + std::to_string(i));
    const std::string fullwidth = "sixteenbytesword\xEF\xBD\x9A";
    const std::string smiley = "sixteenbytesword\xF0\x9F\x98\x80";
    auto line = [&](size_t words) {
        std::string text;
        for (size_t i = 0; i < words; ++i) {
            if (i) text += ' ';
            text += vocabulary[random() % vocabulary.size()];
        }
        return text;
    };
    const std::vector<int> lengths = {1, 2, 4};
    PhraseTally target(lengths), reference(lengths);
    for (int i = 0; i < 30000; ++i) reference.addLine(line(3 + random() % 6));
    // The target's lines are too short for phrases of four words.
    for (int i = 0; i < 6000; ++i) target.addLine(line(1 + random() % 3));
    // Met once each in the reference only: they tie on G2 and frequency.
    reference.addLine(fullwidth);
    reference.addLine(smiley);

    std::map<std::string, std::pair<uint64_t, uint64_t>> counts;
    std::map<std::string, int> words;
    for (const ResultRow& row : target.resultRows(1)) {
        counts[row.phrase].first = row.frequency;
        words[row.phrase] = row.words;
    }
    for (const ResultRow& row : reference.resultRows(1)) {
        counts[row.phrase].second = row.frequency;
        words[row.phrase] = row.words;
    }
    for (const uint64_t minFrequency : {uint64_t{1}, uint64_t{3}}) {
        std::vector<KeyPhrase> expected;
        for (const auto& [phrase, ab] : counts) {
            if (ab.first + ab.second < minFrequency) continue;
            const int n = words[phrase];
            KeyPhrase k{phrase, n, ab.first, ab.second, 0, 0};
            measureKeyness(k.frequency, k.reference, target.occurrences(n),
                           reference.occurrences(n), k.g2, k.logRatio);
            expected.push_back(k);
        }
        std::stable_sort(expected.begin(), expected.end(),
                         [](const KeyPhrase& x, const KeyPhrase& y) {
                             const bool xn = std::isnan(x.g2), yn = std::isnan(y.g2);
                             if (xn != yn) return yn;
                             if (!xn && x.g2 != y.g2) return x.g2 > y.g2;
                             if (x.frequency != y.frequency) return x.frequency > y.frequency;
                             return compareUtf16(x.phrase, y.phrase) < 0;
                         });
        if (minFrequency == 1) {
            ASSERT_GT(expected.size(), size_t{1} << 16);
        }
        for (const unsigned threads : {1u, 2u}) {
            const std::vector<KeyPhrase> keyed =
                keyPhrases(target, reference, minFrequency, threads);
            ASSERT_EQ(keyed.size(), expected.size()) << threads;
            size_t differing = 0;
            for (size_t i = 0; i < keyed.size(); ++i) {
                const KeyPhrase& k = keyed[i];
                const KeyPhrase& e = expected[i];
                const bool same = k.phrase == e.phrase && k.words == e.words &&
                                  k.frequency == e.frequency && k.reference == e.reference &&
                                  keynessText(k.g2) == keynessText(e.g2) &&
                                  keynessText(k.logRatio) == keynessText(e.logRatio);
                if (!same && differing++ < 5) {
                    ADD_FAILURE() << "threads " << threads << ", place " << i << ": '" << k.phrase
                                  << "' where '" << e.phrase << "' was expected";
                }
            }
            EXPECT_EQ(differing, 0u) << "threads " << threads << ", minimum " << minFrequency;
        }
    }
    // The two words that tie come in UTF-16 order: U+1F600 (a surrogate pair, D83D...) before
    // U+FF5A, though UTF-8's bytes order them the other way.
    const std::vector<KeyPhrase> keyed = keyPhrases(target, reference, 1, 1);
    const auto at = [&](const std::string& phrase) {
        return std::find_if(keyed.begin(), keyed.end(),
                            [&](const KeyPhrase& k) { return k.phrase == phrase; });
    };
    ASSERT_NE(at(smiley), keyed.end());
    EXPECT_EQ(at(smiley) + 1, at(fullwidth));
}

}  // namespace
}  // namespace kestrium
