// Words of scripts written without spaces: which characters send a word to the segmenter, where
// it cuts (ICU's own boundaries, found independently through UTF-16), and the phrases a tally
// counts with the dictionary rule.
#include "counting/word_segmenter.h"
#include "counting/phrase_tally.h"
#include "counting/unicode_text.h"

#include <gtest/gtest.h>
#include <unicode/uscript.h>

#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "icu_words.h"

namespace {

using kestrium::PhraseTally;
using kestrium::Punctuation;
using kestrium::WordPiece;
using kestrium::WordRule;
using kestrium::test::dictionaryRuns;
using kestrium::test::icuPieces;

// Answers of a survey in the scripts that need cutting, mixed with English, numbers, fullwidth
// forms, brackets and the scripts' own punctuation.
const std::vector<std::string> kAnswers = {
    "价格很便宜，质量非常好。",
    "质量非常好，价格很便宜。",
    "价格很便宜",
    "物流很快，包装也很好，价格很便宜！",
    "iPhone15の電池はとても長持ちします。",
    "ｉＰｈｏｎｅ１５の電池が好きです",
    "この商品はとても良いです。値段も安いです。",
    "「价格」很便宜（真的）",
    "客服态度很好 Great service 价格很便宜",
    "Great phone, 价格很便宜. 5G很快",
    "ราคาถูกมาก คุณภาพดีมาก",
    "ราคาถูกมาก、คุณภาพดี",
    "ລາຄາຖືກຫຼາຍ",
    "តម្លៃថោកណាស់",
    "စျေးနှုန်းသက်သာတယ်",
    "价格　很便宜",    // an ideographic space inside the word
    "100元很便宜😀好",  // a number, and a symbol that is no word
    "Tab\t价格很便宜\r\n质量非常好",
};

TEST(WordSegmenter, UnspacedScriptsAreThoseIcuNames) {
    // Every character ICU puts in one of the scripts is sent to the segmenter; the blocks sent
    // hold no character of another script (only unassigned ones and common marks such as "ー").
    auto unspaced = [](UScriptCode s) {
        return s == USCRIPT_HAN || s == USCRIPT_HIRAGANA || s == USCRIPT_KATAKANA ||
               s == USCRIPT_THAI || s == USCRIPT_LAO || s == USCRIPT_KHMER || s == USCRIPT_MYANMAR;
    };
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        UErrorCode status = U_ZERO_ERROR;
        const UScriptCode script = uscript_getScript(static_cast<UChar32>(cp), &status);
        if (unspaced(script)) {
            ASSERT_TRUE(kestrium::isUnspacedScript(cp)) << std::hex << static_cast<uint32_t>(cp);
        } else if (kestrium::isUnspacedScript(cp)) {
            ASSERT_TRUE(script == USCRIPT_COMMON || script == USCRIPT_INHERITED ||
                        script == USCRIPT_UNKNOWN)
                << std::hex << static_cast<uint32_t>(cp) << " " << uscript_getShortName(script);
        }
    }
}

TEST(WordSegmenter, OnlyWordsOfThoseScriptsAreCut) {
    const std::pair<const char*, bool> cases[] = {
        {"", false},
        {"plain", false},
        {"\xC3\xA9t\xC3\xA9", false},         // été: two-byte characters
        {"\xD0\xBC\xD0\xB8\xD1\x80", false},  // мир
        {"\xEF\xBD\x89\xEF\xBC\xB0", false},  // fullwidth Latin: three bytes, but no such script
        {"\xE2\x82\xAC\xE2\x80\xA6", false},  // € and …
        {"\xE3\x80\x82", false},              // 。 alone is punctuation of the Common script
        {"\xF0\x9F\x98\x80", false},          // an emoji: four bytes
        {"iPhone15\xE3\x81\xAE", true},       // の at the end
        {"\xE4\xBB\xB7", true},               // 价
        {"\xE0\xB8\xA3", true},               // Thai
        {"\xE0\xBA\xA5", true},               // Lao
        {"\xE1\x9E\x8F", true},               // Khmer
        {"\xE1\x80\x85", true},               // Myanmar
        {"\xF0\xA0\x80\x80", true},           // U+20000, beyond the BMP
        {"x\xE4\xBB", false},                 // a cut-off character
    };
    for (const auto& [word, cut] : cases) {
        EXPECT_EQ(kestrium::holdsUnspacedScript(word), cut) << word;
    }
}

