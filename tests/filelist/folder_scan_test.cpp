// The folder scan: breadth-first order, which folders and files it takes, link loops, folders that
// cannot be listed, the pattern, and cancelling.
#include "filelist/folder_scan.h"

#include <sys/stat.h>

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "temp_tree.h"

namespace kestrium::filelist {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::TempTree;

// Paths relative to the tree's root, so expectations read like the tree.
std::vector<std::string> relative(const TempTree& tree, const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (const std::string& p : paths) {
        const std::string prefix = tree.root() + "/";
        out.push_back(p.rfind(prefix, 0) == 0 ? p.substr(prefix.size()) : p);
    }
    return out;
}

// R with A and B, A with A1 and A2, B with B1, A1 with A1x; made in an order unlike the
// expected one, so the result cannot come from creation order.
void makeExampleTree(const TempTree& tree) {
    for (const char* f : {"R/B/B1", "R/A/A2", "R/A/A1/A1x"}) tree.folder(f);
    for (const char* f : {"R/b.xlsx", "R/A/a.xls", "R/B/B1/b1.xlsm", "R/A/A1/A1x/deep.xlsx",
                          "R/A/A2/a2.XLSX", "R/A/A1/a1.xls"}) {
        tree.file(f);
    }
}

TEST(FolderScan, CollectsFoldersBreadthFirst) {
    TempTree tree;
    makeExampleTree(tree);
    FolderList folders{tree.path("R") + "/"};
    ASSERT_TRUE(GetSubDirectories2016(folders, true));
    EXPECT_THAT(relative(tree, folders),
                ElementsAre("R/", "R/A/", "R/B/", "R/A/A1/", "R/A/A2/", "R/B/B1/", "R/A/A1/A1x/"));

    FolderList oneLevel{tree.path("R") + "/"};
    ASSERT_TRUE(GetSubDirectories2016(oneLevel, false));
    EXPECT_THAT(relative(tree, oneLevel), ElementsAre("R/", "R/A/", "R/B/"));
}

TEST(FolderScan, FilesComeFolderByFolderInListOrder) {
    TempTree tree;
    makeExampleTree(tree);
    const ScanResult result = scanFolder(tree.path("R"));
    EXPECT_FALSE(result.cancelled);
    EXPECT_THAT(relative(tree, result.files),
                ElementsAre("R/b.xlsx", "R/A/a.xls", "R/A/A1/a1.xls", "R/A/A2/a2.XLSX",
                            "R/B/B1/b1.xlsm", "R/A/A1/A1x/deep.xlsx"));
    // Scanning the same folder twice gives the same rows again.
    EXPECT_EQ(scanFolder(tree.path("R")).files, result.files);
}

TEST(FolderScan, NamesWithinAFolderAreSortedWithoutRegardToCase) {
    TempTree tree;
    for (const char* f : {"c.xlsx", "B.xlsx", "a.xlsx", "Ä.xlsx", "ä2.xlsx", "A.xls"}) tree.file(f);
    for (const char* f : {"zeta", "Alpha", "beta"}) tree.file(std::string(f) + "/x.xls");
    EXPECT_THAT(relative(tree, scanFolder(tree.root()).files),
                ElementsAre("A.xls", "a.xlsx", "B.xlsx", "c.xlsx", "Ä.xlsx", "ä2.xlsx",
                            "Alpha/x.xls", "beta/x.xls", "zeta/x.xls"));
}

TEST(FolderScan, WhichFilesAreAdded) {
    TempTree tree;
    tree.file("Budget.xlsx");
    tree.file("~$Budget.xlsx");  // an office owner file
    tree.file("~Draft.xls");
    tree.file(".~lock.Budget.xlsx#");         // a lock file: hidden + archive, 34
    tree.file(".Hidden.xlsx");                // 34
    tree.file(".ReadOnlyHidden.xlsx", 0444);  // 35
    tree.file("ReadOnly.xls", 0444);
    tree.file("Book1.xls.bak");  // "*" matches dots as well
    tree.file("Notes.ods");
    tree.file("xlsx");
    tree.folder("Folder.xlsx");  // a folder is never a file
    tree.link(tree.path("Budget.xlsx"), "Link.xlsx");
    tree.link(tree.path("gone.xlsx"), "Broken.xlsx");
    EXPECT_THAT(relative(tree, scanFolder(tree.root()).files),
                ElementsAre(".ReadOnlyHidden.xlsx", "Book1.xls.bak", "Budget.xlsx", "Link.xlsx",
                            "ReadOnly.xls"));
    // Every file, whatever its extension, with the dropped-folder pattern.
    EXPECT_THAT(relative(tree, scanFolder(tree.root(), kDroppedFolderPattern).files),
                ElementsAre(".ReadOnlyHidden.xlsx", "Book1.xls.bak", "Budget.xlsx", "Link.xlsx",
                            "Notes.ods", "ReadOnly.xls", "xlsx"));
}

TEST(FolderScan, ListFilesKeepsHiddenAndTildeFiles) {
    TempTree tree;
    tree.file("b.xlsx");
    tree.file(".hidden.xlsx");
    tree.file("~$a.xlsx");
    tree.file("c.txt");
    tree.folder("sub.xlsx");
    EXPECT_THAT(ListFiles(tree.root(), "*.xls*"),
                ElementsAre(".hidden.xlsx", "b.xlsx", "~$a.xlsx"));
    EXPECT_THAT(ListFiles(tree.root() + "/", "*.*"),
                ElementsAre(".hidden.xlsx", "b.xlsx", "c.txt", "~$a.xlsx"));
    EXPECT_THAT(ListFiles(tree.path("missing"), "*.*"), IsEmpty());
}

TEST(FolderScan, PatternMatching) {
    struct Case {
        const char* name;
        const char* pattern;
        bool match;
    };
    const Case cases[] = {
        {"Book1.xls", "*.xls*", true},
        {"Book1.XLSX", "*.xls*", true},
        {"Book1.xlsm", "*.xls*", true},
        {"Book1.xls.bak", "*.xls*", true},
        {"a.b.xls", "*.xls*", true},
        {"Book1.ods", "*.xls*", false},
        {"xls", "*.xls*", false},
        {".xlsx", "*.xls*", true},
        {"README", "*.*", true},
        {"a.b", "*.*", true},
        {"", "*.*", true},
        {"Book1", "Book?", true},
        {"Book1", "book1", true},
        {"Bäck1", "B?ck1", true},
        {"Book12", "Book?", false},
        {"report.csv", "*.csv", true},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*c", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matchesPattern(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
    }
}

TEST(FolderScan, PassesOverHiddenSystemAndBadlyNamedFolders) {
    TempTree tree;
    tree.file("R/top.xlsx");
    tree.file("R/lost+found/lost.xlsx");
    tree.file("R/lost+found/below/deeper.xlsx");
    tree.file("R/.hidden/visible-below-hidden.xlsx");  // hidden but not system: searched
    tree.file("R/what?/q.xlsx");
    tree.file(std::string("R/bad\x01name/c.xlsx"));
    tree.file(std::string("R/latin1 \xe9t\xe9/l.xlsx"));
    tree.file("R/Отчёты/ru.xlsx");
    EXPECT_THAT(
        relative(tree, scanFolder(tree.path("R")).files),
        ElementsAre("R/top.xlsx", "R/.hidden/visible-below-hidden.xlsx", "R/Отчёты/ru.xlsx"));

    // A chosen hidden system folder: its own files are added, nothing below it is searched.
    EXPECT_THAT(relative(tree, scanFolder(tree.path("R/lost+found")).files),
                ElementsAre("R/lost+found/lost.xlsx"));
}

TEST(FolderScan, PassesOverTheDesktopsTrashFolders) {
    // A home folder as a user has it: what they threw away lies in ~/.local/share/Trash, and a
    // volume's top holds ".Trash-UID" or ".Trash"; none of it is counted again.
    TempTree tree;
    tree.file("home/kept.xlsx");
    tree.file("home/.local/share/Trash/files/thrown.xlsx");
    tree.file("home/.local/share/kept-data.xlsx");
    tree.file("home/.Trash-1000/files/thrown.xlsx");
    tree.file("home/.Trash/1000/files/thrown.xlsx");
    tree.file("home/.Trash-old/kept.xlsx");      // not a trash name: a hidden folder, searched
    tree.file("home/Projects/Trash/kept.xlsx");  // a user's own folder named Trash
    const std::vector<std::string> kept = {"home/kept.xlsx", "home/.local/share/kept-data.xlsx",
                                           "home/.Trash-old/kept.xlsx",
                                           "home/Projects/Trash/kept.xlsx"};
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    {
        testing::ScopedEnv home("HOME", tree.path("home"));
        testing::ScopedEnv xdg("XDG_DATA_HOME", "");  // unset or empty: ~/.local/share
        EXPECT_EQ(sorted(relative(tree, scanFolder(tree.path("home")).files)), sorted(kept));
    }
    {
        // XDG_DATA_HOME moves the home trash; the old place is then an ordinary folder.
        tree.file("data/Trash/files/thrown.xlsx");
        testing::ScopedEnv home("HOME", tree.path("home"));
        testing::ScopedEnv xdg("XDG_DATA_HOME", tree.path("data"));
        EXPECT_THAT(relative(tree, scanFolder(tree.path("data")).files), IsEmpty());
        EXPECT_THAT(relative(tree, scanFolder(tree.path("home/.local")).files),
                    ::testing::Contains("home/.local/share/Trash/files/thrown.xlsx"));
    }
}

TEST(FolderScan, LinkLoopsEndAndNoFolderIsVisitedTwice) {
    TempTree tree;
    tree.file("R/A/a.xlsx");
    tree.file("R/B/b.xlsx");
    tree.link(tree.path("R"), "R/A/up");     // a loop back to the top
    tree.link(tree.path("R/B"), "R/A/toB");  // a second way to B
    tree.link(tree.path("R/A"), "R/A/self");
    tree.file("Outside/o.xlsx");
    tree.link(tree.path("Outside"), "R/B/out");  // a link out of the tree is followed once
    const ScanResult result = scanFolder(tree.path("R"));
    EXPECT_THAT(relative(tree, result.folders), ElementsAre("R/", "R/A/", "R/B/", "R/B/out/"));
    EXPECT_THAT(relative(tree, result.files),
                ElementsAre("R/A/a.xlsx", "R/B/b.xlsx", "R/B/out/o.xlsx"));
}

TEST(FolderScan, FoldersThatCannotBeListedAreDropped) {
    if (!testing::permissionsAreEnforced()) {
        GTEST_SKIP() << "running as root: permission bits do not stop root from listing a folder";
    }
    TempTree tree;
    tree.file("R/a.xlsx");
    tree.file("R/Locked1/secret.xlsx");
    tree.file("R/Locked1/below/deeper.xlsx");
    tree.file("R/Locked2/secret.xlsx");
    tree.file("R/Open/o.xlsx");
    ASSERT_EQ(::chmod(tree.path("R/Locked1").c_str(), 0000), 0);
    ASSERT_EQ(::chmod(tree.path("R/Locked2").c_str(), 0000), 0);
    const ScanResult result = scanFolder(tree.path("R"));
    EXPECT_THAT(relative(tree, result.folders), ElementsAre("R/", "R/Open/"));
    EXPECT_THAT(relative(tree, result.files), ElementsAre("R/a.xlsx", "R/Open/o.xlsx"));
    ASSERT_EQ(result.unlisted.size(), 2u);
    EXPECT_EQ(result.unlisted[0].error, EACCES);

    // The chosen folder itself cannot be listed: nothing, and no failure.
    const ScanResult locked = scanFolder(tree.path("R/Locked2"));
    EXPECT_THAT(locked.files, IsEmpty());
    EXPECT_THAT(locked.folders, IsEmpty());
}

TEST(FolderScan, MissingFolderOrAFileGivesNothing) {
    TempTree tree;
    const std::string file = tree.file("Book1.xlsx");
    const ScanResult missing = scanFolder(tree.path("missing"));
    EXPECT_THAT(missing.files, IsEmpty());
    EXPECT_THAT(missing.folders, ElementsAre(tree.path("missing") + "/"));  // kept, not searched
    const ScanResult onFile = scanFolder(file);
    EXPECT_THAT(onFile.files, IsEmpty());
    EXPECT_THAT(onFile.folders, ElementsAre(file + "/"));  // kept, not searched
}

TEST(FolderScan, AFolderWithAClosingSeparatorGivesNoDoubledSeparator) {
    TempTree tree;
    tree.file("A/a.xlsx");
    tree.file("b.xlsx");
    EXPECT_THAT(scanFolder(tree.root() + "/").files,
                ElementsAre(tree.path("b.xlsx"), tree.path("A/a.xlsx")));
}

TEST(FolderScan, ReportsProgressAndCanBeCancelled) {
    TempTree tree;
    makeExampleTree(tree);
    std::vector<std::string> seen;
    const ScanResult all =
        scanFolder(tree.path("R"), kFolderScanPattern, [&](const ScanProgress& p) {
            EXPECT_EQ(p.foldersExamined, seen.size() + 1);
            seen.emplace_back(p.folder);
            return true;
        });
    EXPECT_EQ(seen, all.folders);

    size_t calls = 0;
    const ScanResult part = scanFolder(tree.path("R"), kFolderScanPattern,
                                       [&](const ScanProgress&) { return ++calls < 4; });
    EXPECT_TRUE(part.cancelled);
    // What was collected before the cancel is the start of the full result.
    EXPECT_THAT(relative(tree, part.folders), ElementsAre("R/", "R/A/", "R/B/"));
    EXPECT_THAT(relative(tree, part.files), ElementsAre("R/b.xlsx", "R/A/a.xls"));

    FolderList folders{tree.path("R") + "/"};
    EXPECT_FALSE(GetSubDirectories2016(folders, true, [](const ScanProgress&) { return false; }));
}

}  // namespace
}  // namespace kestrium::filelist
