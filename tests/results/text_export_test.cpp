// The text export: the exact bytes written, and that a failed save leaves the file that was there
// as it was, leaves no temporary file behind and says which file failed and why.
#include "results/text_export.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "results/results_list.h"
#include "results/safe_file.h"
#include "scratch_folder.h"

namespace kestrium::results {
namespace {

using kestrium::testing::AsUnprivilegedUser;
using kestrium::testing::readBytes;
using kestrium::testing::ScratchFolder;
using kestrium::testing::writeBytes;

// One ticked and one unticked row, which shows that the text export ignores ticks.
ResultsList twoRows() {
    ResultsList list;
    list.append(ResultRow{"big red dog", 3, 12}, true);
    list.append(ResultRow{"old cat", 2, 7}, false);
    return list;
}

TEST(TextExport, WritesEveryRowTextWithItsLeadingSpaceAndCrLf) {
    ScratchFolder folder;
    const auto target = folder / "phrases.txt";
    saveTextExport(twoRows(), target);
    // Ticked or not, only the item text; no header, no trailer.
    EXPECT_EQ(readBytes(target), " big red dog\r\n old cat\r\n");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"phrases.txt"});
}

TEST(TextExport, EmptyListGivesAnEmptyFileAndANameWithoutExtensionIsKept) {
    ScratchFolder folder;
    const auto target = folder / "phrases";
    // The earlier content is replaced with an empty file, and the name without an extension is
    // written as given.
    writeBytes(target, "old content\r\n");
    saveTextExport(ResultsList{}, target);
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_EQ(std::filesystem::file_size(target), 0u);
}

TEST(TextExport, NonAsciiTextIsWrittenAsUtf8) {
    ScratchFolder folder;
    const auto target = folder / "utf8.txt";
    ResultsList list;
    list.append(ResultRow{"ça été très bien", 4, 2});
    list.append(ResultRow{"日本語 の 文", 3, 5});
    list.append(ResultRow{"smile 😀 now", 3, 9});
    saveTextExport(list, target);
    // The expected UTF-8 is spelled out as byte escapes, so the check does not depend on how this
    // source file is encoded.
    EXPECT_EQ(readBytes(target),
              " \xC3\xA7"
              "a \xC3\xA9t\xC3\xA9 tr\xC3\xA8s bien\r\n"
              " \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xE3\x81\xAE \xE6\x96\x87\r\n"
              " smile \xF0\x9F\x98\x80 now\r\n");
}

TEST(TextExport, LongListsAreWrittenWholeAcrossBufferBoundaries) {
    ScratchFolder folder;
    const auto target = folder / "long.txt";
    ResultsList list;
    // 200000 rows come to more than 3 MiB, which the size check below confirms, so the write spans
    // many buffer fills.
    for (int i = 0; i < 200000; ++i)
        list.append(ResultRow{"phrase number " + std::to_string(i), 3, 2});
    saveTextExport(list, target);
    const std::string bytes = readBytes(target);
    EXPECT_GT(bytes.size(), std::size_t{3} << 20);
    // The file must match textExport's in-memory text byte for byte.
    EXPECT_EQ(bytes, textExport(list));
    EXPECT_TRUE(bytes.starts_with(" phrase number 0\r\n phrase number 1\r\n"));
    EXPECT_TRUE(bytes.ends_with(" phrase number 199999\r\n"));
}

TEST(TextExport, ReplacingAFileKeepsItsPermissions) {
    ScratchFolder folder;
    const auto target = folder / "shared.txt";
    writeBytes(target, "before\r\n");
    ::chmod(target.c_str(), 0640);
    saveTextExport(twoRows(), target);
    EXPECT_EQ(readBytes(target), " big red dog\r\n old cat\r\n");
    // After the replacement, the file still has its 0640 mode.
    EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(0640));
}

TEST(TextExport, ASymbolicLinkIsFollowedAndStaysALink) {
    ScratchFolder folder;
    const auto real = folder / "real.txt";
    const auto link = folder / "link.txt";
    writeBytes(real, "before\r\n");
    std::filesystem::create_symlink(real, link);
    saveTextExport(twoRows(), link);
    // The save writes through the link to real.txt and leaves link.txt a symbolic link.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readBytes(real), " big red dog\r\n old cat\r\n");
}