TEST(WordSegmenter, CutsWhereIcuDoesAndTellsWordsFromTheRest) {
    auto segmenter = kestrium::makeWordSegmenter(WordRule::Dictionary);
    ASSERT_NE(segmenter, nullptr);
    EXPECT_EQ(kestrium::makeWordSegmenter(WordRule::Spaces), nullptr);
    std::vector<WordPiece> pieces;
    auto cut = [&](kestrium::WordSegmenter& s, const std::string& word) {
        s.segment(word, pieces);
        std::vector<kestrium::test::IcuPiece> out;
        for (const WordPiece& p : pieces) out.push_back({word.substr(p.offset, p.length), p.word});
        return out;
    };
    for (const std::string& answer : kAnswers) {
        const auto got = cut(*segmenter, answer);
        const auto want = icuPieces(answer);
        ASSERT_EQ(got.size(), want.size()) << answer;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].text, want[i].text) << answer << " piece " << i;
            EXPECT_EQ(got[i].word, want[i].word) << answer << " piece " << i;
        }
    }
    // What no dictionary decides: the scripts' punctuation is no word, an ASCII name with its
    // number stays whole, and a number is a word.
    const auto mixed = cut(*segmenter, "iPhone15\xE3\x81\xAE\xE9\x9B\xBB\xE6\xB1\xA0\xE3\x80\x82");
    ASSERT_GE(mixed.size(), 3u);
    EXPECT_EQ(mixed.front().text, "iPhone15");
    EXPECT_TRUE(mixed.front().word);
    EXPECT_EQ(mixed.back().text, "\xE3\x80\x82");  // 。
    EXPECT_FALSE(mixed.back().word);
    const auto comma = cut(*segmenter, "\xE5\xA5\xBD\xEF\xBC\x8C\xE5\xA5\xBD");  // 好，好
    ASSERT_EQ(comma.size(), 3u);
    EXPECT_FALSE(comma[1].word);
    const auto number = cut(*segmenter, "100\xE5\x85\x83");  // 100元
    ASSERT_GE(number.size(), 2u);
    EXPECT_EQ(number.front().text, "100");
    EXPECT_TRUE(number.front().word);
}

// Bytes that are not UTF-8 among the scripts' characters (cut-off characters, stray continuation
// bytes): the pieces still follow one another and make up the whole word, and a tally counts
// such lines alike line by line and in batches.
TEST(WordSegmenter, PiecesMakeUpTheWholeWordWhateverItsBytes) {
    const std::vector<std::string> fragments = {"\xE4\xBB\xB7",
                                                "\xE6\xA0\xBC",
                                                "\xE5\xBE\x88",
                                                "\xEF\xBC\x8C",
                                                "\xE3\x80\x82",
                                                "\xE4\xBB",
                                                "\xBB",
                                                "\xFF",
                                                "\xF0\xA0\x80",
                                                "\xE0\xB8\xA3",
                                                "a",
                                                "Z",
                                                "5",
                                                ".",
                                                "\xC3\xA9"};
    std::mt19937 rng(17);
    auto segmenter = kestrium::makeDictionarySegmenter();
    std::vector<WordPiece> pieces;
    std::vector<std::string> lines;
    for (int i = 0; i < 3000; ++i) {
        std::string word = fragments[rng() % 5];  // at least one character of those scripts
        for (int n = rng() % 12; n > 0; --n) word += fragments[rng() % fragments.size()];
        segmenter->segment(word, pieces);
        ASSERT_FALSE(pieces.empty());
        uint32_t at = 0;
        for (const WordPiece& piece : pieces) {
            ASSERT_EQ(piece.offset, at) << i;
            ASSERT_GT(piece.length, 0u) << i;
            at += piece.length;
        }
        ASSERT_EQ(at, word.size()) << i;
        lines.push_back(word + " x " + word);
    }
    PhraseTally byLine({1, 2, 3}, true, Punctuation::Split, 0, WordRule::Dictionary);
    for (const std::string& line : lines) byLine.addLine(line);
    PhraseTally batched({1, 2, 3}, true, Punctuation::Split, 0, WordRule::Dictionary);
    const std::vector<std::string_view> views(lines.begin(), lines.end());
    batched.addLines(views.data(), views.size());
    EXPECT_EQ(byLine.resultRows(1), batched.resultRows(1));
    EXPECT_GT(byLine.distinctPhrases(), 100u);
}

