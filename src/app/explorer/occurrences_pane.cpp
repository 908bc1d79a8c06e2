#include "occurrences_pane.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <mutex>
#include <utility>

#include "app/explorer/occurrences_model.h"
#include "app/explorer/phrase_explorer_model.h"
#include "results/safe_file.h"

namespace kestrium::app {

namespace {

// How often the window takes what the search found: often enough to look live, seldom enough
// that each batch is worth a layout of the table.
constexpr int kDrainMilliseconds = 50;

QString counted(uint64_t number, const QString& one, const QString& many) {
    return groupedNumber(number) + " " + (number == 1 ? one : many);
}

// The contexts are cut where they are farthest from the phrase: the left one at its start, the
// right one at its end.
class ContextDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode =
            index.column() == OccurrencesModel::kLeft ? Qt::ElideLeft : Qt::ElideRight;
    }
};

}  // namespace

// Receives what the search finds, on the search's thread: it only keeps it under a lock until the
// window's thread takes it. With a cap it takes one occurrence fewer than the search may find, so
// that one more than the cap tells the cap was reached with more to come.
class OccurrencesPane::Collector : public run::OccurrenceSink {
public:
    explicit Collector(uint64_t cap) : m_cap(cap) {}

    bool occurrence(const run::Occurrence& found) override {
        std::lock_guard lock(m_mutex);
        if (m_cap && m_received >= m_cap) {
            m_capped = true;
            return false;
        }
        ++m_received;
        m_batch.push_back(found);
        return true;
    }
    void fileFailed(size_t, const sheets::ReadError& error) override {
        std::lock_guard lock(m_mutex);
        ++m_failedFiles;
        m_failures.append(QString::fromUtf8(error.what()));
    }
    void sheetFailed(size_t, const sheets::ReadError& error) override {
        std::lock_guard lock(m_mutex);
        ++m_failedSheets;
        m_failures.append(QString::fromUtf8(error.what()));
    }

    struct Batch {
        std::vector<run::Occurrence> found;
        QStringList failures;
        uint64_t failedFiles = 0;
        uint64_t failedSheets = 0;
        bool capped = false;
    };
    // What arrived since the last call; the failure counts are totals.
    Batch take() {
        Batch batch;
        std::lock_guard lock(m_mutex);
        batch.found.swap(m_batch);
        batch.failures.swap(m_failures);
        batch.failedFiles = m_failedFiles;
        batch.failedSheets = m_failedSheets;
        batch.capped = m_capped;
        return batch;
    }

private:
    const uint64_t m_cap;
    std::mutex m_mutex;
    std::vector<run::Occurrence> m_batch;
    QStringList m_failures;
    uint64_t m_received = 0;
    uint64_t m_failedFiles = 0;
    uint64_t m_failedSheets = 0;
    bool m_capped = false;
};

OccurrencesPane::OccurrencesPane(MessageBoxes& messages, DesktopShell& shell, QWidget* parent)
    : QWidget(parent), m_messages(messages), m_shell(shell) {
    setObjectName("OccurrencesPane");
    m_model = new OccurrencesModel(this);
    m_table = new QTableView(this);
    m_table->setObjectName("OccurrenceTable");
    m_table->setModel(m_model);
    m_table->setItemDelegate(new ContextDelegate(m_table));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->setShowGrid(false);
    m_table->verticalHeader()->hide();
    // Rows of one height, never measured one by one: the list may grow to millions.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    QHeaderView* header = m_table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(OccurrencesModel::kLeft, QHeaderView::Stretch);
    header->setSectionResizeMode(OccurrencesModel::kRight, QHeaderView::Stretch);
    header->resizeSection(OccurrencesModel::kFile, 140);
    header->resizeSection(OccurrencesModel::kSheet, 90);
    // Room for the widest cell a sheet has ("XFD1048576").
    header->resizeSection(OccurrencesModel::kCell,
                          m_table->fontMetrics().horizontalAdvance("XFD1048576") + 12);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    m_status = new QLabel(this);
    m_status->setObjectName("OccurrenceStatus");
    m_showAll = new QPushButton("Show All", this);
    m_showAll->setObjectName("ShowAllOccurrences");
    m_showAll->setEnabled(false);
    m_stop = new QPushButton("Stop", this);
    m_stop->setObjectName("StopOccurrences");
    m_stop->setEnabled(false);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_status, 1);
    bottom->addWidget(m_showAll);
    bottom->addWidget(m_stop);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table, 1);
    layout->addLayout(bottom);

    m_drain = new QTimer(this);
    m_drain->setInterval(kDrainMilliseconds);
    connect(m_drain, &QTimer::timeout, this, &OccurrencesPane::takeBatch);
    connect(m_stop, &QPushButton::clicked, this, &OccurrencesPane::stop);
    connect(m_showAll, &QPushButton::clicked, this, [this] { start(m_query, 0); });
    connect(m_table, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { openOccurrence(index.row()); });
}

OccurrencesPane::~OccurrencesPane() {
    cancelSearch();
}

void OccurrencesPane::showOccurrences(OccurrenceQuery query) {
    start(std::move(query), m_cap);
}

