// The clipboard text: column widths over all rows, only ticked rows written, TAB-separated padded
// cells with the last one unpadded, CR LF after every line; widths counted in UTF-16 code units.
#include "results/clipboard_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "results/results_list.h"

namespace kestrium::results {
namespace {

struct Row {
    std::string text;
    std::string words;
    std::string frequency;
    bool ticked;
};

ResultsList listOf(const std::vector<Row>& rows) {
    ResultsList list;
    for (const Row& r : rows) list.append(r.text, r.words, r.frequency, r.ticked);
    return list;
}

TEST(ClipboardText, WorkedExample) {
    const auto text = clipboardText(listOf({
        {" big red dog", "3", "12", true},
        {" old cat", "2", "7", true},
    }));
    ASSERT_TRUE(text);
    // Widths 12, 1 and 2; the space that would pad 7 to two characters is trimmed away.
    EXPECT_EQ(*text, " big red dog\t3\t12\r\n old cat    \t2\t7\r\n");
}

struct Case {
    const char* name;
    std::vector<Row> rows;
    const char* expected;
};

class ClipboardTextCases : public ::testing::TestWithParam<Case> {};

TEST_P(ClipboardTextCases, BuildsTheExpectedText) {
    const Case& c = GetParam();
    const auto text = clipboardText(listOf(c.rows));
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClipboardTextCases,
    ::testing::Values(
        Case{"UntickedRowsWidenColumnsButAreLeftOut",
             {{" a b", "2", "5", true},
              {" a much longer phrase", "100", "123456", false},
              {" c d", "2", "3", true}},
             " a b                 \t2  \t5\r\n"
             " c d                 \t2  \t3\r\n"},
        Case{"NoRowTickedGivesEmptyText",
             {{" a b", "2", "5", false}, {" c d", "2", "3", false}},
             ""},
        Case{"OnlyTheLastCellGoesUnpadded",
             {{" x", "2", "3", true}, {" longer one", "12", "1000", false}},
             " x         \t2 \t3\r\n"},
        Case{"AnEmptyLastCellTrimsOnlyToTheTab",
             {{" x", "2", "", true}, {" y", "2", "1000", false}},
             " x\t2\t\r\n"},
        Case{"WidthsCountUtf16CodeUnits",
             // " ça" is three characters in four bytes; " 😀" two UTF-16 units plus the space.
             {{" ça", "1", "2", true}, {" 😀", "1", "2", true}, {" abcd", "1", "2", true}},
             " ça  \t1\t2\r\n"
             " 😀  \t1\t2\r\n"
             " abcd\t1\t2\r\n"}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(ClipboardText, EmptyListGivesNothingToCopy) {
    EXPECT_FALSE(clipboardText(ResultsList{}).has_value());
}

TEST(ClipboardText, CountedRowsViewGivesTheSameText) {
    const std::vector<ResultRow> rows = {{"big red dog", 3, 12}, {"old cat", 2, 7}};
    const std::vector<char> ticked = {1, 1};
    EXPECT_EQ(clipboardText(CountedRowsTable(rows, ticked)),
              " big red dog\t3\t12\r\n old cat    \t2\t7\r\n");
}

TEST(Utf16Length, CountsCodeUnits) {
    EXPECT_EQ(utf16Length(""), 0u);
    EXPECT_EQ(utf16Length(" big"), 4u);
    EXPECT_EQ(utf16Length("é"), 1u);     // two bytes
    EXPECT_EQ(utf16Length("日本"), 2u);  // three bytes each
    EXPECT_EQ(utf16Length("😀"), 2u);     // four bytes, a surrogate pair
    EXPECT_EQ(utf16Length("a😀é"), 4u);
}

}  // namespace
}  // namespace kestrium::results