struct FailureCase {
    const char* name;
    // Prepares the folder and returns the target to write.
    std::filesystem::path (*prepare)(const ScratchFolder&);
    bool unprivileged;  // act as an ordinary user (root ignores permissions)
    const char* cause;  // the end of the message
};

class TextExportFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(TextExportFailure, LeavesTheEarlierFileIntactAndSaysWhy) {
    const FailureCase& c = GetParam();
    ScratchFolder folder;
    const std::filesystem::path target = c.prepare(folder);
    // The earlier content and the folder listing are taken before the save, so both can be
    // compared after it fails.
    const std::string before =
        std::filesystem::is_regular_file(target) ? readBytes(target) : std::string();
    const auto namesBefore = folder.names();

    std::string message;
    {
        // The guard is made only when the case asks for it, and its destructor restores root at
        // the end of the block, before the checks.
        std::unique_ptr<AsUnprivilegedUser> user;
        if (c.unprivileged) user = std::make_unique<AsUnprivilegedUser>();
        try {
            saveTextExport(twoRows(), target);
            // Reaching this line means the save returned normally when it should have thrown.
            ADD_FAILURE() << "the save did not fail";
        } catch (const ExportError& e) {
            message = e.what();
        }
    }
    EXPECT_EQ(message, "cannot write '" + target.string() + "': " + c.cause);
    // The target is compared only when it is a regular file; in the folder and missing-path cases
    // there is nothing to compare.
    if (std::filesystem::is_regular_file(target)) {
        EXPECT_EQ(readBytes(target), before);
    }
    EXPECT_EQ(folder.names(), namesBefore) << "a temporary file was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextExportFailure,
    ::testing::Values(FailureCase{"NewFileInAReadOnlyFolder",
                                  [](const ScratchFolder& f) {
                                      const auto sub = f / "locked";
                                      std::filesystem::create_directory(sub);
                                      ::chmod(sub.c_str(), 0555);
                                      return sub / "phrases.txt";
                                  },
                                  true, "permission denied"},
                      FailureCase{"ReadOnlyFileInAReadOnlyFolder",
                                  [](const ScratchFolder& f) {
                                      const auto sub = f / "locked";
                                      std::filesystem::create_directory(sub);
                                      // Both the file and its folder are read-only, so neither
                                      // replacing the file nor writing it in place can work.
                                      writeBytes(sub / "phrases.txt", "earlier\r\n");
                                      ::chmod((sub / "phrases.txt").c_str(), 0444);
                                      ::chmod(sub.c_str(), 0555);
                                      return sub / "phrases.txt";
                                  },
                                  true, "permission denied"},
                      FailureCase{"ReadOnlyFile",
                                  [](const ScratchFolder& f) {
                                      ::chmod(f.path().c_str(), 0777);
                                      // The folder is opened to everyone, so only the file's 0444
                                      // mode stands in the way.
                                      writeBytes(f / "phrases.txt", "earlier\r\n");
                                      ::chmod((f / "phrases.txt").c_str(), 0444);
                                      return f / "phrases.txt";
                                  },
                                  true, "permission denied"},
                      FailureCase{"TargetIsAFolder",
                                  [](const ScratchFolder& f) {
                                      std::filesystem::create_directory(f / "phrases.txt");
                                      return f / "phrases.txt";
                                  },
                                  false, "it is a folder, not a file"},
                      FailureCase{"FolderMissing",
                                  [](const ScratchFolder& f) { return f / "gone" / "phrases.txt"; },
                                  false, "the folder does not exist"},
                      FailureCase{"PathThroughAFile",
                                  [](const ScratchFolder& f) {
                                      // A plain file is used as a folder on the path.
                                      writeBytes(f / "plain", "x");
                                      return f / "plain" / "phrases.txt";
                                  },
                                  false, "a part of the path is not a folder"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// A folder that refuses new files, holding a file that may be written: the file is written in
// place (it keeps its owner and mode), and no temporary file stays behind anywhere.
struct InPlaceCase {
    const char* name;
    mode_t folderMode;  // the shared folder, owned by root
};

class TextExportInPlace : public ::testing::TestWithParam<InPlaceCase> {};

TEST_P(TextExportInPlace, WritesAWritableFileWhoseFolderRefusesNewFiles) {
    // Acting as another user while the file stays root's needs root.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user; not root here";
    ScratchFolder folder;
    ScratchFolder temporary;
    ::chmod(temporary.path().c_str(), 01777);
    const auto shared = folder / "shared";
    std::filesystem::create_directory(shared);
    const auto target = shared / "phrases.txt";
    // The earlier content is longer than the new one, so an in-place write must also shorten the
    // file; the exact bytes are checked below.
    writeBytes(target, "an earlier and much longer content\r\n");
    ::chmod(target.c_str(), 0666);  // root's file, which everyone may write
    ::chmod(shared.c_str(), GetParam().folderMode);
    std::string message;
    {
        const char* tmpdir = std::getenv("TMPDIR");
        // TMPDIR is saved and restored around the save, so later tests see it as it was.
        const std::string savedTmpdir = tmpdir ? tmpdir : "";
        ::setenv("TMPDIR", temporary.path().c_str(), 1);
        // Rights are dropped only after TMPDIR is set, and they come back when the block ends.
        AsUnprivilegedUser user;
        try {
            saveTextExport(twoRows(), target);
        } catch (const ExportError& e) {
            message = e.what();
        }
        if (tmpdir) {
            ::setenv("TMPDIR", savedTmpdir.c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    EXPECT_EQ(message, "");
    EXPECT_EQ(readBytes(target), " big red dog\r\n old cat\r\n");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    // The owner is still root and the mode still 0666, so the file was written in place and not
    // replaced by a new one owned by the dropped user.
    EXPECT_EQ(info.st_mode & 07777, 0666u);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(shared))
        left.push_back(entry.path().filename().string());
    // No temporary file is left beside the target.
    EXPECT_EQ(left, std::vector<std::string>{"phrases.txt"});
    EXPECT_TRUE(temporary.names().empty()) << "a temporary file was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextExportInPlace,
    ::testing::Values(InPlaceCase{"ReadOnlyFolder", 0555},
                      // Others may add files but not replace root's (the sticky bit).
                      InPlaceCase{"SharedStickyFolder", 01777}),
    [](const ::testing::TestParamInfo<InPlaceCase>& info) { return info.param.name; });

TEST(TextExport, AFileOfTheKernelGivesTheRealCause) {
    // /proc takes no new file (creating one there says "no such file"), and its files take no
    // text: the message says what went wrong, never that the existing folder is missing.
    if (!std::filesystem::is_regular_file("/proc/version")) GTEST_SKIP() << "no /proc/version";
    // The file's content is read first, so the end of the test can check that nothing changed it.
    const std::string before = readBytes("/proc/version");
    struct Case {
        std::filesystem::path target;
        std::string cause;
    };
    const Case cases[] = {
        // Root may open it for writing, but the kernel refuses the bytes.
        {"/proc/version",
         ::geteuid() == 0 ? "the disk reported an input/output error" : "permission denied"},
        {"/proc/kestrium-phrases.txt", "the folder does not take new files"},
    };
    for (const Case& c : cases) {
        std::string message;
        try {
            saveTextExport(twoRows(), c.target);
        } catch (const ExportError& e) {
            message = e.what();
        }
        EXPECT_EQ(message, "cannot write '" + c.target.string() + "': " + c.cause);
    }
    // /proc/version reads the same as before the two saves.
    EXPECT_EQ(readBytes("/proc/version"), before);
}

TEST(TextExport, AWriteFailingHalfwayLeavesTheEarlierFileIntact) {
    // A file-size limit makes the writes fail after the first bytes, as a full disk would.
    ScratchFolder folder;
    const auto target = folder / "phrases.txt";
    writeBytes(target, "earlier\r\n");
    ResultsList list;
    // Each line is about 10 to 15 bytes, so 100000 rows come to well over 1 MB, far past the 64
    // KiB limit set below.
    for (int i = 0; i < 100000; ++i) list.append(ResultRow{"phrase " + std::to_string(i), 2, 2});

    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process.
    const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string message;
    try {
        saveTextExport(list, target);
    } catch (const ExportError& e) {
        message = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previousHandler);

    // The size error reads "file too large", the earlier file keeps its bytes, and no temporary
    // file remains.
    EXPECT_EQ(message, "cannot write '" + target.string() + "': file too large");
    EXPECT_EQ(readBytes(target), "earlier\r\n");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"phrases.txt"});
}

}  // namespace
}  // namespace kestrium::results