void OccurrencesPane::start(OccurrenceQuery query, uint64_t cap) {
    // The old search ends before anything is cleared, and its collector goes with it: nothing
    // it found can reach the new list.
    cancelSearch();
    m_query = std::move(query);
    m_stopRequested = false;
    m_capped = false;
    m_finished = false;
    m_failedFiles = 0;
    m_failedSheets = 0;
    m_failures.clear();
    m_status->setToolTip({});
    m_model->reset(m_query.files);

    // The phrase column is as wide as the phrase in bold, so that every row's phrase starts and
    // ends at the same place and the contexts take the rest.
    QFont bold = m_table->font();
    bold.setBold(true);
    m_table->horizontalHeader()->resizeSection(
        OccurrencesModel::kPhrase,
        QFontMetrics(bold).horizontalAdvance(QString::fromStdString(m_query.phrase)) + 16);

    m_collector = std::make_unique<Collector>(cap);
    run::FindOptions options;
    options.engine = m_query.engine;
    options.match = m_query.match;
    options.columns = m_query.columns;
    options.group = m_query.group;
    options.fileGroups = m_query.fileGroups;
    options.limit = cap ? cap + 1 : 0;
    m_search = run::OccurrenceSearch::start(m_query.files, m_query.phrase, *m_collector, options);
    m_stop->setEnabled(true);
    m_showAll->setEnabled(false);
    m_drain->start();
    updateStatus();
}

void OccurrencesPane::stop() {
    if (!m_search) return;
    m_stopRequested = true;
    m_search->cancel();
    m_stop->setEnabled(false);
}

void OccurrencesPane::clear() {
    cancelSearch();
    m_model->reset({});
    m_query = {};
    m_finished = false;
    m_capped = false;
    m_failures.clear();
    m_status->clear();
    m_status->setToolTip({});
    m_stop->setEnabled(false);
    m_showAll->setEnabled(false);
}

void OccurrencesPane::cancelSearch() {
    m_drain->stop();
    m_search.reset();  // cancels the search and waits for its thread
    m_collector.reset();
}

void OccurrencesPane::takeBatch() {
    if (!m_collector) return;
    // Whether the search has ended is read before the batch is taken: everything it found
    // before ending is then in the batch.
    const bool done = m_search && m_search->finished();
    Collector::Batch batch = m_collector->take();
    m_model->append(std::move(batch.found));
    m_failures.append(batch.failures);
    m_failedFiles = batch.failedFiles;
    m_failedSheets = batch.failedSheets;
    m_capped = batch.capped;
    if (done) {
        finish();
    } else {
        updateStatus();
    }
}

void OccurrencesPane::finish() {
    const run::FindSummary summary = m_search->wait();
    m_search.reset();
    m_collector.reset();
    m_drain->stop();
    m_finished = true;
    // A stop asked for after the search had found everything changes nothing.
    m_stopRequested = m_stopRequested && summary.stopped && !m_capped;
    m_stop->setEnabled(false);
    m_showAll->setEnabled(m_capped);
    updateStatus();
    emit searchFinished();
}

void OccurrencesPane::updateStatus() {
    const uint64_t found = static_cast<uint64_t>(m_model->occurrenceCount());
    QString text;
    if (!m_finished) {
        text = "Searching… " + counted(found, "occurrence", "occurrences") + " so far";
    } else {
        const QString where = " in " + counted(m_model->distinctRows(), "row", "rows") + " of " +
                              counted(m_model->distinctFiles(), "file", "files");
        if (m_capped) {
            text = "First " + counted(found, "occurrence", "occurrences") + " shown" + where;
        } else if (m_stopRequested) {
            text = "Search stopped: " + counted(found, "occurrence", "occurrences") + " found" +
                   (found ? where : QString());
        } else if (found == 0) {
            text = "No occurrences in " +
                   counted(m_query.files.size() - m_failedFiles, "file", "files");
        } else {
            text = counted(found, "occurrence", "occurrences") + where;
        }
    }
    if (m_failedFiles)
        text += "; " + counted(m_failedFiles, "file", "files") + " could not be read";
    if (m_failedSheets) {
        text += "; " + counted(m_failedSheets, "sheet", "sheets") + " could not be read";
    }
    m_status->setText(text);
    m_status->setToolTip(m_failures.join('\n'));
}

void OccurrencesPane::openOccurrence(int row) {
    if (row < 0 || row >= m_model->occurrenceCount()) return;
    const QString path = QString::fromStdString(m_model->fileOf(row).string());
    if (!m_shell.openPath(path)) {
        m_messages.error("Cannot open '" + path + "': the desktop found no application to open it.",
                         "Phrase Explorer");
    }
}

void OccurrencesPane::exportCsv(const std::filesystem::path& file) const {
    results::replaceFileContent(file, m_model->csv());
}

int OccurrencesPane::occurrenceCount() const {
    return m_model->occurrenceCount();
}

const run::Occurrence& OccurrencesPane::occurrence(int row) const {
    return m_model->occurrence(row);
}

const std::filesystem::path& OccurrencesPane::fileOf(int row) const {
    return m_model->fileOf(row);
}

}  // namespace kestrium::app