TEST(WordSegmenter, ClonesCutAloneOnTheirOwnThreads) {
    const auto prototype = kestrium::makeDictionarySegmenter();
    std::vector<std::vector<std::vector<WordPiece>>> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results) {
        threads.emplace_back([&prototype, &result] {
            const auto own = prototype->clone();
            std::vector<WordPiece> pieces;
            for (int round = 0; round < 50; ++round) {
                for (const std::string& answer : kAnswers) {
                    own->segment(answer, pieces);
                    if (round == 0) result.push_back(pieces);
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    for (const auto& result : results) {
        ASSERT_EQ(result.size(), kAnswers.size());
        for (size_t i = 0; i < result.size(); ++i) {
            ASSERT_EQ(result[i].size(), icuPieces(kAnswers[i]).size()) << kAnswers[i];
        }
    }
}

// Phrases of a plain reading of the lines: ICU's pieces, runs ended by pieces that are no word.
std::map<std::string, uint64_t> referenceCounts(const std::vector<std::string>& lines,
                                                const std::vector<int>& lengths) {
    std::map<std::string, uint64_t> counts;
    for (const std::string& line : lines) {
        for (const auto& run : dictionaryRuns(line)) {
            for (const int n : lengths) {
                for (size_t at = 0; at + n <= run.size(); ++at) {
                    std::string phrase;
                    for (int j = 0; j < n; ++j) phrase += (j ? " " : "") + run[at + j];
                    ++counts[phrase];
                }
            }
        }
    }
    return counts;
}

std::vector<std::string> mixedLines(unsigned variant, size_t count) {
    std::mt19937 rng(variant);
    const std::vector<std::string> others = {"Great", "value", "5G", "the", "OK!", "(good)"};
    std::vector<std::string> lines;
    for (size_t i = 0; i < count; ++i) {
        std::string line;
        const size_t cells = 1 + rng() % 3;
        for (size_t c = 0; c < cells; ++c) {
            if (c) line += rng() % 2 ? "\t" : " ";
            line += rng() % 4 ? kAnswers[rng() % kAnswers.size()] : others[rng() % others.size()];
        }
        lines.push_back(line);
    }
    return lines;
}

TEST(DictionaryRule, TallyCountsIcuWordsWithinRuns) {
    const std::vector<int> lengths = {1, 2, 3, 5};
    const std::vector<std::string> lines = mixedLines(11, 3000);
    const auto reference = referenceCounts(lines, lengths);
    // Line by line and in batches, which take different paths.
    PhraseTally byLine(lengths, false, Punctuation::Keep, 0, WordRule::Dictionary);
    for (const std::string& line : lines) byLine.addLine(line);
    PhraseTally batched(lengths, false, Punctuation::Keep, 0, WordRule::Dictionary);
    const std::vector<std::string_view> views(lines.begin(), lines.end());
    batched.addLines(views.data(), views.size());
    for (const PhraseTally* tally : {&byLine, &batched}) {
        EXPECT_EQ(tally->wordRule(), WordRule::Dictionary);
        EXPECT_EQ(tally->distinctPhrases(), reference.size());
        for (const auto& [phrase, count] : reference)
            ASSERT_EQ(tally->frequency(phrase), count) << phrase;
    }
}

TEST(DictionaryRule, NoPhraseCrossesAPieceThatIsNoWord) {
    // 价格很便宜，质量非常好。: whatever the dictionary makes of either half, the comma between
    // them closes the run, and the full stop adds nothing.
    const std::string answer = kAnswers[0];
    PhraseTally tally({1, 2, 3}, false, Punctuation::Keep, 0, WordRule::Dictionary);
    tally.addLine(answer);
    const auto pieces = icuPieces(answer);
    size_t comma = 0;
    while (comma < pieces.size() && pieces[comma].word) ++comma;
    ASSERT_GT(comma, 0u);
    ASSERT_LT(comma + 1, pieces.size());
    EXPECT_EQ(tally.frequency(pieces[comma - 1].text + " " + pieces[comma + 1].text), 0u);
    EXPECT_EQ(tally.frequency(pieces[comma].text), 0u);  // "，" is no word
    EXPECT_EQ(tally.frequency(pieces.back().text), 0u);  // nor "。"
    EXPECT_EQ(tally.frequency(pieces[comma - 1].text), 1u);
    // Every phrase lies in one half: as many as the two halves give.
    uint64_t expected = 0;
    for (const size_t words : {comma, pieces.size() - comma - 2}) {
        for (const size_t n : {1u, 2u, 3u}) expected += words >= n ? words - n + 1 : 0;
    }
    EXPECT_EQ(tally.phraseUpdates(), expected);
    // The rule between spaces keeps the answer one word, as it always did.
    PhraseTally spaces({1, 2}, false, Punctuation::Keep);
    spaces.addLine(answer);
    EXPECT_EQ(spaces.wordRule(), WordRule::Spaces);
    EXPECT_EQ(spaces.frequency(answer), 1u);
    EXPECT_EQ(spaces.distinctPhrases(), 1u);
}

TEST(DictionaryRule, OtherWordsAreReadAsPunctuationSays) {
    // Between words of other scripts the rule changes nothing: spaces do not close runs, and
    // --punctuation split still sets punctuation apart at their edges (only theirs).
    const std::string price =
        icuPieces("\xE4\xBB\xB7\xE6\xA0\xBC\xE5\xBE\x88\xE4\xBE\xBF\xE5\xAE\x9C")
            .front()
            .text;  // the first word of 价格很便宜
    PhraseTally keep({2}, false, Punctuation::Keep, 0, WordRule::Dictionary);
    PhraseTally split({2}, false, Punctuation::Split, 0, WordRule::Dictionary);
    for (PhraseTally* tally : {&keep, &split}) {
        tally->addLine("Great phone \xE4\xBB\xB7\xE6\xA0\xBC\xE5\xBE\x88\xE4\xBE\xBF\xE5\xAE\x9C");
        tally->addLine("Great phone, \xE4\xBB\xB7\xE6\xA0\xBC\xE5\xBE\x88\xE4\xBE\xBF\xE5\xAE\x9C");
    }
    EXPECT_EQ(keep.frequency("phone " + price), 1u);
    EXPECT_EQ(keep.frequency("phone, " + price), 1u);
    EXPECT_EQ(split.frequency("phone " + price), 1u);  // the comma closes the second line's run
    EXPECT_EQ(split.frequency("great phone"), 2u);
    EXPECT_EQ(keep.frequency("great phone"), 1u);
    // Case is folded in cut words as in others, fullwidth forms too.
    PhraseTally folded({1}, false, Punctuation::Keep, 0, WordRule::Dictionary);
    folded.addLine("iPhone15\xE3\x81\xAE");                                       // iPhone15の
    folded.addLine("IPHONE15\xE3\x81\xAE \xEF\xBC\xA9\xEF\xBC\xB0\xE3\x81\xAE");  // ＩＰの
    EXPECT_EQ(folded.frequency("iphone15"), 2u);
    EXPECT_EQ(folded.frequency("\xEF\xBD\x89\xEF\xBD\x90"), 1u);  // ｉｐ
}

TEST(DictionaryRule, TextWithoutThoseScriptsCountsAsBetweenSpaces) {
    // Latin, Greek, Cyrillic, fullwidth Latin, emoji, CJK punctuation alone: nothing to cut, so
    // the dictionary rule lists exactly what the rule between spaces lists.
    std::mt19937 rng(5);
    const std::vector<std::string> words = {"Great",
                                            "value.",
                                            "\xCE\xA3\xCE\x9F\xCE\xA3",
                                            "\xD0\x9C\xD0\xB8\xD1\x80",
                                            "\xEF\xBC\xA1\xEF\xBC\xA2",
                                            "\xF0\x9F\x98\x80",
                                            "\xE3\x80\x82",
                                            "x\ry",
                                            "(ok)",
                                            "\xE2\x80\xA6"};
    std::vector<std::string> lines;
    for (int i = 0; i < 2000; ++i) {
        std::string line;
        for (int w = 0, n = rng() % 9; w < n; ++w)
            line += words[rng() % words.size()] + (rng() % 4 ? " " : "\t");
        lines.push_back(line);
    }
    for (const Punctuation punctuation : {Punctuation::Keep, Punctuation::Split}) {
        PhraseTally spaces({1, 2, 4}, true, punctuation, 0, WordRule::Spaces);
        PhraseTally dictionary({1, 2, 4}, true, punctuation, 0, WordRule::Dictionary);
        for (const std::string& line : lines) {
            spaces.addLine(line);
            dictionary.addLine(line);
        }
        EXPECT_EQ(dictionary.resultRows(1), spaces.resultRows(1));
    }
}

TEST(DictionaryRule, RangeAndMergeCountCutWordsAsOthers) {
    // A phrase twice in one answer is one row, whatever the dictionary's cut; tallies of parts
    // merged equal one tally of all the lines.
    PhraseTally twice({1, 2}, true, Punctuation::Keep, 0, WordRule::Dictionary);
    twice.addLine(
        "\xE8\xB4\xA8\xE9\x87\x8F\xE5\xA5\xBD\xE3\x80\x82\xE8\xB4\xA8\xE9\x87\x8F\xE5\xA5\xBD");
    const auto rows = twice.resultRows(1);
    ASSERT_FALSE(rows.empty());
    for (const auto& row : rows) {
        EXPECT_EQ(row.frequency, 2u) << row.phrase;
        EXPECT_EQ(row.rows, 1u) << row.phrase;
    }
    const std::vector<std::string> lines = mixedLines(23, 1200);
    PhraseTally whole({2, 3}, true, Punctuation::Keep, 0, WordRule::Dictionary);
    PhraseTally first({2, 3}, true, Punctuation::Keep, 0, WordRule::Dictionary);
    PhraseTally second({2, 3}, true, Punctuation::Keep, 0, WordRule::Dictionary);
    for (size_t i = 0; i < lines.size(); ++i) {
        whole.addLine(lines[i]);
        (i < 500 ? first : second).addLine(lines[i]);
    }
    first.merge(second);
    const auto merged = first.resultRows(1);
    const auto direct = whole.resultRows(1);
    ASSERT_EQ(merged.size(), direct.size());
    for (size_t i = 0; i < merged.size(); ++i) {
        EXPECT_EQ(merged[i].phrase, direct[i].phrase);
        EXPECT_EQ(merged[i].frequency, direct[i].frequency) << direct[i].phrase;
        EXPECT_EQ(merged[i].rows, direct[i].rows) << direct[i].phrase;
    }
}

}  // namespace
