// The explorer's column choice and ratios: the setting read back as written (and nothing from a
// text that is not one), the ready-made ratios under the names report exports give their
// columns, and the value columns a count's sums give.
#include "app/explorer/explorer_columns.h"

#include <gtest/gtest.h>

namespace kestrium::app {
namespace {

RatioOperand summed(const char* item) {
    return {RatioOperand::Sum, item};
}

Decimal number(const char* text) {
    return *Decimal::fromPlainText(text);
}

TEST(ExplorerColumns, SettingReadsBackAsWritten) {
    ExplorerColumns columns;
    columns.choice.count = {"Search term", "C:E", "Ünïcode \"quoted\""};
    columns.choice.sum = {"Cost", "Impr."};
    columns.choice.decimalComma = true;
    columns.ratios = {{"CTR", summed("Clicks"), summed("Impr.")},
                      {"Per row", summed("Cost"), {RatioOperand::Rows, {}}},
                      {"Files each", {RatioOperand::Files, {}}, {RatioOperand::Frequency, {}}}};
    EXPECT_EQ(columnsFromSettingText(columnsSettingText(columns)), columns);

    ExplorerColumns letters;
    letters.choice.count = {"A"};
    letters.choice.noHeader = true;
    EXPECT_EQ(columnsFromSettingText(columnsSettingText(letters)), letters);

    // Groups: by a column, or each file its own (alone, it is still a setting).
    ExplorerColumns grouped;
    grouped.choice.count = {"Review"};
    grouped.choice.groupBy = "Rating";
    EXPECT_EQ(columnsFromSettingText(columnsSettingText(grouped)), grouped);
    ExplorerColumns byFile;
    byFile.fileGroups = true;
    EXPECT_NE(columnsSettingText(byFile), "");
    EXPECT_EQ(columnsFromSettingText(columnsSettingText(byFile)), byFile);

    // Nothing chosen is no setting, and no setting (or a damaged one) is nothing chosen.
    EXPECT_EQ(columnsSettingText({}), "");
    for (const char* text : {"", "not json", "[1, 2]", "{\"count\": 3}"}) {
        EXPECT_EQ(columnsFromSettingText(text), ExplorerColumns{}) << text;
    }
    // A ratio the text does not fully give is left out; the rest stays.
    const ExplorerColumns partial = columnsFromSettingText(
        R"({"count":["Review"],"ratios":[{"name":"CTR","a":{"kind":"sum"},"b":{"kind":"rows"}},)"
        R"({"name":"Each","a":{"kind":"sum","column":"Cost"},"b":{"kind":"frequency"}}]})");
    EXPECT_EQ(partial.choice.count, std::vector<std::string>{"Review"});
    ASSERT_EQ(partial.ratios.size(), 1u);
    EXPECT_EQ(partial.ratios[0].name, "Each");
}

TEST(ExplorerColumns, ReadyMadeRatiosForTheColumnsSummed) {
    const auto names = [](const std::vector<RatioColumn>& ratios) {
        std::vector<std::string> out;
        for (const RatioColumn& ratio : ratios) {
            out.push_back(ratio.name + " = " + ratio.a.sum + " / " + ratio.b.sum);
        }
        return out;
    };
    EXPECT_EQ(names(suggestedRatios({"Clicks", "Impr.", "Cost", "Conversions"})),
              (std::vector<std::string>{"CTR = Clicks / Impr.", "CPC = Cost / Clicks",
                                        "CPA = Cost / Conversions",
                                        "Conversion rate = Conversions / Clicks"}));
    // Other spellings, case and spaces aside; the items kept as the choice writes them.
    EXPECT_EQ(names(suggestedRatios({" spend ", "IMPRESSIONS", "clicks"})),
              (std::vector<std::string>{"CTR = clicks / IMPRESSIONS", "CPC =  spend  / clicks"}));
    EXPECT_EQ(names(suggestedRatios({"Cost", "Conv."})),
              (std::vector<std::string>{"CPA = Cost / Conv."}));
    EXPECT_TRUE(suggestedRatios({"Rating", "Clicks"}).empty());
    EXPECT_TRUE(suggestedRatios({}).empty());
}

TEST(ExplorerColumns, ValueColumnsOfACount) {
    // Summed Cost and Clicks (found as "COST" and "Clicks"); ratios over them and the counts;
    // one over a column this count did not sum.
    const ValueColumns columns(
        {"Cost", "clicks"}, {"COST"},
        {{"CPC", summed("cost"), summed("Clicks")},
         {"Impressions each", summed("Impr."), {RatioOperand::Rows, {}}},
         {"Rows per file", {RatioOperand::Rows, {}}, {RatioOperand::Files, {}}}});
    ASSERT_EQ(columns.size(), 4u);
    EXPECT_EQ(columns.caption(0), "COST");
    EXPECT_EQ(columns.caption(1), "clicks");  // no name found: the item
    EXPECT_EQ(columns.caption(2), "CPC");
    EXPECT_EQ(columns.caption(3), "Rows per file");
    EXPECT_FALSE(columns.isRatio(1));
    EXPECT_TRUE(columns.isRatio(2));

    const ResultRow row{"red shoes", 2, 9, 7, 3, {number("0.1"), number("3")}};
    EXPECT_EQ(columns.text(row, 0), "0.1");
    EXPECT_EQ(columns.text(row, 1), "3");
    EXPECT_EQ(columns.text(row, 2), "0.0333");
    EXPECT_EQ(columns.text(row, 3), "2.3333");
    const ResultRow noClicks{"blue shoes", 2, 1, 1, 0, {number("2.50"), number("0")}};
    EXPECT_EQ(columns.text(noClicks, 0), "2.5");
    EXPECT_EQ(columns.text(noClicks, 2), "");
    EXPECT_EQ(columns.value(noClicks, 3), std::nullopt);
    // Rows of a count without sums have no values but the counts' ratios.
    const ResultRow plain{"old hat", 2, 4, 4, 2};
    EXPECT_EQ(columns.text(plain, 0), "");
    EXPECT_EQ(columns.text(plain, 2), "");
    EXPECT_EQ(columns.text(plain, 3), "2");
}

}  // namespace
}  // namespace kestrium::app
