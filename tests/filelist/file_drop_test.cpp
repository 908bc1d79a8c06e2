// Drops on the input list: which drops are taken and which rows they append.
#include "filelist/file_drop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "temp_tree.h"

namespace kestrium::filelist {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::TempTree;

TEST(FileDrop, UrisOfLocalFilesBecomePaths) {
    const auto paths =
        fileListFromUris({"file:///home/ann/Book1.xlsx",
                          "file:///home/ann/My%20Files/%D0%9E%D1%82%D1%87%D1%91%D1%82.xls",
                          "FILE://localhost/tmp/a%25b.xlsx", "file:///tmp/x.xlsx#frag"});
    ASSERT_TRUE(paths.has_value());
    EXPECT_THAT(*paths, ElementsAre("/home/ann/Book1.xlsx", "/home/ann/My Files/Отчёт.xls",
                                    "/tmp/a%b.xlsx", "/tmp/x.xlsx"));
}

TEST(FileDrop, AnythingButAListOfLocalFilesIsRefused) {
    const std::vector<std::vector<std::string>> refused = {
        {},
        {"https://example.com/Book1.xlsx"},
        {"file:///tmp/a.xlsx", "https://example.com/b.xlsx"},  // one foreign entry spoils the list
        {"file://otherhost/share/a.xlsx"},
        {"/tmp/a.xlsx"},  // plain text, not a URI
        {"file:///tmp/a%00b.xlsx"},
    };
    for (const auto& uris : refused) {
        const auto list = fileListFromUris(uris);
        EXPECT_FALSE(list.has_value()) << (uris.empty() ? "(empty)" : uris.front());
        EXPECT_FALSE(acceptsDrop(list));
        const DropResult result = dropRows(list);
        EXPECT_FALSE(result.accepted);
        EXPECT_THAT(result.rows, IsEmpty());
    }
}

TEST(FileDrop, UriListTextSkipsCommentsAndBlankLines) {
    const auto paths = fileListFromUriList(
        "# dragged from the file manager\r\n"
        "file:///tmp/a.xlsx\r\n\r\nfile:///tmp/b.ods\r\n");
    ASSERT_TRUE(paths.has_value());
    EXPECT_THAT(*paths, ElementsAre("/tmp/a.xlsx", "/tmp/b.ods"));
    EXPECT_FALSE(fileListFromUriList("just some text").has_value());
    EXPECT_FALSE(fileListFromUriList("").has_value());
}

TEST(FileDrop, TwoFoldersAndAFileAppendEveryFileInDroppedOrder) {
    TempTree tree;
    tree.file("A/a.xlsx");
    tree.file("A/notes.txt");       // any extension from a dropped folder
    tree.file("A/README");          // and names without a dot
    tree.file("A/~$a.xlsx");        // but not owner files
    tree.file("A/.~lock.a.xlsx#");  // nor lock files
    tree.file("A/Sub/deep.ods");
    tree.file("B/b.xls");
    const std::string file = tree.file("~Loose file.docx");  // a dropped file is taken as it is
    const DropResult result =
        dropRows(std::vector<std::string>{tree.path("A"), file, tree.path("B"), file});
    EXPECT_TRUE(result.accepted);
    EXPECT_FALSE(result.cancelled);
    EXPECT_THAT(result.rows,
                ElementsAre(tree.path("A/a.xlsx"), tree.path("A/notes.txt"), tree.path("A/README"),
                            tree.path("A/Sub/deep.ods"), file, tree.path("B/b.xls"), file));
}

TEST(FileDrop, PathsThatAreNotFoldersAreAppendedUnchanged) {
    TempTree tree;
    tree.file("A/a.xlsx");
    const std::vector<std::string> dropped = {
        "/",                          // the root: not searched
        tree.path("A") + "/",         // a closing separator: not taken for a folder
        tree.path("missing.xlsx"),    // not there: appended all the same
        tree.root() + "//A//a.xlsx",  // not normalised
    };
    EXPECT_EQ(dropRows(dropped).rows, dropped);
}

}  // namespace
}  // namespace kestrium::filelist
