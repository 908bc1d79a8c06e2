// Building the phrase lengths of a run from the ticked boxes and the typed "More:" text.
#include "counting/phrase_length_set.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using kestrium::buildPhraseLengthSet;
using kestrium::LengthEntryError;
using kestrium::PhraseLengthSet;

// One table row: the ticked box labels, the typed "More:" text, and the lengths expected from
// both, with box values ahead of typed ones.
struct Case {
    std::vector<std::string> ticked;
    const char* more;
    std::vector<int16_t> expected;
};

// Every case must build with no errors, so entries that are not numbers, such as "5 6" or "x", are
// dropped quietly rather than reported.
TEST(PhraseLengthSet, BuildsFromBoxesThenTypedText) {
    const Case cases[] = {
        {{}, "", {}},
        {{"2", "3"}, "20, 21", {2, 3, 20, 21}},
        {{}, "7", {7}},
        {{}, "2, 5 6", {2}},         // with a comma, "5 6" is one entry and not a number
        {{}, "2, 5, 6", {2, 5, 6}},
        {{}, "4 x 5", {4, 5}},       // x is skipped
        {{}, "2.5", {2}},            // half to even
        {{}, "3.5", {4}},
        {{}, "+4", {4}},
        {{}, "-3", {-3}},
        {{}, "1e1", {10}},
        {{}, "    ", {}},
        {{}, ",,,", {}},
        {{}, " 8 ,  9 ", {8, 9}},
        {{}, "5.", {5}},
        {{}, ".5", {0}},
        {{}, "1e", {}},
        {{}, "--2", {}},
        {{}, "2,,3", {2, 3}},
        {{"4"}, "4", {4, 4}},        // the set keeps what was given; counting drops the repeat
    };
    for (const Case& c : cases) {
        // A fresh error list for each case, so that an error from one case cannot show up in the
        // next.
        std::vector<LengthEntryError> errors;
        const PhraseLengthSet set = buildPhraseLengthSet(c.ticked, c.more, &errors);
        EXPECT_EQ(set.lengths(), c.expected) << "More: '" << c.more << "'";
        EXPECT_TRUE(errors.empty()) << "More: '" << c.more << "'";
    }
}

TEST(PhraseLengthSet, NumbersOutsideSixteenBitsAreReportedAndSkipped) {
    std::vector<LengthEntryError> errors;
    // 32768 and -32769 sit one past the int16_t limits, and 1e400 is far beyond them; the in-range
    // neighbours must still land in the set.
    const PhraseLengthSet set = buildPhraseLengthSet({"2"}, "32767, 32768, -32768, -32769, 1e400, 3", &errors);
    EXPECT_EQ(set.lengths(), (std::vector<int16_t>{2, 32767, -32768, 3}));
    // Each out-of-range entry is reported by its own text, in input order.
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0].entry, "32768");
    EXPECT_EQ(errors[1].entry, "-32769");
    EXPECT_EQ(errors[2].entry, "1e400");
    EXPECT_NE(errors[0].message().find("'32768'"), std::string::npos);
}

TEST(PhraseLengthSet, CountedLengthsDropRepeatsAndLengthsBelowOne) {
    // First occurrences are kept in order, and zero and negatives are dropped: {3, 2, 3, 0, -4, 1,
    // 2} gives 3, 2, 1.
    const PhraseLengthSet set({3, 2, 3, 0, -4, 1, 2});
    EXPECT_EQ(set.countedLengths(), (std::vector<int>{3, 2, 1}));
}

TEST(PhraseLengthSet, NumericTestFollowsSignDigitsDecimalsExponent) {
    for (const char* yes : {"0", "12", "+4", "-3", "2.5", "1e1", "1E+2", "7.25e-1", ".5", "5."}) {
        EXPECT_TRUE(kestrium::isNumericEntry(yes)) << yes;
    }
    // The whole string must be the number: a space, comma, hex prefix, trailing letter, lone sign,
    // lone dot or bare exponent each fails.
    for (const char* no : {"", "+", "-", ".", "e5", "1e", "1e+", "x", "4x", "1,5", "0x10", " 4", "1 2"}) {
        EXPECT_FALSE(kestrium::isNumericEntry(no)) << no;
    }
}

}  // namespace
