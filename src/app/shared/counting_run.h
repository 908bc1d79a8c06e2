// A counting run off the window's thread: the files are read and counted, and the result rows
// built, on worker threads, while the window keeps answering. What the workers have to say
// reaches the window's thread as a background task's calls; a failure waits there until the user
// has read its report, and only then does that file go on.
#pragma once

#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/desktop/background_tasks.h"
#include "app/desktop/procedure.h"
#include "counting/result_row.h"
#include "counting/word_edges.h"
#include "run/count_files.h"

namespace kestrium::app {

class CountingRun : public QObject {
    Q_OBJECT
public:
    struct Input {
        std::vector<std::filesystem::path> files;
        std::vector<int> lengths;
        sheets::Engine engine = sheets::Engine::Builtin;
        unsigned threads = 0;  // 0: one per core
        Punctuation punctuation = Punctuation::Keep;
        WordRule words = WordRule::Spaces;  // the dictionary cuts Chinese, Japanese, Thai...
        // The columns read as text and those added up; none chosen: the whole row, no sums.
        run::ColumnChoice columns = {};
        // Counting by group: each file's group name (each file a group), or none and the
        // rows' groups are their cells in columns.groupBy.
        std::vector<std::string> fileGroups = {};
        bool grouped() const { return !fileGroups.empty() || !columns.groupBy.empty(); }
    };

    // Called on the window's thread.
    struct Listener {
        // A file was begun: `begun` files of `total` have been begun so far.
        std::function<void(size_t index, size_t begun, size_t total, const QString& path)>
            fileStarted;
        // Rows read so far from a file; at most about ten calls a second.
        std::function<void(size_t index, const QString& path, uint64_t rows)> rowsRead;
        // A failure to report: the worker that met it waits until this returns.
        std::function<void(int step, const QString& description)> failure;
        // The rows are ready (the run was not cancelled).
        std::function<void(std::vector<ResultRow>& rows)> finished;
    };

    // What the main window shows of a run: its progress bar and line, and the failures, which
    // the Procedure of the run under way reports. `procedure` gives that Procedure, or null once
    // the run has ended or been abandoned: what the workers still say is then dropped.
    struct Reports {
        std::function<std::shared_ptr<Procedure>()> procedure;
        std::function<void(int percent)> progressValue;
        std::function<void(const QString& text)> progressText;
    };
    // The main window's listener: steps 172 and 174 as a file is begun, 192 for the rows read, and
    // each failure with the step that met it; `finished` gets the rows.
    static Listener reportingListener(Reports reports,
                                      std::function<void(std::vector<ResultRow>& rows)> finished);

    explicit CountingRun(Listener listener, QObject* parent = nullptr);
    ~CountingRun() override;

    void start(Input input);
    bool running() const { return m_tasks.running(); }
    // What the last run that finished found beside its rows (the summed columns' names, the
    // sheets left out); read it in `finished`.
    const run::CountSummary& summary() const { return m_summary; }
    // The sheets that run left out for want of a chosen column, in no set order.
    const std::vector<sheets::ReadError>& skippedSheets() const { return m_skippedSheets; }
    // A run by group: each group's tally, beside the rows of them all merged; none otherwise.
    std::shared_ptr<const run::GroupedTally> groups() const { return m_groups; }
    // Beside the groups, the tally of every group together (a comparison's rest is it less the
    // group compared); none without groups.
    std::shared_ptr<const PhraseTally> wholeTally() const { return m_whole; }
    // Stops the workers as soon as they look, releases a worker waiting on a report and waits
    // for them to end. No listener call follows.
    void cancel();

    // Steps the error reports name.
    static constexpr int kOpenStep = 166;
    static constexpr int kSheetStep = 182;
    static constexpr int kRunStep = 156;

private:
    class Observer;
    // On the run's thread; the rows are left in `rows` unless the run was cancelled.
    struct Outcome {
        std::vector<ResultRow> rows;
        run::CountSummary summary;
        std::vector<sheets::ReadError> skippedSheets;
        std::shared_ptr<const run::GroupedTally> groups;
        std::shared_ptr<const PhraseTally> whole;
    };
    void work(const Input& input, TaskControl& control, Outcome& outcome);

    Listener m_listener;
    BackgroundTasks m_tasks;
    run::CountSummary m_summary;
    std::vector<sheets::ReadError> m_skippedSheets;
    std::shared_ptr<const run::GroupedTally> m_groups;
    std::shared_ptr<const PhraseTally> m_whole;
};

}  // namespace kestrium::app
