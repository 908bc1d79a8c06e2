// Rows from the open-file dialog: one path as it is, several normalised.
#include "filelist/add_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestrium::filelist {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// No choice gives no rows, and one path is returned unchanged, doubled slash and all. Two or more
// paths have repeated slashes collapsed. Duplicates are kept as one row per entry.
TEST(AddFiles, OneFileIsKeptAsItIsAndSeveralAreNormalised) {
    EXPECT_THAT(rowsFromChosenFiles({}), IsEmpty());
    EXPECT_THAT(rowsFromChosenFiles({"/home//ann/Book1.xlsx"}),
                ElementsAre("/home//ann/Book1.xlsx"));
    EXPECT_THAT(rowsFromChosenFiles({"//a.xlsx", "/data//b.xls", "/data/typed name"}),
                ElementsAre("/a.xlsx", "/data/b.xls", "/data/typed name"));
    EXPECT_THAT(rowsFromChosenFiles({"/x/a.xlsx", "/x/a.xlsx"}),
                ElementsAre("/x/a.xlsx", "/x/a.xlsx"));  // the same file twice: two rows
}

// The text is a folder followed by names, separated by NUL characters; the s suffix keeps the
// embedded NULs. A single entry is returned as is. Otherwise each name is joined to the folder
// without doubling a root's separator, as with "C:\" and "/", and without a separator argument the
// rows use '/'.
TEST(AddFiles, DialogTextWithFolderAndNames) {
    using namespace std::string_literals;
    EXPECT_THAT(rowsFromDialogText(""), IsEmpty());
    EXPECT_THAT(rowsFromDialogText(R"(C:\\Data\Book1.xls)", '\\'),
                ElementsAre(R"(C:\\Data\Book1.xls)"));  // one file: unchanged
    EXPECT_THAT(rowsFromDialogText("C:\\Data\0a.xls\0b.xlsx"s, '\\'),
                ElementsAre(R"(C:\Data\a.xls)", R"(C:\Data\b.xlsx)"));
    EXPECT_THAT(rowsFromDialogText("C:\\\0a.xls\0b.xls"s, '\\'),  // a drive root
                ElementsAre(R"(C:\a.xls)", R"(C:\b.xls)"));
    EXPECT_THAT(rowsFromDialogText("\\\\server\\share\0a.xls\0b.xls"s, '\\'),
                ElementsAre(R"(\\server\share\a.xls)", R"(\\server\share\b.xls)"));
    EXPECT_THAT(rowsFromDialogText("/\0a.xlsx\0b.xlsx"s), ElementsAre("/a.xlsx", "/b.xlsx"));
}

}  // namespace
}  // namespace kestrium::filelist
