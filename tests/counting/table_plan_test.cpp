// The table plan: when the tally sizes its short tables ahead, and to how many phrases.
#include "counting/table_plan.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using kestrium::TablePlan;

// An input of 1,600,000 bytes announced after 1,000 bytes and 10 lines, with the tables at
// {100, 200, 300}: sized at a sixteenth of it and again at a quarter, never after.
TEST(TablePlan, SizesAtASixteenthAndAQuarterOfTheInput) {
    TablePlan plan;
    EXPECT_FALSE(plan.due(UINT64_MAX - 1, UINT64_MAX - 1));  // nothing announced
    plan.start(1'600'000, false, 1000, 10, {100, 200, 300});
    EXPECT_FALSE(plan.due(1000 + 99'999, 5000));
    ASSERT_TRUE(plan.due(1000 + 100'000, 5000));

    // At a sixteenth: the new phrases times 16 to the power of each length's exponent, a tenth
    // more, capped at a phrase per four bytes of the input.
    const auto first = plan.next(1000 + 100'000, 5000, {100 + 1000, 200 + 5000, 300 + 90'000});
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)[0], 100 + static_cast<uint64_t>(1000 * std::pow(16.0, 0.7) * 1.1));
    EXPECT_EQ((*first)[1], 200 + static_cast<uint64_t>(5000 * std::pow(16.0, 0.8) * 1.1));
    EXPECT_EQ((*first)[2], 300 + 400'000u);

    EXPECT_FALSE(plan.due(1000 + 399'999, 9000));
    ASSERT_TRUE(plan.due(1000 + 400'000, 9000));
    const auto second = plan.next(1000 + 400'000, 9000, {100 + 2000, 200, 300});
    ASSERT_TRUE(second);
    EXPECT_EQ((*second)[0], 100 + static_cast<uint64_t>(2000 * std::pow(4.0, 0.7) * 1.05));
    EXPECT_EQ((*second)[1], 200u);
    EXPECT_FALSE(plan.due(UINT64_MAX - 1, UINT64_MAX - 1));
}

// Announced in lines, the bytes read so far stand in for the whole: 100 of 1,600 lines in 8,000
// bytes make an input of 128,000 bytes, room for at most 32,000 phrases more.
TEST(TablePlan, AnInputInLinesIsCappedByItsBytesSoFarScaled) {
    TablePlan plan;
    plan.start(1600, true, 0, 0, {0, 0, 0});
    EXPECT_FALSE(plan.due(1'000'000, 99));
    ASSERT_TRUE(plan.due(8000, 100));
    const auto room = plan.next(8000, 100, {10, 20'000, 50'000});
    ASSERT_TRUE(room);
    EXPECT_EQ((*room)[0], static_cast<uint64_t>(10 * std::pow(16.0, 0.7) * 1.1));
    EXPECT_EQ((*room)[1], 32'000u);
    EXPECT_EQ((*room)[2], 32'000u);
}

// An input read past its announced end, as when too little was announced, is left to grow
// as it would untold; one too short to have a sixteenth is never planned.
TEST(TablePlan, NoRoomPastTheAnnouncedEndOrForATinyInput) {
    TablePlan plan;
    plan.start(1000, false, 0, 0, {0, 0, 0});
    ASSERT_TRUE(plan.due(5000, 1));
    EXPECT_FALSE(plan.next(5000, 1, {100, 100, 100}));
    EXPECT_FALSE(plan.due(UINT64_MAX - 1, 1));

    plan.start(15, false, 0, 0, {0, 0, 0});
    EXPECT_FALSE(plan.due(UINT64_MAX - 1, 1));
}

// A guess that was low (400,000 bytes announced, 640,000 to come): the reader's own measure of
// how far it is corrects the length, so the first sizing comes at a true sixteenth and the second
// takes its share from the corrected length. Lines declared are not corrected, and a report
// before any byte was counted says nothing.
TEST(TablePlan, TheReadersProgressCorrectsAGuessedLength) {
    TablePlan plan;
    plan.start(400'000, false, 0, 0, {0, 0, 0});
    plan.revise(1, 32, 20'000);  // a 32nd read, 20,000 bytes counted: 640,000 in all
    EXPECT_FALSE(plan.due(39'999, 100));
    ASSERT_TRUE(plan.due(40'000, 100));
    const auto first = plan.next(40'000, 100, {0, 1000, 2000});
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)[1], static_cast<uint64_t>(1000 * std::pow(16.0, 0.8) * 1.1));
    EXPECT_EQ((*first)[2], static_cast<uint64_t>(2000 * std::pow(16.0, 0.9) * 1.1));

    plan.revise(1, 8, 100'000);  // 800,000 in all; the second sizing stays at four times the first
    EXPECT_FALSE(plan.due(159'999, 100));
    ASSERT_TRUE(plan.due(160'000, 100));
    const auto second = plan.next(160'000, 100, {0, 3000, 6000});
    ASSERT_TRUE(second);
    EXPECT_EQ((*second)[1], static_cast<uint64_t>(3000 * std::pow(5.0, 0.8) * 1.05));
    EXPECT_FALSE(plan.due(UINT64_MAX - 1, UINT64_MAX - 1));

    TablePlan lines;
    lines.start(1600, true, 0, 0, {0, 0, 0});
    lines.revise(1, 2, 8000);
    EXPECT_FALSE(lines.due(1'000'000, 99));
    EXPECT_TRUE(lines.due(0, 100));

    TablePlan early;
    early.start(1'600'000, false, 5000, 0, {0, 0, 0});
    early.revise(1, 32, 5000);
    EXPECT_FALSE(early.due(5000 + 99'999, 0));
    EXPECT_TRUE(early.due(5000 + 100'000, 0));
}

}  // namespace
