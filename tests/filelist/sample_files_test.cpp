// Recording the sample files at the first start and loading them into the list.
#include "filelist/sample_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "filelist/scramble_text.h"
#include "temp_tree.h"

namespace kestrium::filelist {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::TempTree;

// A program folder with a Samples folder holding three files, made in an order unlike the sorted
// one.
struct ProgramFolder {
    // tree is declared before bin and samples because members are initialised in declaration
    // order, and both call tree.folder.
    TempTree tree;
    std::string bin = tree.folder("опт/bin");  // a non-Latin program folder must round-trip
    std::string samples = tree.folder("опт/bin/Samples");
    // The file in Sub folder must not appear in any record, which shows that only the direct files
    // of Samples are recorded.
    ProgramFolder() {
        for (const char* name :
             {"Support Tickets.ods", "Product Reviews.xlsx", "Survey Answers.xls"}) {
            tree.file("опт/bin/Samples/" + std::string(name));
        }
        tree.file("опт/bin/Samples/Sub folder/not recorded.xlsx");
    }
    std::string sample(const std::string& name) const { return samples + "/" + name; }
};

// The store starts out needing a record and stops needing one after RecordSampleFiles. Snapshot,
// unscrambled with the same key, holds the full paths sorted by name and joined by "|".
TEST(SampleFiles, RecordsTheScrambledListOfTheSamplesFolder) {
    ProgramFolder program;
    MemoryStore settings;
    EXPECT_TRUE(sampleFilesNeedRecording(settings));
    RecordSampleFiles(settings, program.bin);
    EXPECT_FALSE(sampleFilesNeedRecording(settings));
    const std::string stored = settings.get("Snapshot", "");
    EXPECT_EQ(UnscrambleText(stored, "lanterns"), program.sample("Product Reviews.xlsx") + "|" +
                                                      program.sample("Support Tickets.ods") + "|" +
                                                      program.sample("Survey Answers.xls"));
    // The stored text does not contain the Samples path, so it is scrambled rather than kept as
    // plain text.
    EXPECT_EQ(stored.find(program.samples), std::string::npos);  // not readable at a glance
}

// A load returns only the recorded paths not yet among the rows, in recorded order. Once those are
// appended to the rows, a second load returns nothing.
TEST(SampleFiles, LoadingTwiceAppendsTheSamplesOnce) {
    ProgramFolder program;
    MemoryStore settings;
    RecordSampleFiles(settings, program.bin);
    const std::string stored = settings.get("Snapshot", "");

    std::vector<std::string> rows = {"/elsewhere/Book1.xlsx"};
    const std::vector<std::string> first = LoadSampleFiles(settings, rows);
    EXPECT_THAT(first, ElementsAre(program.sample("Product Reviews.xlsx"),
                                   program.sample("Support Tickets.ods"),
                                   program.sample("Survey Answers.xls")));
    rows.insert(rows.end(), first.begin(), first.end());
    EXPECT_THAT(LoadSampleFiles(settings, rows), IsEmpty());
    EXPECT_EQ(settings.get("Snapshot", ""), stored);  // loading does not change the record
}

// A recorded file that has been deleted is skipped, and a file added after recording is never
// offered. Survey Answers is already a row and is skipped. A row that differs only in letter case
// does not count as present, so Product Reviews is still offered.
TEST(SampleFiles, SkipsGoneListedFilesButNotOtherCase) {
    ProgramFolder program;
    MemoryStore settings;
    RecordSampleFiles(settings, program.bin);
    std::filesystem::remove(program.sample("Support Tickets.ods"));
    program.tree.file("опт/bin/Samples/Added Later.xlsx");  // never recorded, never offered
    const std::vector<std::string> rows = {program.sample("Survey Answers.xls"),
                                           program.samples + "/product reviews.xlsx"};
    EXPECT_THAT(LoadSampleFiles(settings, rows),
                ElementsAre(program.sample("Product Reviews.xlsx")));
}

// Recording without a Samples folder stores an empty Snapshot value, and the store still reports
// that recording is needed. Loading from that store, or from a fresh one, gives no rows.
TEST(SampleFiles, AnEmptySamplesFolderRecordsNothingAndIsRecordedAgainLater) {
    TempTree tree;
    const std::string bin = tree.folder("bin");
    MemoryStore settings;
    RecordSampleFiles(settings, bin);  // no Samples folder at all
    EXPECT_EQ(settings.values().at("Snapshot"), "");
    EXPECT_TRUE(sampleFilesNeedRecording(settings));
    EXPECT_THAT(LoadSampleFiles(settings, {}), IsEmpty());
    EXPECT_THAT(LoadSampleFiles(MemoryStore(), {}), IsEmpty());  // never recorded
}

// The record is written directly in the same "|"-joined scrambled form; a path that appears twice
// in it is returned once.
TEST(SampleFiles, ARecordedPathStandingTwiceIsAppendedOnce) {
    ProgramFolder program;
    MemoryStore settings;
    const std::string path = program.sample("Survey Answers.xls");
    settings.set("Snapshot", ScrambleText(path + "|" + path, SampleListKey));
    EXPECT_THAT(LoadSampleFiles(settings, {}), ElementsAre(path));
}

// Uses the real build output: at least three samples, each directly under bin/Samples and smaller
// than 200 KiB.
TEST(SampleFiles, TheDeliveredSamplesAreRecordedBesideTheProgram) {
    // The build copies samples/ to Samples beside the programs.
    const std::string bin = KESTRIUM_BIN_DIR;
    MemoryStore settings;
    RecordSampleFiles(settings, bin);
    const std::vector<std::string> rows = LoadSampleFiles(settings, {});
    ASSERT_GE(rows.size(), 3u);
    for (const std::string& row : rows) {
        EXPECT_EQ(row.rfind(bin + "/Samples/", 0), 0u) << row;
        EXPECT_LT(std::filesystem::file_size(row), 200u * 1024) << row;
    }
    // samplesFolder appends Samples without doubling the root's separator.
    EXPECT_EQ(samplesFolder("/"), "/Samples");
    EXPECT_EQ(samplesFolder("/opt/k/bin"), "/opt/k/bin/Samples");
}

}  // namespace
}  // namespace kestrium::filelist
