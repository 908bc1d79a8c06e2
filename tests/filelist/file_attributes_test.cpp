// File attributes as the scans see them, the file tests, and the bad-name rule.
#include "filelist/file_attributes.h"

#include <linux/magic.h>
#include <sys/vfs.h>

#include <gtest/gtest.h>

#include "temp_tree.h"

namespace kestrium::filelist {
namespace {

using testing::TempTree;

TEST(FileAttributes, ValuesOfFilesAndFolders) {
    TempTree tree;
    struct Case {
        std::string path;
        unsigned value;
    };
    const Case cases[] = {
        {tree.file("Book1.xlsx"), 32},
        {tree.file("ReadOnly.xlsx", 0444), 33},
        {tree.file("NoWriteForAnyone.xlsx", 0500), 33},
        {tree.file("OwnerOnlyWrite.xlsx", 0200), 32},  // write for someone: not read-only
        {tree.file(".hidden.xlsx"), 34},
        {tree.file(".~lock.Book1.xlsx#"), 34},
        {tree.file(".readonly.xlsx", 0444), 35},
        {tree.file("~$Budget.xlsx"), 32},  // the "~" rule is the scan's, not an attribute
        {tree.folder("Folder"), 16},
        {tree.folder(".config"), 18},  // a hidden folder on an ordinary file system
        {tree.folder("lost+found"), 22},
        {tree.folder(".Trash"), 22},  // a volume's trash folders
        {tree.folder(".Trash-1000"), 22},
        {tree.folder(".Trash-"), 18},  // merely hidden
        {tree.folder(".Trash-1000x"), 18},
        {tree.folder("Trash"), 16},  // not the home trash
        {tree.link(tree.path("Folder"), "LinkToFolder"), 1040},
        {tree.link(tree.path("Book1.xlsx"), "LinkToFile.xlsx"), 32},
        {tree.folder("Folder") + "/", 16},  // a closing separator does not change the name
    };
    for (const Case& c : cases) {
        const auto value = FileAttributes(c.path);
        ASSERT_TRUE(value.has_value()) << c.path;
        EXPECT_EQ(*value, c.value) << c.path;
    }
    EXPECT_FALSE(FileAttributes(tree.path("missing")).has_value());
    EXPECT_FALSE(FileAttributes("").has_value());
}

TEST(FileAttributes, KernelFileSystemsMakeHiddenFoldersSystemFolders) {
    struct statfs fs {};
    if (::statfs("/proc", &fs) != 0 || fs.f_type != PROC_SUPER_MAGIC) {
        GTEST_SKIP() << "/proc is not a proc file system here";
    }
    // /proc is a system folder but not hidden: 20, so a scan still searches it; a dot-folder
    // there would be 22.
    EXPECT_EQ(FileAttributes("/proc"), 20u);
    EXPECT_TRUE(isKernelFileSystem(PROC_SUPER_MAGIC));
    EXPECT_TRUE(isKernelFileSystem(SYSFS_MAGIC));
    EXPECT_FALSE(isKernelFileSystem(TMPFS_MAGIC));
    EXPECT_FALSE(isKernelFileSystem(0xEF53));  // ext4
}

TEST(FileAttributes, EligibleFoldersForAScan) {
    TempTree tree;
    EXPECT_TRUE(isEligibleFolder(tree.folder("Folder")));
    EXPECT_TRUE(isEligibleFolder(tree.folder(".hidden")));
    EXPECT_FALSE(isEligibleFolder(tree.folder("lost+found")));
    EXPECT_TRUE(isEligibleFolder("/"));  // the root is searched whatever its attributes
    EXPECT_TRUE(IsRootFolder("/"));
    EXPECT_TRUE(IsRootFolder("//"));
    EXPECT_FALSE(IsRootFolder(tree.root()));
    EXPECT_FALSE(isEligibleAttributes(22));
    EXPECT_FALSE(isEligibleAttributes(1046));
    EXPECT_TRUE(isEligibleAttributes(23));
    EXPECT_TRUE(isEligibleAttributes(1040));
}

TEST(FileAttributes, ExistingFilesFoldersAndPaths) {
    TempTree tree;
    const std::string file = tree.file("Book1.xlsx");
    const std::string unreadable = tree.file("Unreadable.xlsx", 0000);
    const std::string folder = tree.folder("Folder");
    const std::string fileLink = tree.link(file, "Link.xlsx");
    const std::string broken = tree.link(tree.path("gone.xlsx"), "Broken.xlsx");
    const std::string folderLink = tree.link(folder, "FolderLink");
    ASSERT_EQ(::mkfifo(tree.path("pipe.xlsx").c_str(), 0644), 0);

    EXPECT_TRUE(IsExistingFile(file));
    EXPECT_TRUE(IsExistingFile(unreadable));  // no right to read is needed
    EXPECT_TRUE(IsExistingFile(fileLink));
    EXPECT_FALSE(IsExistingFile(broken));
    EXPECT_FALSE(IsExistingFile(folder));
    EXPECT_FALSE(IsExistingFile(folderLink));
    EXPECT_FALSE(IsExistingFile(tree.path("pipe.xlsx")));  // reading it would wait forever
    EXPECT_FALSE(IsExistingFile(tree.path("missing.xlsx")));
    EXPECT_FALSE(IsExistingFile(""));

    EXPECT_TRUE(IsFolder(folder));
    EXPECT_TRUE(IsFolder(folderLink));
    EXPECT_FALSE(IsFolder(file));
    EXPECT_FALSE(IsFolder(tree.path("missing")));

    EXPECT_TRUE(PathExists(file));
    EXPECT_TRUE(PathExists(folder));
    EXPECT_FALSE(PathExists(broken));
    EXPECT_FALSE(PathExists(tree.path("missing")));
}

TEST(FileAttributes, BadCharactersInNames) {
    struct Case {
        std::string name;
        bool bad;
    };
    const Case cases[] = {
        {"Reports 2024", false},
        {"Café", false},
        {"Отчёты", false},
        {"報告書", false},
        {"Ünïcödé ünd €uro – “quotes”", false},  // typographic characters are letters here
        {"emoji 📊", false},
        {"what?", true},
        {std::string("tab\there"), true},
        {std::string("line\nbreak"), true},
        {std::string("del\x7f"), true},
        {"c1 \u0085 control", true},       // U+0085 next line
        {"c1 \u009f control", true},       // U+009F
        {"\u00a0 no-break space", false},  // U+00A0 is the first character after the C1 block
        {std::string("latin1 \xe9t\xe9"), true},  // not UTF-8
        {std::string("truncated \xe2\x82"), true},
        {std::string("overlong \xc0\xaf"), true},
        {std::string("surrogate \xed\xa0\x80"), true},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(HasBadChars(c.name), c.bad) << c.name;
}

}  // namespace
}  // namespace kestrium::filelist
