// The first look at the files' columns: each sheet's header row and a few values under it,
// gathered over sheets and files (a header met again is the same column, whatever its case or
// letter), from the top rows only; a file that cannot be read told, the others surveyed.
#include "run/column_survey.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "results/scratch_folder.h"

namespace kestrium::run {
namespace {

using kestrium::testing::ScratchFolder;
using kestrium::testing::writeBytes;

// One line a column: header, letters, sheets, examples.
std::vector<std::string> lines(const ColumnSurvey& survey) {
    std::vector<std::string> out;
    for (const SurveyedColumn& column : survey.columns) {
        std::string line = column.header + " |";
        for (const std::string& letters : column.letters) line += " " + letters;
        line += " | " + std::to_string(column.sheets) + " |";
        for (const std::string& example : column.examples) line += " " + example + ";";
        out.push_back(line);
    }
    return out;
}

TEST(ColumnSurvey, TheBundledReviewsHaveProductRatingAndReview) {
    const ColumnSurvey survey =
        surveyColumns({KESTRIUM_SOURCE_DIR "/samples/Product Reviews.xlsx"});
    ASSERT_GE(survey.columns.size(), 3u);
    EXPECT_EQ(survey.columns[0].header, "Product");
    EXPECT_EQ(survey.columns[1].header, "Rating");
    EXPECT_EQ(survey.columns[2].header, "Review");
    EXPECT_EQ(survey.columns[2].letters, std::vector<std::string>{"C"});
    EXPECT_EQ(survey.columns[1].examples.size(), 3u);
    EXPECT_TRUE(survey.failures.empty());
}

// Headers under blank rows, met again in another file in another case and at another letter;
// a column with values but no header known by its letter; examples different and trimmed.
TEST(ColumnSurvey, GathersHeadersOverFiles) {
    ScratchFolder folder;
    writeBytes(folder / "ads.csv",
               ",,\n"
               "Search term,Clicks,Cost\n"
               "red shoes,3, 1.50\n"
               "red shoes,3,2.00\n"
               "blue hat,,0.10\n"
               "green hat,1,0.20\n");
    writeBytes(folder / "more.csv",
               "COST ,search TERM\n"
               "9,tall tree,extra\n");
    const ColumnSurvey survey = surveyColumns({folder / "ads.csv", folder / "more.csv"});
    EXPECT_EQ(lines(survey), (std::vector<std::string>{
                                 "Search term | A B | 2 | red shoes; blue hat; green hat;",
                                 "Clicks | B | 1 | 3; 1;",
                                 "Cost | C A | 2 | 1.50; 2.00; 0.10;",
                                 " | C | 1 | extra;",
                             }));
    EXPECT_EQ(survey.sheets, 2u);
    EXPECT_TRUE(survey.failures.empty());
    EXPECT_FALSE(survey.cancelled);
}

// Only the top of a sheet is read: the values past its first rows are never examples.
TEST(ColumnSurvey, ReadsOnlyTheTopRowsOfASheet) {
    ScratchFolder folder;
    std::string text = "Query\n";
    for (int i = 1; i <= 5000; ++i) text += "row " + std::to_string(i) + "\n";
    writeBytes(folder / "long.csv", text);
    SurveyOptions options;
    options.rowsPerSheet = 5;
    options.examplesPerColumn = 100;
    const ColumnSurvey survey = surveyColumns({folder / "long.csv"}, options);
    ASSERT_EQ(survey.columns.size(), 1u);
    EXPECT_EQ(survey.columns[0].examples,
              (std::vector<std::string>{"row 1", "row 2", "row 3", "row 4"}));
}

TEST(ColumnSurvey, AFileThatCannotBeReadIsToldAndTheOthersSurveyed) {
    ScratchFolder folder;
    writeBytes(folder / "ok.csv", "Review\ngood\n");
    const ColumnSurvey survey = surveyColumns(
        {folder / "missing.xlsx", folder / "ok.csv", KESTRIUM_FIXTURES "/ooxml/not-a-zip.xlsx"});
    ASSERT_EQ(survey.failures.size(), 2u);
    EXPECT_EQ(survey.failures[0].cause(), sheets::Cause::Missing);
    EXPECT_EQ(survey.failures[0].path(), folder / "missing.xlsx");
    EXPECT_EQ(survey.failures[1].cause(), sheets::Cause::Damaged);
    EXPECT_EQ(lines(survey), std::vector<std::string>{"Review | A | 1 | good;"});

    const std::atomic<bool> cancel{true};
    SurveyOptions options;
    options.cancel = &cancel;
    const ColumnSurvey cancelled = surveyColumns({folder / "ok.csv"}, options);
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_TRUE(cancelled.columns.empty());
}

}  // namespace
}  // namespace kestrium::run
