// The counting run's worker and its observer, and the main window's listener.
#include "counting_run.h"

#include <QFile>
#include <chrono>
#include <mutex>

#include "app/explorer/explorer_groups.h"

namespace kestrium::app {

namespace {
QString displayPath(const std::filesystem::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

// The text after the last "/" (all of it when there is none): the file as the progress line names
// it.
QString fileNameOf(const QString& path) {
    return path.mid(path.lastIndexOf(QChar('/')) + 1);
}
}  // namespace

class CountingRun::Observer : public run::CountObserver {
public:
    Observer(const Listener& listener, TaskControl& control, size_t total)
        : m_listener(listener), m_control(control), m_total(total) {}

    void fileStarted(size_t index, const std::filesystem::path& path) override {
        const size_t begun = ++m_begun;
        m_control.post(
            [listener = &m_listener, index, begun, total = m_total, p = displayPath(path)] {
                if (listener->fileStarted) listener->fileStarted(index, begun, total, p);
            });
    }

    void rowsRead(size_t index, const std::filesystem::path& path, uint64_t rows) override {
        // Every thousand rows is far more often than anyone can read: let through one in 100 ms.
        const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
        int64_t last = m_lastProgress.load();
        if (now - last < 100 || !m_lastProgress.compare_exchange_strong(last, now)) return;
        m_control.post([listener = &m_listener, index, rows, p = displayPath(path)] {
            if (listener->rowsRead) listener->rowsRead(index, p, rows);
        });
    }

    void fileFailed(size_t, const sheets::ReadError& error) override {
        reportAndWait(kOpenStep, QString::fromUtf8(error.what()));
    }

    void sheetFailed(size_t, const sheets::ReadError& error) override {
        reportAndWait(kSheetStep, QString::fromUtf8(error.what()));
    }

    // Not a failure: the user chose columns some sheets lack. Told once the run has ended, not a
    // box a sheet.
    void sheetSkipped(size_t, const sheets::ReadError& error) override {
        const std::lock_guard lock(m_skippedLock);
        m_skipped.push_back(error);
    }
    std::vector<sheets::ReadError> skippedSheets() {
        const std::lock_guard lock(m_skippedLock);
        return m_skipped;
    }

    // The failure is shown on the window's thread; the worker that met it waits for the user.
    void reportAndWait(int step, const QString& description) {
        m_control.callAndWait([listener = &m_listener, step, description] {
            if (listener->failure) listener->failure(step, description);
        });
    }

private:
    const Listener& m_listener;
    TaskControl& m_control;
    size_t m_total;
    std::atomic<size_t> m_begun{0};
    std::atomic<int64_t> m_lastProgress{0};
    std::mutex m_skippedLock;
    std::vector<sheets::ReadError> m_skipped;
};

CountingRun::Listener CountingRun::reportingListener(
    Reports reports, std::function<void(std::vector<ResultRow>& rows)> finished) {
    // One copy of the reports, shared by the listener's calls.
    const auto shown = std::make_shared<const Reports>(std::move(reports));
    return Listener{
        [shown](size_t, size_t begun, size_t total, const QString& path) {
            const std::shared_ptr<Procedure> run = shown->procedure();
            if (!run) return;
            run->step(172, [&] {
                shown->progressValue(static_cast<int>(static_cast<double>(begun) /
                                                      static_cast<double>(total) * 100.0));
            });
            run->step(174, [&] { shown->progressText("Processing: " + fileNameOf(path)); });
        },
        [shown](size_t, const QString& path, uint64_t rows) {
            const std::shared_ptr<Procedure> run = shown->procedure();
            if (!run) return;
            run->step(192, [&] {
                shown->progressText("Processing: row " + QString::number(rows) + " in " + path);
            });
        },
        [shown](int step, const QString& description) {
            // Kept alive here: the window may be closed while the report is open.
            const std::shared_ptr<Procedure> run = shown->procedure();
            if (run) run->fail(step, description);
        },
        std::move(finished)};
}

CountingRun::CountingRun(Listener listener, QObject* parent)
    : QObject(parent), m_listener(std::move(listener)) {}

CountingRun::~CountingRun() {
    cancel();
}

void CountingRun::start(Input input) {
    cancel();
    auto outcome = std::make_shared<Outcome>();
    m_tasks.start([this, input = std::move(input),
                   outcome](TaskControl& control) { work(input, control, *outcome); },
                  [this, outcome](std::exception_ptr) {
                      m_summary = std::move(outcome->summary);
                      m_skippedSheets = std::move(outcome->skippedSheets);
                      m_groups = std::move(outcome->groups);
                      m_whole = std::move(outcome->whole);
                      if (m_listener.finished) m_listener.finished(outcome->rows);
                  });
}

void CountingRun::cancel() {
    m_tasks.cancel();
    m_tasks.wait();
}

void CountingRun::work(const Input& input, TaskControl& control, Outcome& outcome) {
    Observer observer(m_listener, control, input.files.size());
    run::CountOptions options;
    options.engine = input.engine;
    options.threads = input.threads;
    options.cancel = &control.cancelFlag();
    // The explorer shows in how many rows and files each phrase occurs.
    options.range = true;
    options.punctuation = input.punctuation;
    options.words = input.words;
    options.columns = input.columns;
    options.fileGroups = input.fileGroups;
    try {
        if (input.grouped()) {
            auto grouped = std::make_shared<run::GroupedTally>(run::countFilesByGroup(
                input.files, input.lengths, options, &observer, &outcome.summary));
            if (control.cancelled()) return;
            // Every group together is the count without groups. Each file a group, that is the
            // groups' tallies merged; groups by a column share files, and a phrase's files are
            // only known from the files counted once more without groups (their failures were
            // told already).
            std::shared_ptr<PhraseTally> whole;
            if (!input.fileGroups.empty()) {
                whole = std::make_shared<PhraseTally>(
                    mergedTally(*grouped, input.lengths, input.punctuation));
            } else {
                // The group column stays out of the text, as in the count by group.
                whole = std::make_shared<PhraseTally>(
                    run::countFiles(input.files, input.lengths, options));
            }
            if (control.cancelled()) return;
            outcome.rows = whole->resultRows();
            outcome.whole = std::move(whole);
            outcome.groups = std::move(grouped);
            outcome.skippedSheets = observer.skippedSheets();
            return;
        }
        const PhraseTally tally =
            run::countFiles(input.files, input.lengths, options, &observer, &outcome.summary);
        if (control.cancelled()) return;
        outcome.rows = tally.resultRows();
        outcome.skippedSheets = observer.skippedSheets();
    } catch (const std::bad_alloc&) {
        observer.reportAndWait(kRunStep, "Out of memory");
    } catch (const std::exception& e) {
        observer.reportAndWait(kRunStep, QString::fromUtf8(e.what()));
    }
}

}  // namespace kestrium::app
