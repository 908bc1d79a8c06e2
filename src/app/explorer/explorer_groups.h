// The explorer's groups: a count by group keeps each group's tally, and the table shows all of
// them merged, one group alone, or one group against the rest with its keyness (the reference's
// frequency, G2 and log ratio). Working out a group's rows walks a tally of up to millions of
// phrases, so it is done off the window's thread (GroupRowsWorker); the functions below are the
// work itself, plain and testable.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "counting/result_row.h"
#include "app/explorer/explorer_columns.h"
#include "run/count_files.h"

namespace kestrium::app {

class BackgroundTasks;

// Every group's tally merged into one: the count the files give without groups.
PhraseTally mergedTally(const run::GroupedTally& groups, const std::vector<int>& lengths,
                        Punctuation punctuation);

// The view of a count by group the table shows.
struct GroupView {
    int group = -1;        // -1: every group
    bool compare = false;  // the group against the rest (only with a group)

    bool operator==(const GroupView&) const = default;
};

// The rows of a group as a count lists them: those met at least twice, with their rows, files
// and sums.
std::vector<ResultRow> groupRows(const run::GroupedTally& groups, size_t group);

// The group against the merge of every other group: each phrase of either met at least
// `minFrequency` times in both together, with its frequency, rows, files and sums in the group
// (none where the group lacks it), and after the sums its frequency in the rest, its G2 and its
// log ratio, each rounded as keynessText() writes it (G2 and log ratio left off where they are
// not defined). Sorted by G2, highest first, as keyPhrases() sorts. With `whole` (every group's
// tally merged) the rest is it less the group, which spares merging the other groups anew.
std::vector<ResultRow> keynessRows(const run::GroupedTally& groups, size_t group,
                                   uint64_t minFrequency = 2, const PhraseTally* whole = nullptr);

// "9 (1,204 rows)": a group's name and its rows, as the group box lists it. The group of empty
// cells is "(empty)".
QString groupLabel(const run::GroupedTally& groups, size_t group);

// Works out a view's rows on a thread of its own; a newer request drops the older one, and the
// window's thread is only handed the finished rows.
class GroupRowsWorker : public QObject {
    Q_OBJECT
public:
    explicit GroupRowsWorker(QObject* parent = nullptr);
    ~GroupRowsWorker() override;

    using Rows = std::shared_ptr<const std::vector<ResultRow>>;
    // `all` are the merged rows, handed back as they are for the view of every group.
    // `whole`: every group's tally merged, if kept (see keynessRows).
    void request(std::shared_ptr<const run::GroupedTally> groups, Rows all, GroupView view,
                 std::shared_ptr<const PhraseTally> whole = {});
    // Lets go of rows on a thread of this worker's: a million rows take longer to free than a
    // window may stall.
    void release(Rows rows);
    bool running() const;
    void cancel();
    // Waits for the rows asked for last and hands them on (for tests and a window not shown).
    void wait();

signals:
    void ready(kestrium::app::GroupView view,
               std::shared_ptr<const std::vector<kestrium::ResultRow>> rows);

private:
    BackgroundTasks* m_tasks = nullptr;
};

}  // namespace kestrium::app
