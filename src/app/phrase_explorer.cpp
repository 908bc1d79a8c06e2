/*
 * Builds the phrase explorer window: filter controls over a sortable table of counted phrases,
 * plus a bar that counts the same files again. Every control change calls applyFilter, which
 * gathers the controls into a Filter and hands it to PhraseExplorerModel only when it differs. The
 * model answers through filterApplied, which sets the field's colour, tooltip and the status line.
 * A recount copies the current ExplorerCount and runs a CountingRun whose listener drives the
 * progress bar. On success it swaps the new rows in through setCount, keeps the selected phrase
 * and emits recounted. Filter settings and window geometry are read when the window is built and
 * written each time it hides.
 */
#include "phrase_explorer.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

#include "counting_run.h"
#include "phrase_explorer_model.h"

namespace kestrium::app {

namespace {

// These are keys in the settings store. Values are stored as text, with the check boxes as "1" or
// "0".
const QString kGeometryKey = "Explorer/Geometry";
const QString kRegexKey = "Explorer/RegularExpression";
const QString kMinFrequencyKey = "Explorer/MinimumFrequency";
const QString kMinRowsKey = "Explorer/MinimumRows";
const QString kFoldKey = "Explorer/FoldNested";
const QString kStopWordsKey = "Explorer/HideStopWordEdges";
// This is the title of the error messages the recount raises.
const QString kTitle = "Phrase Explorer";

// The field's look while its regular expression cannot be read.
const QString kInvalidStyle = "QLineEdit { background: #ffc8c8; color: #a00000; }";

}  // namespace

PhraseExplorer::PhraseExplorer(const Desktop& desktop, ExplorerCount count, QWidget* parent)
    : QDialog(parent), m_desktop(desktop), m_settings(desktop.settings), m_count(std::move(count)) {
    setObjectName("PhraseExplorer");
    setWindowTitle("Phrase Explorer");
    // These window flags give a top-level window with minimize, maximize and close buttons in
    // place of the plain dialog frame.
    setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    resize(720, 520);

    m_text = new QLineEdit(this);
    m_text->setObjectName("FilterText");
    m_text->setPlaceholderText("Filter phrases");
    m_text->setClearButtonEnabled(true);
    m_regex = new QCheckBox("Regular expression", this);
    m_regex->setObjectName("RegexToggle");
    m_minFrequency = new QSpinBox(this);
    m_minFrequency->setObjectName("MinimumFrequency");
    // Spin boxes hold int, and 1'000'000'000 stays below the int maximum.
    m_minFrequency->setRange(0, 1'000'000'000);
    m_minRows = new QSpinBox(this);
    m_minRows->setObjectName("MinimumRows");
    m_minRows->setRange(0, 1'000'000'000);
    m_fold = new QCheckBox("Fold nested phrases", this);
    m_fold->setObjectName("FoldNested");
    m_stopWords = new QCheckBox("Hide phrases starting or ending with a stop word", this);
    m_stopWords->setObjectName("HideStopWordEdges");

    m_model = new PhraseExplorerModel(this);
    m_table = new QTableView(this);
    m_table->setObjectName("PhraseTable");
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    // Rows are the font's height plus 6 pixels, tighter than the default section size.
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    m_table->horizontalHeader()->setSectionResizeMode(PhraseExplorerModel::kPhrase,
                                                      QHeaderView::Stretch);
    // With sorting on, the view sorts by the indicator. The table therefore opens sorted by
    // frequency, highest first.
    m_table->setSortingEnabled(true);
    m_table->horizontalHeader()->setSortIndicator(PhraseExplorerModel::kFrequency,
                                                  Qt::DescendingOrder);
    m_status = new QLabel(this);
    m_status->setObjectName("StatusLine");

    auto* firstLine = new QHBoxLayout;
    firstLine->addWidget(m_text, 1);
    firstLine->addWidget(m_regex);
    auto* secondLine = new QHBoxLayout;
    secondLine->addWidget(new QLabel("Minimum frequency:", this));
    secondLine->addWidget(m_minFrequency);
    secondLine->addWidget(new QLabel("Minimum rows:", this));
    secondLine->addWidget(m_minRows);
    secondLine->addWidget(m_fold);
    secondLine->addWidget(m_stopWords);
    secondLine->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(firstLine);
    layout->addLayout(secondLine);
    layout->addWidget(m_table, 1);
    auto* lastLine = new QHBoxLayout;
    lastLine->addWidget(m_status, 1);
    lastLine->addWidget(createRecountBar());
    layout->addLayout(lastLine);

    // This is connected before the first setRows and applyFilter, so the first filter result
    // already reaches the field and the status line.
    connect(m_model, &PhraseExplorerModel::filterApplied, this, [this] {
        m_text->setStyleSheet(m_model->regexValid() ? QString() : kInvalidStyle);
        m_text->setToolTip(m_model->regexValid() ? QString() : "Not a valid regular expression");
        m_status->setText(m_model->statusText());
    });
    m_model->keepSelection(m_table->selectionModel());
    // Settings are restored before the control signals are connected below. Restoring the values
    // therefore starts no filter passes, and the single applyFilter call uses them all.
    restoreSettings();
    m_model->setRows(m_count.rows);
    // The window is not yet visible here, so applyFilter waits for the model and the window opens
    // already filtered.
    applyFilter();

    connect(m_text, &QLineEdit::textChanged, this, &PhraseExplorer::applyFilter);
    connect(m_regex, &QCheckBox::toggled, this, &PhraseExplorer::applyFilter);
    connect(m_minFrequency, &QSpinBox::valueChanged, this, &PhraseExplorer::applyFilter);
    connect(m_minRows, &QSpinBox::valueChanged, this, &PhraseExplorer::applyFilter);
    connect(m_fold, &QCheckBox::toggled, this, &PhraseExplorer::applyFilter);
    connect(m_stopWords, &QCheckBox::toggled, this, &PhraseExplorer::applyFilter);
}

PhraseExplorer::~PhraseExplorer() {
    // The run's workers report to this window: they end before it does.
    if (m_recount) m_recount->cancel();
}

QWidget* PhraseExplorer::createRecountBar() {
    auto* bar = new QWidget(this);
    m_splitPunctuation = new QCheckBox("Split punctuation at word edges", bar);
    m_splitPunctuation->setObjectName("SplitPunctuation");
    m_splitPunctuation->setToolTip(
        "Count \"money.\" as \"money\": punctuation at the start or end of a word is set "
        "apart, and no phrase runs across it. Takes effect when the files are counted again.");
    // The check box starts with the punctuation mode of the count on display.
    m_splitPunctuation->setChecked(m_count.punctuation == Punctuation::Split);
    m_recountButton = new QPushButton("Recount", bar);
    m_recountButton->setObjectName("Recount");
    m_recountButton->setToolTip("Count the same files and phrase lengths again");
    m_recountLine = new QLabel(bar);
    m_recountLine->setObjectName("RecountLine");
    m_recountProgress = new QProgressBar(bar);
    m_recountProgress->setObjectName("RecountProgress");
    m_recountProgress->setRange(0, 100);
    m_recountProgress->setMaximumWidth(160);
    m_cancelRecount = new QPushButton("Cancel", bar);
    m_cancelRecount->setObjectName("CancelRecount");
    // Enter in the filter field must never start or stop a count.
    m_recountButton->setAutoDefault(false);
    m_cancelRecount->setAutoDefault(false);
    auto* line = new QHBoxLayout(bar);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(m_recountLine);
    line->addWidget(m_recountProgress);
    line->addWidget(m_cancelRecount);
    line->addWidget(m_splitPunctuation);
    line->addWidget(m_recountButton);
    // Progress and Cancel stay hidden until a recount runs. m_recount is still null at this point,
    // so recounting() reports false and the button follows m_recountAllowed.
    showRecounting(false);

    connect(m_recountButton, &QPushButton::clicked, this, &PhraseExplorer::recount);
    connect(m_cancelRecount, &QPushButton::clicked, this, &PhraseExplorer::cancelRecount);
    connect(m_splitPunctuation, &QCheckBox::toggled, this, &PhraseExplorer::updateRecountButton);

    // The listener's four callbacks handle a file starting, rows read within a file, an error, and
    // the finished rows, in that order. The run is given this window as its parent.
    m_recount = new CountingRun(
        CountingRun::Listener{[this](size_t, size_t begun, size_t total, const QString& path) {
                                  m_recountProgress->setValue(
                                      static_cast<int>(begun * 100 / std::max<size_t>(total, 1)));
                                  m_recountLine->setText("Counting " + QFileInfo(path).fileName() +
                                                         " (" + QString::number(begun) + " of " +
                                                         QString::number(total) + ")");
                              },
                              [this](size_t, const QString& path, uint64_t rows) {
                                  m_recountLine->setText("Counting " + QFileInfo(path).fileName() +
                                                         ": row " + groupedNumber(rows));
                              },
                              [this](int step, const QString& description) {
                                  // A file's own message names it and the cause; the rest of the
                                  // files go on. A failure of the whole run leaves the last count's
                                  // rows in place.
                                  if (step == CountingRun::kRunStep) m_recountFailed = true;
                                  m_desktop.messages.error(description, kTitle);
                              },
                              [this](std::vector<ResultRow>& rows) { recountFinished(rows); }},
        this);
    return bar;
}

void PhraseExplorer::recount() {
    // A press during a run, or while recounting is not allowed, is ignored.
    if (recounting() || !m_recountAllowed) return;
    // The copy keeps the files, lengths, engine and threads of the count on display, so only the
    // punctuation choice can change. Its rows are dropped until the run delivers new ones.
    m_recounting = m_count;
    m_recounting.rows.reset();
    m_recounting.punctuation =
        m_splitPunctuation->isChecked() ? Punctuation::Split : Punctuation::Keep;
    CountingRun::Input input;
    input.files = m_recounting.files;
    input.lengths = m_recounting.lengths;
    input.engine = m_recounting.engine;
    input.threads = m_recounting.threads;
    input.punctuation = m_recounting.punctuation;
    // The flag is reset before each start, so a failure reported by an earlier run cannot spoil
    // this one.
    m_recountFailed = false;
    m_recountProgress->setValue(0);
    m_recountLine->setText("Counting\u2026");
    m_recount->start(std::move(input));
    showRecounting(true);
}

void PhraseExplorer::cancelRecount() {
    if (!recounting()) return;
    m_recount->cancel();
    // Progress and Cancel are hidden at once, without waiting for the run to wind down.
    showRecounting(false);
    m_recountLine->setText("Recount cancelled");
}

bool PhraseExplorer::recounting() const {
    return m_recount && m_recount->running();
}

void PhraseExplorer::setRecountAllowed(bool allowed) {
    m_recountAllowed = allowed;
    updateRecountButton();
}

void PhraseExplorer::recountFinished(std::vector<ResultRow>& rows) {
    // After a failed run the pending count is discarded, and the rows and m_count on display stay
    // as they were.
    if (m_recountFailed) {
        m_recounting = {};
        showRecounting(false);
        m_recountLine->setText("Recount failed");
        return;
    }
    // The finished rows are moved into a shared const vector, which leaves the listener's vector
    // empty.
    m_recounting.rows = std::make_shared<const std::vector<ResultRow>>(std::move(rows));
    ExplorerCount count = std::move(m_recounting);
    // Moving out and then assigning an empty count leaves m_recounting holding nothing between
    // runs.
    m_recounting = {};
    showRecounting(false);
    m_recountLine->clear();
    setCount(count);
    // recounted carries m_count as setCount stored it, with the new rows and punctuation.
    emit recounted(m_count);
}

void PhraseExplorer::setCount(ExplorerCount count) {
    // Any recount in progress is cancelled before the given count replaces the current one.
    cancelRecount();
    m_recountLine->clear();
    // The selected phrase is read before the rows change, while the table still shows the old
    // ones. It is selected again only if the new filtered rows contain it.
    const QString selected = selectedPhrase();
    m_count = std::move(count);
    m_splitPunctuation->setChecked(m_count.punctuation == Punctuation::Split);
    m_model->setRows(m_count.rows);
    applyFilter();
    if (!selected.isEmpty()) selectPhrase(selected);
    updateRecountButton();
}

void PhraseExplorer::showRecounting(bool running) {
    m_recountProgress->setVisible(running);
    m_cancelRecount->setVisible(running);
    // The punctuation choice is locked while a run uses the value it took at start.
    m_splitPunctuation->setEnabled(!running);
    updateRecountButton();
}

void PhraseExplorer::updateRecountButton() {
    // This guards against calls that come before createRecountBar has made the button.
    if (!m_recountButton) return;
    m_recountButton->setEnabled(m_recountAllowed && !recounting());
}

QString PhraseExplorer::selectedPhrase() const {
    // Only the first selected row counts. Its phrase comes from the shown, filtered row at that
    // position.
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    if (rows.isEmpty()) return {};
    return QString::fromStdString(m_model->shownRow(rows.first().row()).phrase);
}

bool PhraseExplorer::selectPhrase(const QString& phrase) {
    const int row = m_model->shownRowOf(phrase);
    // A phrase that is not among the shown rows leaves the selection and the scroll position
    // unchanged.
    if (row < 0) return false;
    m_table->selectRow(row);
    m_table->scrollTo(m_model->index(row, 0), QAbstractItemView::PositionAtCenter);
    return true;
}

void PhraseExplorer::applyFilter() {
    PhraseExplorerModel::Filter filter;
    filter.text = m_text->text();
    filter.regex = m_regex->isChecked();
    filter.minFrequency = static_cast<uint64_t>(m_minFrequency->value());
    filter.minRows = static_cast<uint64_t>(m_minRows->value());
    filter.foldNested = m_fold->isChecked();
    filter.hideEdgeStopWords = m_stopWords->isChecked();
    // The table, the status line and the field's colour follow when the model has the rows.
    if (filter != m_model->filter()) m_model->setFilter(filter);
    // Until the window is shown there is nothing to keep responsive: it opens filtered.
    if (!isVisible() && m_model->filterPending()) m_model->waitForFilter();
}

void PhraseExplorer::restoreSettings() {
    // Geometry is stored as base64 text. A missing or undecodable value leaves the default size of
    // 720 by 520.
    const QByteArray geometry = QByteArray::fromBase64(m_settings.read(kGeometryKey).toLatin1());
    if (!geometry.isEmpty()) restoreGeometry(geometry);
    m_regex->setChecked(m_settings.read(kRegexKey) == "1");
    // toInt gives 0 for text that is not a number. The spin box clamps any value outside its
    // range.
    m_minFrequency->setValue(m_settings.read(kMinFrequencyKey, "0").toInt());
    m_minRows->setValue(m_settings.read(kMinRowsKey, "0").toInt());
    m_fold->setChecked(m_settings.read(kFoldKey) == "1");
    m_stopWords->setChecked(m_settings.read(kStopWordsKey) == "1");
}

void PhraseExplorer::saveSettings() {
    // Remembering the window is a convenience: a store that cannot be written loses it quietly
    // rather than interrupting the user as the window closes.
    try {
        m_settings.write(kGeometryKey, QString::fromLatin1(saveGeometry().toBase64()));
        m_settings.write(kRegexKey, m_regex->isChecked() ? "1" : "0");
        m_settings.write(kMinFrequencyKey, QString::number(m_minFrequency->value()));
        m_settings.write(kMinRowsKey, QString::number(m_minRows->value()));
        m_settings.write(kFoldKey, m_fold->isChecked() ? "1" : "0");
        m_settings.write(kStopWordsKey, m_stopWords->isChecked() ? "1" : "0");
    } catch (const std::runtime_error&) {
    }
}

void PhraseExplorer::hideEvent(QHideEvent* event) {
    // Settings are saved on every hide, closing included, before the base class handles the event.
    saveSettings();
    QDialog::hideEvent(event);
}

}  // namespace kestrium::app
