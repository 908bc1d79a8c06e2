// kestrium-count expands folders into the files the folder scan finds; --list-files shows them.
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "temp_tree.h"

namespace kestrium::filelist {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::TempTree;

// status stays -1 when popen fails or the child does not exit normally; lines holds standard
// output split at newlines, and standard error is thrown away.
struct CliRun {
    int status = -1;
    std::vector<std::string> lines;
};

// Wraps an argument in single quotes for the shell; each quote inside closes the quoting, adds an
// escaped quote and reopens, so it's becomes 'it'\''s'. Spaces and raw bytes then reach the
// program unchanged.
std::string quoted(const std::string& arg) {
    std::string out = "'";
    for (const char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs kestrium-count from KESTRIUM_BIN_DIR through the shell with every argument quoted; standard
// error goes to /dev/null so only the program's standard output is compared.
CliRun countCli(const std::vector<std::string>& args) {
    std::string command = quoted(std::string(KESTRIUM_BIN_DIR) + "/kestrium-count");
    for (const std::string& arg : args) command += " " + quoted(arg);
    CliRun run;
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return run;
    std::string out;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // pclose gives the wait status of the child; only a normal exit yields its exit code, and a
    // child ended by a signal is reported as -1.
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream lines(out);
    // getline drops each newline and keeps a last line without one; empty output gives no lines at
    // all.
    for (std::string line; std::getline(lines, line);) run.lines.push_back(line);
    return run;
}

class CliListFiles : public ::testing::Test {
protected:
    // R mixes spreadsheets with an owner file, a lock file and csv files across two levels of
    // folders, so the expected lists show both the breadth-first order and which names the default
    // pattern leaves out.
    void SetUp() override {
        tree.file("R/b.xlsx");
        tree.file("R/~$b.xlsx");
        tree.file("R/.~lock.b.xlsx#");
        tree.file("R/notes.csv");
        tree.file("R/A/a.XLS");
        tree.file("R/A/A1/deep.xlsm");
        tree.file("R/B/b1.xlsx");
        tree.file("R/B/data.csv");
    }
    TempTree tree;
};

// R's own file comes first, then A's and B's, then A1's; the owner file, the lock file and
// notes.csv are not listed.
TEST_F(CliListFiles, AFolderStandsForItsSpreadsheetsBreadthFirst) {
    const CliRun run = countCli({"--list-files", tree.path("R")});
    EXPECT_EQ(run.status, 0);
    EXPECT_THAT(run.lines, ElementsAre(tree.path("R/b.xlsx"), tree.path("R/A/a.XLS"),
                                       tree.path("R/B/b1.xlsx"), tree.path("R/A/A1/deep.xlsm")));
}

// Arguments keep their command-line places: the plain file is listed as given, the folder expands
// with *.CSV to notes.csv and B/data.csv, and the missing path is listed unchanged with exit
// status 0.
TEST_F(CliListFiles, PatternAndPlainFilesKeepTheirPlaces) {
    const CliRun run = countCli({tree.path("R/notes.csv"), "--list-files", "--pattern", "*.CSV",
                                 tree.path("R"), "/no/such/file.xlsx"});
    EXPECT_EQ(run.status, 0);
    EXPECT_THAT(run.lines, ElementsAre(tree.path("R/notes.csv"), tree.path("R/notes.csv"),
                                       tree.path("R/B/data.csv"), "/no/such/file.xlsx"));
}

TEST_F(CliListFiles, AFolderWithoutMatchingFilesListsNothing) {
    EXPECT_THAT(countCli({"--list-files", "--pattern=*.ods", tree.path("R")}).lines, IsEmpty());
    // Counting such a folder is an error: there is nothing to count.
    EXPECT_EQ(countCli({"--quiet", "--pattern=*.ods", tree.path("R")}).status, 1);
}

TEST_F(CliListFiles, ANameThatIsNotUtf8IsListedAndCountedAsItsBytes) {
    // Byte 0xE9 alone, as a Latin-1 archive unpacks "café": shown unchanged, then read.
    TempTree data;
    // file() returns the full path with the raw byte, which is the exact line expected back.
    const std::string file = data.file("Old/caf\xe9.csv", 0644, "red fox\nred fox\n");
    EXPECT_THAT(countCli({"--list-files", "--pattern", "*.csv", data.path("Old")}).lines,
                ElementsAre(file));
    const CliRun run =
        countCli({"--quiet", "--lengths", "2", "--pattern", "*.csv", data.path("Old")});
    EXPECT_EQ(run.status, 0);
    EXPECT_THAT(run.lines, ::testing::Contains(::testing::HasSubstr("red fox")));
}

// Files in the folder and in its subfolder are both read; the check only needs some output line
// containing the phrase.
TEST_F(CliListFiles, CountsTheFilesOfAFolder) {
    TempTree data;
    data.file("Folder/one.csv", 0644, "the quick brown fox\nthe quick brown dog\n");
    data.file("Folder/Sub/two.csv", 0644, "a quick brown hen\n");
    const CliRun run =
        countCli({"--quiet", "--lengths", "2", "--pattern", "*.csv", data.path("Folder")});
    EXPECT_EQ(run.status, 0);
    EXPECT_THAT(run.lines, ::testing::Contains(::testing::HasSubstr("quick brown")));
}

}  // namespace
}  // namespace kestrium::filelist
