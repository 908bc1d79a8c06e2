// Counting phrases in a list of workbooks: every sheet of every file, read by the engine and
// tallied. Files are read in parallel on the available cores; a single file is read and counted
// on two threads (one inflates and parses, one counts). The result never depends on the number of
// threads: tallies are merged and the rows sorted.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "column_choice.h"
#include "counting/phrase_tally.h"
#include "sheets/open_workbook.h"

namespace kestrium::run {

// Told what happens during a count. Called from worker threads: implementations must be
// thread-safe. A call may block (for example until the user has read an error report); the file
// it concerns waits meanwhile.
class CountObserver {
public:
    virtual ~CountObserver() = default;
    virtual void fileStarted(size_t /*index*/, const std::filesystem::path& /*path*/) {}
    // The number of rows read so far from the file, all sheets together; called every 1000 rows.
    virtual void rowsRead(size_t /*index*/, const std::filesystem::path& /*path*/, uint64_t /*rows*/) {}
    // The file could not be opened: nothing of it is counted.
    virtual void fileFailed(size_t /*index*/, const sheets::ReadError& /*error*/) {}
    // A sheet could not be read: the rows read before the failure are counted, then the next sheet.
    virtual void sheetFailed(size_t /*index*/, const sheets::ReadError& /*error*/) {}
    virtual void fileDone(size_t /*index*/, uint64_t /*rows*/) {}
    // A sheet lacks a column the choice names (cause MissingColumn, the column in the detail):
    // none of its rows is counted, and the other sheets go on.
    virtual void sheetSkipped(size_t /*index*/, const sheets::ReadError& /*error*/) {}
    // The file is read, but something of it may not be as written (ReadError::warning).
    virtual void fileWarning(size_t /*index*/, const sheets::ReadError& /*warning*/) {}
};

struct CountOptions {
    sheets::Engine engine = sheets::Engine::Builtin;
    unsigned threads = 0;                         // 0: one per core
    const std::atomic<bool>* cancel = nullptr;    // set to stop early; the result is then partial
    // Count in how many rows and files each phrase occurs (PhraseTally's range).
    bool range = false;
    Punctuation punctuation = Punctuation::Keep;  // at word edges: part of the word, or set apart
    // How lines are cut into words: between spaces, or also at dictionary word boundaries in
    // scripts written without spaces (see PhraseTally).
    WordRule words = WordRule::Spaces;
    ColumnChoice columns;
    // Counting by group (countFilesByGroup): each file i is the group fileGroups[i] when given;
    // otherwise each row is the group its cell in columns.groupBy names.
    std::vector<std::string> fileGroups;
    // A count by group for keyness: the rows of this group are counted into one tally and every
    // other row into a second, the rest, instead of a tally per group (which would then have to
    // be merged into the rest).
    std::optional<std::string> againstRest;
};

// Cells of a summed column whose text is no number: they add nothing, and are told once per
// column at the end of a run, with the first of them.
struct UnreadNumbers {
    uint64_t cells = 0;
    std::string path;   // as the run was given it
    std::string sheet;
    std::string cell;   // "C7"
    std::string text;
};

struct CountSummary {
    // With summed columns: each one's name, as its header cell reads where first found (the
    // column's letter without a header row), in the order of the choice; and, beside them, the
    // cells that held no number.
    std::vector<std::string> sumNames;
    std::vector<UnreadNumbers> unreadNumbers;
    // Cells whose number cannot be added up exactly (more digits than a sum holds).
    std::vector<UnreadNumbers> oversizedNumbers;
    // With a column choice: the sheets counted, and those left out for want of a column.
    uint64_t sheetsCounted = 0;
    uint64_t sheetsSkipped = 0;
    uint64_t files = 0;
    uint64_t failedFiles = 0;
    uint64_t failedSheets = 0;
    uint64_t rows = 0;
    bool cancelled = false;
};

// Counts every file into one tally (the lengths given are those the tally counts).
PhraseTally countFiles(const std::vector<std::filesystem::path>& files, const std::vector<int>& lengths,
                       const CountOptions& options = {}, CountObserver* observer = nullptr,
                       CountSummary* summary = nullptr);

// A count by group: each group's own tally, beside the groups' names in their order. Counted
// against the rest (CountOptions::againstRest), `names` still names every group met, in order,
// and `tallies` holds two: the group's (empty if no row is of it) and the rest's.
struct GroupedTally {
    std::vector<std::string> names;
    std::vector<PhraseTally> tallies;
};

// Counts every file as countFiles() does, each row into the tally of its group.
GroupedTally countFilesByGroup(const std::vector<std::filesystem::path>& files,
                               const std::vector<int>& lengths, const CountOptions& options = {},
                               CountObserver* observer = nullptr, CountSummary* summary = nullptr);

// Puts group names in their order: by value when every name is a number (as a cell shows it),
// otherwise in UTF-16 code-unit order, the order phrases tie in.
void sortGroupNames(std::vector<std::string>& names);

}  // namespace kestrium::run
