// The counting run's worker and its observer.
#include "counting_run.h"

#include <QFile>
#include <QMetaObject>
#include <chrono>

namespace kestrium::app {

namespace {
QString displayPath(const std::filesystem::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}
}  // namespace

// Relays the engine's callbacks, which may come from several worker threads, to the window's
// thread: progress is posted and forgotten, while failures hold the calling thread until shown.
class CountingRun::Observer : public bridge::CountObserver {
public:
    Observer(CountingRun& run, size_t total) : m_run(run), m_total(total) {}

    void fileStarted(size_t index, const std::filesystem::path& path) override {
        const size_t begun = ++m_begun;
        m_run.post([run = &m_run, index, begun, total = m_total, p = displayPath(path)] {
            if (run->m_listener.fileStarted) run->m_listener.fileStarted(index, begun, total, p);
        });
    }

    void rowsRead(size_t index, const std::filesystem::path& path, uint64_t rows) override {
        // Every thousand rows is far more often than anyone can read: let through one in 100 ms.
        const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
        // With last at 1000 ms, a call at 1050 returns; at 1100 only the thread whose
        // compare-exchange still finds 1000 posts, so two threads never both report.
        int64_t last = m_lastProgress.load();
        if (now - last < 100 || !m_lastProgress.compare_exchange_strong(last, now)) return;
        m_run.post([run = &m_run, index, rows, p = displayPath(path)] {
            if (run->m_listener.rowsRead) run->m_listener.rowsRead(index, p, rows);
        });
    }

    void fileFailed(size_t, const bridge::BridgeError& error) override {
        // Blocks this worker until the listener has handled the report or the run is cancelled.
        m_run.reportAndWait(kOpenStep, QString::fromUtf8(error.what()));
    }

    void sheetFailed(size_t, const bridge::BridgeError& error) override {
        m_run.reportAndWait(kSheetStep, QString::fromUtf8(error.what()));
    }

private:
    CountingRun& m_run;
    size_t m_total;
    std::atomic<size_t> m_begun{0};
    std::atomic<int64_t> m_lastProgress{0};
};

CountingRun::CountingRun(Listener listener, QObject* parent)
    : QObject(parent), m_listener(std::move(listener)) {}

CountingRun::~CountingRun() {
    cancel();
}

void CountingRun::start(Input input) {
    // Joins any earlier run first; the new generation makes posts that run left queued mismatch
    // and be dropped.
    cancel();
    ++m_generation;
    m_cancel = false;
    m_thread = std::thread([this, input = std::move(input)]() mutable { work(std::move(input)); });
}

void CountingRun::cancel() {
    m_cancel = true;
    {
        std::lock_guard lock(m_mutex);
        // Notifying under the mutex wakes a reporter that checked the flag just before it rose, so
        // the join below does not hang.
        m_answered.notify_all();
    }
    if (m_thread.joinable()) m_thread.join();
}

void CountingRun::post(std::function<void()> call) {
    // `this` lives on the window's thread, so the call runs there; calls still queued when the
    // run is destroyed are dropped with it.
    QMetaObject::invokeMethod(
        this,
        [this, call = std::move(call), generation = m_generation] {
            // Checked when the call runs, so a cancel or restart after posting still drops it.
            if (!m_cancel && generation == m_generation) call();
        },
        Qt::QueuedConnection);
}

void CountingRun::reportAndWait(int step, const QString& description) {
    if (m_cancel) return;
    // Reporters on several threads take turns, each waiting for its own answer.
    std::lock_guard order(m_reportOrder);
    uint64_t ticket = 0;
    {
        std::lock_guard lock(m_mutex);
        ticket = ++m_reportsPosted;
    }
    post([this, step, description] {
        if (m_listener.failure) m_listener.failure(step, description);
        std::lock_guard lock(m_mutex);
        ++m_reportsAnswered;
        m_answered.notify_all();
    });
    std::unique_lock lock(m_mutex);
    // The third report posted waits until the third answer arrives.
    m_answered.wait(lock, [&] { return m_reportsAnswered >= ticket || m_cancel; });
}

void CountingRun::work(Input input) {
    Observer observer(*this, input.files.size());
    bridge::CountOptions options;
    options.engine = input.engine;
    options.threads = input.threads;
    options.cancel = &m_cancel;
    // Shared so the posted call holds the rows without copying them.
    auto rows = std::make_shared<std::vector<ResultRow>>();
    try {
        const PhraseTally tally =
            bridge::countFiles(input.files, input.lengths, options, &observer);
        // A cancelled run hands back nothing, not even a partial tally.
        if (m_cancel) return;
        *rows = tally.resultRows();
    } catch (const std::bad_alloc&) {
        reportAndWait(kRunStep, "Out of memory");
    } catch (const std::exception& e) {
        reportAndWait(kRunStep, QString::fromUtf8(e.what()));
    }
    // After a failure report the listener still gets finished, with empty rows.
    if (m_cancel) return;
    post([this, rows] {
        // The worker ends right after posting this.
        if (m_thread.joinable()) m_thread.join();
        if (m_listener.finished) m_listener.finished(*rows);
    });
}

}  // namespace kestrium::app
