#include "run/count_files.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace kestrium::run {
namespace {

struct Progress : CountObserver {
    std::mutex mutex;
    std::vector<uint64_t> reported;
    uint64_t done = 0;
    void rowsRead(size_t, const std::filesystem::path&, uint64_t rows) override {
        std::lock_guard lock(mutex);
        reported.push_back(rows);
    }
    void fileDone(size_t, uint64_t rows) override { done = rows; }
};

// A sheet with text in its first and last rows only: the reader hands on two rows, and the run
// counts the rows as the sheet numbers them, reporting every thousandth on the way.
TEST(CountFiles, RowsLeftOutBetweenTwoRowsStillCount) {
    Progress progress;
    CountSummary summary;
    const PhraseTally tally = countFiles({KESTRIUM_FIXTURES "/ooxml/row-jump.xlsx"}, {1}, {},
                                         &progress, &summary);
    EXPECT_EQ(summary.rows, 1048576u);
    EXPECT_EQ(progress.done, 1048576u);
    ASSERT_EQ(progress.reported.size(), 1048u);
    for (size_t i = 0; i < progress.reported.size(); ++i) {
        EXPECT_EQ(progress.reported[i], (i + 1) * 1000) << i;
    }
    EXPECT_EQ(tally.frequency("1") + tally.frequency("2"), 2u);
}

}  // namespace
}  // namespace kestrium::run
