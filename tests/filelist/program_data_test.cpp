// Where the window looks for its images and samples: beside itself in the build tree, in the
// data folder when installed under a prefix, and beside itself when neither holds them.
#include "filelist/program_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_tree.h"

namespace kestrium::filelist {
namespace {

using testing::TempTree;

TEST(ProgramData, TheProgramsOwnSamplesWinThenTheInstalledDataFolder) {
    const struct {
        const char* name;
        std::vector<std::string> folders;  // made under the tree's root
        std::vector<std::string> files;
        std::string expected;  // relative to the root
    } cases[] = {
        {"build tree", {"usr/bin/Samples", "usr/share/kestrium/Samples"}, {}, "usr/bin"},
        {"installed", {"usr/bin", "usr/share/kestrium/Samples"}, {}, "usr/share/kestrium"},
        {"installed, samples removed", {"usr/bin", "usr/share/kestrium"}, {}, "usr/share/kestrium"},
        {"nothing anywhere", {"usr/bin"}, {}, "usr/bin"},
        // A file in the data folder's place, or in the Samples folder's, is not a folder.
        {"files named like the folders",
         {"usr/bin"},
         {"usr/bin/Samples", "usr/share/kestrium"},
         "usr/bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        for (const std::string& folder : c.folders) tree.folder(folder);
        for (const std::string& file : c.files) tree.file(file);
        EXPECT_EQ(programDataFolder(tree.path("usr/bin"), "../share/kestrium"),
                  tree.path(c.expected));
        // Without a data folder to fall back on, the program's folder is the answer.
        EXPECT_EQ(programDataFolder(tree.path("usr/bin"), ""), tree.path("usr/bin"));
    }
}

TEST(ProgramData, ARelativePartEndingInASeparatorGivesTheFolderWithoutIt) {
    TempTree tree;
    tree.folder("bin");
    tree.folder("share/kestrium");
    EXPECT_EQ(programDataFolder(tree.path("bin"), "../share/kestrium/"),
              tree.path("share/kestrium"));
}

}  // namespace
}  // namespace kestrium::filelist
