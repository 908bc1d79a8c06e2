/*
 * A Qt dialog that shows one count's phrase rows in a filterable, sortable table beside a chart,
 * and lists the selected phrase's occurrences below. The filter controls feed applyFilter, which
 * hands a Filter to the model; the model's filterApplied signal then refreshes the field's colour,
 * the status line, the chart and the value columns' widths. Recount copies the current
 * ExplorerCount with the chosen punctuation, word rule and columns into m_recounting and runs a
 * CountingRun. On success it swaps the result in through setCount, which reloads the model and
 * lists the previously selected phrase again. Exports take a snapshot of the shown rows and write
 * it on background tasks; settings are restored in the constructor and saved each time the window
 * hides.
 */
#include "phrase_explorer.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

#include "app/desktop/background_tasks.h"
#include "app/desktop/save_names.h"
#include "app/explorer/columns_dialog.h"
#include "app/explorer/explorer_export.h"
#include "app/explorer/occurrences_pane.h"
#include "app/explorer/phrase_chart.h"
#include "app/explorer/phrase_explorer_model.h"
#include "app/shared/counting_run.h"
#include "counting/phrase_filters.h"
#include "app/explorer/keyness_chart.h"
#include "results/safe_file.h"

namespace kestrium::app {

namespace {

// Keys for the window's state, read in restoreSettings and written in saveSettings, except
// kColumnsKey, which setColumns writes, and kUnspacedKey, which createRecountBar reads.
const QString kGeometryKey = "Explorer/Geometry";
const QString kRegexKey = "Explorer/RegularExpression";
const QString kMinFrequencyKey = "Explorer/MinimumFrequency";
const QString kMinRowsKey = "Explorer/MinimumRows";
const QString kFoldKey = "Explorer/FoldNested";
const QString kStopWordsKey = "Explorer/HideStopWordEdges";
const QString kStopWordFileKey = "Explorer/StopWordFile";
const QString kSplittersKey = "Explorer/Splitters";
const QString kColumnsKey = "Explorer/Columns";
const QString kUnspacedKey = "Explorer/SplitUnspaced";
// Caption of every error message this window raises.
const QString kTitle = "Phrase Explorer";
// The chart follows the view's most frequent phrases.
constexpr size_t kChartedPhrases = 20;

// The field's look while its regular expression cannot be read.
const QString kInvalidStyle = "QLineEdit { background: #ffc8c8; color: #a00000; }";

}  // namespace

// Every widget exists before restoreSettings sets the boxes and spin values. The filter controls'
// change signals are connected only after the first applyFilter, so restoring several settings
// does not start a refilter for each one.
PhraseExplorer::PhraseExplorer(const Desktop& desktop, ExplorerCount count, QWidget* parent)
    : QDialog(parent), m_desktop(desktop), m_settings(desktop.settings), m_count(std::move(count)) {
    setObjectName("PhraseExplorer");
    setWindowTitle("Phrase Explorer");
    setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    resize(1120, 760);

    m_text = new QLineEdit(this);
    m_text->setObjectName("FilterText");
    m_text->setPlaceholderText("Filter phrases");
    m_text->setClearButtonEnabled(true);
    m_regex = new QCheckBox("Regular expression", this);
    m_regex->setObjectName("RegexToggle");
    m_minFrequency = new QSpinBox(this);
    m_minFrequency->setObjectName("MinimumFrequency");
    // Both minimums start at zero, which filters nothing; restoreSettings reads them with toInt,
    // which gives 0 for unreadable text, and the spin box clamps anything above this range.
    m_minFrequency->setRange(0, 1'000'000'000);
    m_minRows = new QSpinBox(this);
    m_minRows->setObjectName("MinimumRows");
    m_minRows->setRange(0, 1'000'000'000);
    m_fold = new QCheckBox("Fold nested phrases", this);
    m_fold->setObjectName("FoldNested");
    m_stopWords = new QCheckBox("Hide phrases starting or ending with a stop word", this);
    m_stopWords->setObjectName("HideStopWordEdges");

    // The model's rows are set at the end of the constructor, after the settings and value columns
    // are in place.
    m_model = new PhraseExplorerModel(this);
    m_table = new QTableView(this);
    m_table->setObjectName("PhraseTable");
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    // Rows are the font's height plus 6 pixels of padding, whatever the style's default height.
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    m_table->horizontalHeader()->setSectionResizeMode(PhraseExplorerModel::kPhrase,
                                                      QHeaderView::Stretch);
    // The counts' columns no wider than their captions need, leaving the room to the phrases and
    // the chart.
    const int countWidth = m_table->fontMetrics().horizontalAdvance("Frequency 00") + 12;
    // Only the fixed count columns, from kWords up to kColumnCount, are sized here; value columns,
    // which begin at kColumnCount, are sized in updateValueColumns.
    for (int column = PhraseExplorerModel::kWords; column < PhraseExplorerModel::kColumnCount;
         ++column) {
        m_table->horizontalHeader()->resizeSection(column, countWidth);
    }
    m_table->setSortingEnabled(true);
    // The table opens sorted by frequency, highest first, matching the chart's default of the most
    // frequent phrases.
    m_table->horizontalHeader()->setSortIndicator(PhraseExplorerModel::kFrequency,
                                                  Qt::DescendingOrder);
    m_status = new QLabel(this);
    m_status->setObjectName("StatusLine");

    m_chart = new PhraseChart(this);
    m_chart->setObjectName("PhraseChart");
    m_occurrences = new OccurrencesPane(m_desktop.messages, m_desktop.shell, this);
    m_occurrences->setObjectName("Occurrences");

    m_export = new QToolButton(this);
    m_export->setObjectName("Export");
    m_export->setText("Export");
    m_export->setPopupMode(QToolButton::InstantPopup);
    auto* exportMenu = new QMenu(m_export);
    // Both view exports go through exportView; the flag alone picks the workbook or the CSV
    // writer.
    exportMenu->addAction("Phrases Shown as CSV\u2026", this, [this] { exportView(false); });
    exportMenu->addAction("Phrases Shown as Workbook\u2026", this, [this] { exportView(true); });
    m_exportOccurrences =
        exportMenu->addAction("Occurrences as CSV\u2026", this, &PhraseExplorer::exportOccurrences);
    m_export->setMenu(exportMenu);
    // The occurrences entry is re-enabled each time the menu opens, so it follows the pane's
    // current count without a signal of its own.
    connect(exportMenu, &QMenu::aboutToShow, this,
            [this] { m_exportOccurrences->setEnabled(m_occurrences->occurrenceCount() > 0); });

    m_stopWordList = new QToolButton(this);
    m_stopWordList->setObjectName("StopWordList");
    m_stopWordList->setPopupMode(QToolButton::InstantPopup);
    auto* listMenu = new QMenu(m_stopWordList);
    // An empty name makes useStopWordFile load the built-in English list.
    listMenu->addAction("Built-in List", this, [this] { useStopWordFile({}); });
    listMenu->addAction("Choose a File\u2026", this, &PhraseExplorer::chooseStopWordFile);
    m_stopWordList->setMenu(listMenu);

    // Ctrl+C and the table's menu copy the selected rows.
    m_copy = new QAction("Copy", m_table);
    m_copy->setShortcut(QKeySequence::Copy);
    // As a widget shortcut, Ctrl+C copies rows only while the table has focus, so it does not fire
    // while the filter field has focus.
    m_copy->setShortcutContext(Qt::WidgetShortcut);
    connect(m_copy, &QAction::triggered, this, &PhraseExplorer::copySelectedRows);
    m_table->addAction(m_copy);
    // The table's added actions, here only Copy, become its right-click menu.
    m_table->setContextMenuPolicy(Qt::ActionsContextMenu);

    auto* firstLine = new QHBoxLayout;
    firstLine->addWidget(m_text, 1);
    firstLine->addWidget(m_regex);
    // A count by group chooses here which group the table, the chart and the occurrences show.
    m_groupLabel = new QLabel("Group:", this);
    m_group = new QComboBox(this);
    m_group->setObjectName("Group");
    m_group->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_compare = new QCheckBox("Compare with the rest", this);
    m_compare->setObjectName("CompareWithRest");
    // The status line may tell of a group being worked out: its text must not widen the window.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    firstLine->addWidget(m_groupLabel);
    firstLine->addWidget(m_group);
    firstLine->addWidget(m_compare);
    firstLine->addWidget(m_export);
    auto* secondLine = new QHBoxLayout;
    secondLine->addWidget(new QLabel("Minimum frequency:", this));
    secondLine->addWidget(m_minFrequency);
    secondLine->addWidget(new QLabel("Minimum rows:", this));
    secondLine->addWidget(m_minRows);
    secondLine->addWidget(m_fold);
    secondLine->addWidget(m_stopWords);
    secondLine->addWidget(m_stopWordList);
    secondLine->addStretch(1);
    // The table and the chart side by side, the occurrences of the selected phrase below; the
    // user moves the dividers and the window remembers them.
    m_phrasesSplitter = new QSplitter(Qt::Horizontal, this);
    m_phrasesSplitter->setObjectName("PhrasesSplitter");
    m_phrasesSplitter->addWidget(m_table);
    // A comparison's chart takes the frequency chart's place.
    m_keynessChart = new KeynessChart(this);
    m_keynessChart->setObjectName("KeynessChart");
    m_chartStack = new QStackedWidget(this);
    m_chartStack->addWidget(m_chart);
    m_chartStack->addWidget(m_keynessChart);
    m_phrasesSplitter->addWidget(m_chartStack);
    m_phrasesSplitter->setStretchFactor(0, 3);
    m_phrasesSplitter->setStretchFactor(1, 2);
    m_mainSplitter = new QSplitter(Qt::Vertical, this);
    m_mainSplitter->setObjectName("MainSplitter");
    m_mainSplitter->addWidget(m_phrasesSplitter);
    m_mainSplitter->addWidget(m_occurrences);
    m_mainSplitter->setStretchFactor(0, 3);
    m_mainSplitter->setStretchFactor(1, 2);
    // Default proportions; restoreSettings replaces them when saved splitter states exist.
    m_phrasesSplitter->setSizes({660, 440});
    m_mainSplitter->setSizes({420, 240});
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(firstLine);
    layout->addLayout(secondLine);
    layout->addWidget(m_mainSplitter, 1);
    auto* lastLine = new QHBoxLayout;
    lastLine->addWidget(m_status, 1);
    // createRecountBar makes m_columnsButton, m_recountLine and the CountingRun, which
    // noteColumnsToRecount and the recount slots use, so it must run before them.
    lastLine->addWidget(createRecountBar());
    layout->addLayout(lastLine);

    // Runs after every refilter: a red field and a tooltip while the regular expression cannot be
    // read, the model's status text, then the chart for the new view.
    connect(m_model, &PhraseExplorerModel::filterApplied, this, [this] {
        m_text->setStyleSheet(m_model->regexValid() ? QString() : kInvalidStyle);
        m_text->setToolTip(m_model->regexValid() ? QString() : "Not a valid regular expression");
        m_status->setText(m_model->statusText());
        updateChart();
    });
    m_model->keepSelection(m_table->selectionModel());
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &PhraseExplorer::selectionChanged);
    connect(m_chart, &PhraseChart::phraseClicked, this, &PhraseExplorer::selectPhrase);
    connect(m_keynessChart, &KeynessChart::phraseClicked, this, &PhraseExplorer::selectPhrase);
    // A second slot on the same signal; Qt calls it after the one above, as it was connected
    // later.
    connect(m_model, &PhraseExplorerModel::filterApplied, this, &PhraseExplorer::fitValueColumns);
    m_groupRows = new GroupRowsWorker(this);
    connect(m_groupRows, &GroupRowsWorker::ready, this, &PhraseExplorer::groupRowsReady);
    // Order matters: the settings give m_columns, which noteColumnsToRecount compares with the
    // count, and the model needs its rows before the first filter. The window is not visible yet,
    // so applyFilter waits for that filter to finish.
    restoreSettings();
    updateValueColumns();
    noteColumnsToRecount();
    m_model->setRows(m_count.rows);
    applyFilter();
    updateGroups();
    // Connected only after updateGroups has filled the combo, so filling it does not ask for a
    // group view.
    connect(m_group, &QComboBox::currentIndexChanged, this, &PhraseExplorer::askGroupView);
    connect(m_compare, &QCheckBox::toggled, this, &PhraseExplorer::askGroupView);

    connect(m_text, &QLineEdit::textChanged, this, &PhraseExplorer::applyFilter);
    connect(m_regex, &QCheckBox::toggled, this, &PhraseExplorer::applyFilter);
    connect(m_minFrequency, &QSpinBox::valueChanged, this, &PhraseExplorer::applyFilter);
    connect(m_minRows, &QSpinBox::valueChanged, this, &PhraseExplorer::applyFilter);
    connect(m_fold, &QCheckBox::toggled, this, &PhraseExplorer::applyFilter);
    connect(m_stopWords, &QCheckBox::toggled, this, &PhraseExplorer::applyFilter);

    // No button of this window is pressed by Enter: in the filter field it would start a recount
    // or a search.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

PhraseExplorer::~PhraseExplorer() {
    // The workers report to this window: they end before it does.
    if (m_recount) m_recount->cancel();
    // The export task is created only on the first export, hence the check.
    if (m_exportTasks) m_exportTasks->cancel();
}

QWidget* PhraseExplorer::createRecountBar() {
    auto* bar = new QWidget(this);
    m_splitPunctuation = new QCheckBox("Split punctuation at word edges", bar);
    m_splitPunctuation->setObjectName("SplitPunctuation");
    m_splitPunctuation->setToolTip(
        "Count \"money.\" as \"money\": punctuation at the start or end of a word is set "
        "apart, and no phrase runs across it. Takes effect when the files are counted again.");
    // Shows the rule the current count used; setCount resets it for each new count.
    m_splitPunctuation->setChecked(m_count.punctuation == Punctuation::Split);
    // What Recount does, remembered between windows (the main window counts words between
    // spaces, as it always has).
    m_splitUnspaced = new QCheckBox("Split Chinese, Japanese and Thai into words", bar);
    m_splitUnspaced->setObjectName("SplitUnspaced");
    m_splitUnspaced->setToolTip(
        "Cut text written without spaces (Chinese, Japanese, Thai, Lao, Khmer, Myanmar) into words "
        "by a dictionary, so that its phrases are counted. Takes effect when the files are counted "
        "again.");
    // Checked when the count was already split by a dictionary, or when the last window saved the
    // box checked; saveSettings writes kUnspacedKey so the choice carries to the next window.
    m_splitUnspaced->setChecked(m_count.words == WordRule::Dictionary ||
                                m_settings.read(kUnspacedKey) == "1");
    m_recountButton = new QPushButton("Recount", bar);
    m_recountButton->setObjectName("Recount");
    m_recountButton->setToolTip("Count the same files and phrase lengths again");
    m_recountLine = new QLabel(bar);
    m_recountLine->setObjectName("RecountLine");
    m_recountProgress = new QProgressBar(bar);
    m_recountProgress->setObjectName("RecountProgress");
    // Percent of files begun, filled in by the progress callback below.
    m_recountProgress->setRange(0, 100);
    m_recountProgress->setMaximumWidth(160);
    m_cancelRecount = new QPushButton("Cancel", bar);
    m_cancelRecount->setObjectName("CancelRecount");
    m_columnsButton = new QPushButton("Columns\u2026", bar);
    m_columnsButton->setObjectName("Columns");
    auto* line = new QHBoxLayout(bar);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(m_recountLine);
    line->addWidget(m_recountProgress);
    line->addWidget(m_cancelRecount);
    line->addWidget(m_splitPunctuation);
    line->addWidget(m_splitUnspaced);
    line->addWidget(m_columnsButton);
    line->addWidget(m_recountButton);
    // Hides the progress bar and Cancel at first. m_recount is still null here, which is why
    // recounting() checks it before asking whether a run is active.
    showRecounting(false);

    connect(m_recountButton, &QPushButton::clicked, this, &PhraseExplorer::recount);
    connect(m_columnsButton, &QPushButton::clicked, this, &PhraseExplorer::openColumnsDialog);
    connect(m_cancelRecount, &QPushButton::clicked, this, &PhraseExplorer::cancelRecount);

    // Four callbacks: progress per file begun, rows read within a file, errors, and the finished
    // rows, which recountFinished moves out of the vector it receives.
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

// Ignored while a run is active or recounting is not allowed. The copy keeps the count's files,
// lengths, engine and threads, and takes the punctuation, word rule and columns from the current
// controls.
void PhraseExplorer::recount() {
    if (recounting() || !m_recountAllowed) return;
    m_recounting = m_count;
    // The copy drops its share of the old rows; the new rows are filled in by recountFinished.
    m_recounting.rows.reset();
    m_recounting.punctuation =
        m_splitPunctuation->isChecked() ? Punctuation::Split : Punctuation::Keep;
    m_recounting.words = m_splitUnspaced->isChecked() ? WordRule::Dictionary : WordRule::Spaces;
    CountingRun::Input input;
    input.files = m_recounting.files;
    input.lengths = m_recounting.lengths;
    input.engine = m_recounting.engine;
    input.threads = m_recounting.threads;
    input.punctuation = m_recounting.punctuation;
    input.words = m_recounting.words;
    m_recounting.columns = m_columns.choice;
    input.columns = m_recounting.columns;
    // Left empty when grouping by file is off; noteColumnsToRecount reads an empty list as file
    // grouping off.
    m_recounting.fileGroups.clear();
    if (m_columns.fileGroups) {
        // Each file's group is its name, or its path where two files share a name.
        for (const std::filesystem::path& file : m_recounting.files) {
            // Counts how many files share this file's name. For a/x.txt, b/x.txt and c/y.txt the
            // groups are a/x.txt, b/x.txt and y.txt; each file is checked against every file.
            const auto sameName =
                std::count_if(m_recounting.files.begin(), m_recounting.files.end(),
                              [&](const std::filesystem::path& other) {
                                  return other.filename() == file.filename();
                              });
            m_recounting.fileGroups.push_back(sameName > 1 ? file.string()
                                                           : file.filename().string());
        }
    }
    input.fileGroups = m_recounting.fileGroups;
    // Reset before each run; only the error callback's whole-run step sets it again.
    m_recountFailed = false;
    m_recountProgress->setValue(0);
    m_recountLine->setText("Counting\u2026");
    m_recount->start(std::move(input));
    showRecounting(true);
}

// Does nothing when idle, so setCount can call it unconditionally. m_recounting is left as it is;
// the next recount overwrites it.
void PhraseExplorer::cancelRecount() {
    if (!recounting()) return;
    m_recount->cancel();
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

// On a whole-run failure the pending count is thrown away and the window keeps the last count's
// rows. Otherwise the rows, sums, groups and whole tally form the new count.
void PhraseExplorer::recountFinished(std::vector<ResultRow>& rows) {
    if (m_recountFailed) {
        m_recounting = {};
        showRecounting(false);
        m_recountLine->setText("Recount failed");
        return;
    }
    // The rows become shared and const, so the model and any export snapshot can hold them without
    // copying.
    m_recounting.rows = std::make_shared<const std::vector<ResultRow>>(std::move(rows));
    const run::CountSummary& summary = m_recount->summary();
    m_recounting.sumNames = summary.sumNames;
    m_recounting.groups = m_recount->groups();
    m_recounting.whole = m_recount->wholeTally();
    // m_recounting is reassigned after the move so it holds a known empty count rather than a
    // moved-from one.
    ExplorerCount count = std::move(m_recounting);
    m_recounting = {};
    showRecounting(false);
    m_recountLine->clear();
    // setCount clears the recount line and its tip, so the notes below are built and shown only
    // after it.
    setCount(count);
    // What the columns chosen left out, said once in the line rather than a box per sheet.
    QStringList notes;
    // The sheets in the files' order, each named short in the line and by its message in the tip.
    std::vector<sheets::ReadError> skipped = m_recount->skippedSheets();
    // Orders skipped sheets by their file's position in the new count's file list; a path not in
    // the list sorts last, and the stable sort keeps each file's sheets in the order reported.
    std::stable_sort(skipped.begin(), skipped.end(), [&](const auto& a, const auto& b) {
        const auto& files = m_count.files;
        return std::find(files.begin(), files.end(), a.path()) <
               std::find(files.begin(), files.end(), b.path());
    });
    if (!skipped.empty()) {
        QStringList sheets;
        for (const sheets::ReadError& error : skipped) {
            // A sheet the error does not name shows as '' before its file's name.
            sheets.append("'" + QString::fromStdString(error.sheet().value_or(std::string())) +
                          "' of " + QString::fromStdString(error.path().filename().string()));
        }
        // One skipped sheet reads "A sheet", any other number "Sheets"; this note is always
        // notes[0] when present.
        notes.append(QString(skipped.size() == 1 ? "A sheet" : "Sheets") +
                     " without the columns chosen left out: " + sheets.join(", "));
    }
    // Columns without a name are numbered from 1: index 2 with two names gives "3".
    const auto columnName = [&](size_t i) {
        return i < summary.sumNames.size() ? QString::fromStdString(summary.sumNames[i])
                                           : QString::number(i + 1);
    };
    const auto cellsText = [](const run::UnreadNumbers& cells) {
        // A count of 1 reads "1 cell", any other count the plural.
        return groupedNumber(cells.cells) + (cells.cells == 1 ? " cell" : " cells");
    };
    const auto firstText = [](const run::UnreadNumbers& cells) {
        return "the first is " + QString::fromStdString(cells.cell) + " of sheet '" +
               QString::fromStdString(cells.sheet) + "' of '" +
               QFileInfo(QString::fromStdString(cells.path)).fileName() + "': '" +
               QString::fromStdString(cells.text) + "'";
    };
    // Entries line up with the summed columns by index; columns where every cell held a number are
    // skipped.
    for (size_t i = 0; i < summary.unreadNumbers.size(); ++i) {
        const run::UnreadNumbers& unread = summary.unreadNumbers[i];
        if (unread.cells == 0) continue;
        notes.append(columnName(i) + ": " + cellsText(unread) + " held no number and added " +
                     "nothing; " + firstText(unread));
    }
    // A number too long to add up exactly leaves its sum short: that is an error to be read.
    for (size_t i = 0; i < summary.oversizedNumbers.size(); ++i) {
        const run::UnreadNumbers& oversized = summary.oversizedNumbers[i];
        if (oversized.cells == 0) continue;
        // Unlike unread cells, which go into the line, each column with oversized numbers raises
        // its own error message.
        m_desktop.messages.error(columnName(i) + ": " + cellsText(oversized) +
                                     " held a number with more digits than a sum holds exactly, "
                                     "and added nothing; " +
                                     firstText(oversized),
                                 kTitle);
    }
    QStringList tip;
    for (const sheets::ReadError& error : skipped) tip.append(QString::fromUtf8(error.what()));
    // The full message of each skipped sheet replaces the short sheet note at notes[0]; the
    // remaining notes follow, one per line.
    tip.append(notes.mid(skipped.empty() ? 0 : 1));
    // The line keeps to a share of the window; the tip tells all.
    m_recountLine->setText(
        m_recountLine->fontMetrics().elidedText(notes.join("; "), Qt::ElideRight, 560));
    m_recountLine->setToolTip(tip.join("\n"));
    // Sent only after a successful recount, with the count now shown.
    emit recounted(m_count);
}

// The selected phrase is read before the model gets the new rows, since the reload changes what
// the table shows.
void PhraseExplorer::setCount(ExplorerCount count) {
    cancelRecount();
    m_recountLine->clear();
    m_recountLine->setToolTip({});
    const QString selected = selectedPhrase();
    m_count = std::move(count);
    m_splitPunctuation->setChecked(m_count.punctuation == Punctuation::Split);
    // The count's merged rows first; a group chosen follows from the worker.
    m_groupRows->cancel();
    m_view = {};
    updateValueColumns();
    noteColumnsToRecount();
    m_model->setRows(m_count.rows);
    applyFilter();
    updateGroups();
    // The phrase's occurrences in the new count: other files, or punctuation set apart.
    m_listedPhrase.clear();
    m_occurrences->clear();
    if (!selected.isEmpty()) showWhere(selected);
    updateRecountButton();
}

// The word options are locked while a run is active and released when it ends, fails or is
// cancelled.
void PhraseExplorer::showRecounting(bool running) {
    m_recountProgress->setVisible(running);
    m_cancelRecount->setVisible(running);
    m_splitPunctuation->setEnabled(!running);
    m_splitUnspaced->setEnabled(!running);
    updateRecountButton();
}

void PhraseExplorer::updateRecountButton() {
    // Returns quietly if called before createRecountBar has made the button.
    if (!m_recountButton) return;
    m_recountButton->setEnabled(m_recountAllowed && !recounting());
}

bool PhraseExplorer::exporting() const {
    return m_exportTasks && m_exportTasks->running();
}

QString PhraseExplorer::selectedPhrase() const {
    // Of several selected rows, the one the user clicked last.
    const QItemSelectionModel* selection = m_table->selectionModel();
    const QModelIndex current = selection->currentIndex();
    int row = -1;
    if (current.isValid() && selection->isRowSelected(current.row())) {
        row = current.row();
    } else if (const QModelIndexList rows = selection->selectedRows(); !rows.isEmpty()) {
        row = rows.first().row();
    }
    // An empty string means no phrase: nothing selected, or a row outside the shown rows.
    if (row < 0 || row >= m_model->shownCount()) return {};
    return QString::fromStdString(m_model->shownRow(row).phrase);
}

// Selects the phrase when the filter shows it, and lists its occurrences either way.
void PhraseExplorer::showWhere(const QString& phrase) {
    selectPhrase(phrase);
    // The filter may hide the phrase: its occurrences are listed all the same.
    listOccurrences(phrase);
}

void PhraseExplorer::selectionChanged() {
    const QString phrase = selectedPhrase();
    m_chart->setSelectedPhrase(phrase);
    m_keynessChart->setSelectedPhrase(phrase);
    // An empty selection keeps the last list in the occurrences pane rather than clearing it.
    if (!phrase.isEmpty()) listOccurrences(phrase);
}

void PhraseExplorer::listOccurrences(const QString& phrase) {
    // A refilter that keeps the phrase selected does not search again.
    if (phrase == m_listedPhrase) return;
    m_listedPhrase = phrase;
    OccurrenceQuery query;
    query.files = m_count.files;
    query.phrase = phrase.toStdString();
    query.match.punctuation = m_count.punctuation;
    query.match.words = m_count.words;
    query.engine = m_count.engine;
    query.columns = m_count.columns;
    // With a group chosen, only that group's occurrences are searched. at() throws if m_view.group
    // is past the count's group names.
    if (m_count.groups && m_view.group >= 0) {
        query.group = m_count.groups->names.at(static_cast<size_t>(m_view.group));
        query.fileGroups = m_count.fileGroups;
    }
    m_occurrences->showOccurrences(std::move(query));
}

// The accessor reads the model at each call, so this view follows any refilter; it suits
// synchronous use such as copying, not the background exports.
RowsView PhraseExplorer::shownRows() const {
    const PhraseExplorerModel* model = m_model;
    return RowsView{
        static_cast<size_t>(model->shownCount()),
        [model](size_t row) -> const ResultRow& { return model->shownRow(static_cast<int>(row)); },
        model->sharedValueColumns()};
}

void PhraseExplorer::copySelectedRows() {
    std::vector<size_t> rows;
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows()) {
        rows.push_back(static_cast<size_t>(index.row()));
    }
    if (rows.empty()) return;
    // selectedRows comes in the order of selection; sorting puts the copied text in table order.
    std::sort(rows.begin(), rows.end());
    m_desktop.clipboard.setText(selectedRowsTsv(shownRows(), rows));
}

// Returns an empty name when the dialog is cancelled or the user declines to overwrite an existing
// file.
QString PhraseExplorer::askSaveName(const QString& caption, const QString& filter,
                                    const QString& extension) {
    QString name = m_desktop.files.saveFileName(caption, {}, filter);
    if (name.isEmpty()) return {};
    name = withExtension(name, extension);
    if (QFileInfo::exists(name) && !m_desktop.messages.question(overwriteQuestion(name))) {
        return {};
    }
    return name;
}

void PhraseExplorer::exportView(bool workbook) {
    // One export at a time; a request while one is running is ignored without a message.
    if (m_exportTasks && m_exportTasks->running()) return;
    const QString name =
        workbook ? askSaveName("Save the Phrases Shown", "Excel Workbook (*.xlsx)", ".xlsx")
                 : askSaveName("Save the Phrases Shown", "CSV Files (*.csv)", ".csv");
    if (name.isEmpty()) return;
    // The view as it stands now: a million rows take a while to write, and the filter may change
    // meanwhile. The rows themselves are shared and never change.
    auto rows = std::make_shared<std::vector<const ResultRow*>>();
    rows->reserve(static_cast<size_t>(m_model->shownCount()));
    for (int i = 0; i < m_model->shownCount(); ++i) rows->push_back(&m_model->shownRow(i));
    const RowsView view{
        rows->size(),
        [rows, keep = m_count.rows](size_t row) -> const ResultRow& { return *(*rows)[row]; },
        m_model->sharedValueColumns()};
    // Created on first use; the destructor cancels it if it exists.
    if (!m_exportTasks) m_exportTasks = new BackgroundTasks(this);
    // The busy cursor stays until the completion callback, which runs on success and on failure.
    setCursor(Qt::BusyCursor);
    m_exportTasks->start(
        [view, workbook, file = localPath(name)](TaskControl&) {
            if (workbook) {
                writeViewWorkbook(view, file);
            } else {
                writeViewCsv(view, file);
            }
        },
        [this](std::exception_ptr failure) {
            unsetCursor();
            if (failure) m_desktop.messages.error(failureText(failure), kTitle);
        });
}

// Written synchronously; only ExportError is turned into a message.
void PhraseExplorer::exportOccurrences() {
    if (m_occurrences->occurrenceCount() == 0) return;
    const QString name = askSaveName("Save the Occurrences", "CSV Files (*.csv)", ".csv");
    if (name.isEmpty()) return;
    try {
        m_occurrences->exportCsv(localPath(name));
    } catch (const results::ExportError& e) {
        m_desktop.messages.error(QString::fromUtf8(e.what()), kTitle);
    }
}

void PhraseExplorer::chooseStopWordFile() {
    const QStringList names = m_desktop.files.openFileNames("Choose a Stop-Word List", {},
                                                            "Text Files (*.txt);;All Files (*)");
    if (names.isEmpty()) return;
    // Only the first file chosen is used; a list that loads also turns the hiding on.
    if (useStopWordFile(names.first())) m_stopWords->setChecked(true);
}

// An empty name loads the built-in English list. A file that cannot be read leaves the model's
// current list, the remembered name and the button unchanged, and reports the error unless quiet.
bool PhraseExplorer::useStopWordFile(const QString& name, bool quiet) {
    if (name.isEmpty()) {
        m_model->setStopWords(EdgeStopWords::english());
    } else {
        try {
            m_model->setStopWords(EdgeStopWords::fromFile(localPath(name)));
        } catch (const StopWordsError& e) {
            if (!quiet) m_desktop.messages.error(QString::fromUtf8(e.what()), kTitle);
            return false;
        }
    }
    m_stopWordFile = name;
    m_stopWordList->setText(name.isEmpty() ? "Stop words: built-in"
                                           : "Stop words: " + QFileInfo(name).fileName());
    m_stopWordList->setToolTip(name.isEmpty() ? "The built-in English stop words"
                                              : "Stop words from " + name);
    return true;
}

// Returns false when the filter hides the phrase, leaving the selection as it is.
bool PhraseExplorer::selectPhrase(const QString& phrase) {
    const int row = m_model->shownRowOf(phrase);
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

// Returns the open dialog when one is visible; a new one deletes itself on close, and accepting it
// applies the columns chosen.
ColumnsDialog* PhraseExplorer::openColumnsDialog() {
    // One at a time; a closed one is on its way out.
    if (m_columnsDialog && m_columnsDialog->isVisible()) {
        m_columnsDialog->raise();
        m_columnsDialog->activateWindow();
        return m_columnsDialog;
    }
    m_columnsDialog = new ColumnsDialog(m_count.files, m_count.engine, m_columns, this);
    m_columnsDialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_columnsDialog, &QDialog::accepted, this,
            [this] { setColumns(m_columnsDialog->columns()); });
    m_columnsDialog->open();
    return m_columnsDialog;
}

ColumnsDialog* PhraseExplorer::columnsDialog() const {
    return m_columnsDialog;
}

// The choice takes effect even when the settings store cannot be written; the error is dropped.
void PhraseExplorer::setColumns(const ExplorerColumns& columns) {
    m_columns = columns;
    try {
        m_settings.write(kColumnsKey, columnsSettingText(m_columns));
    } catch (const std::runtime_error&) {
    }
    updateValueColumns();
    noteColumnsToRecount();
}

// The tooltip tells the choice the next recount uses; the line asks for a recount when any part of
// that choice differs from what the shown count used.
void PhraseExplorer::noteColumnsToRecount() {
    const run::ColumnChoice& counted = m_count.columns;
    const run::ColumnChoice& chosen = m_columns.choice;
    // The button tells the choice the next recount takes.
    const auto items = [](const std::vector<std::string>& list) {
        QStringList names;
        for (const std::string& item : list) names.append(QString::fromStdString(item));
        return names.join(", ");
    };
    QString tip = "Choose the columns counted and summed. ";
    if (!chosen.active()) {
        tip += "Now every column is counted.";
    } else {
        tip += chosen.count.empty() ? "Now every column but the summed ones is counted"
                                    : "Now counted: " + items(chosen.count);
        if (!chosen.sum.empty()) tip += "; summed: " + items(chosen.sum);
        tip += ".";
    }
    m_columnsButton->setToolTip(tip);
    if (!recounting() &&
        (counted.count != chosen.count || counted.sum != chosen.sum ||
         counted.noHeader != chosen.noHeader || counted.decimalComma != chosen.decimalComma ||
         counted.groupBy != chosen.groupBy || m_count.fileGroups.empty() == m_columns.fileGroups)) {
        // The line is not cleared here when the choices match again.
        m_recountLine->setText("Recount to count with the columns chosen");
    }
}

// Sizes the value columns for the current view and moves the splitter so the table gains room for
// them.
void PhraseExplorer::updateValueColumns() {
    auto values = valueColumnsFor(m_view);
    const int before = m_model->columnCount();
    m_model->setValueColumns(values);
    // Each value column as wide as its caption or a ratio's digits; the table takes the room
    // the new columns need from the chart, as long as the chart keeps a readable width.
    QHeaderView* header = m_table->horizontalHeader();
    const QFontMetrics metrics = m_table->fontMetrics();
    int added = 0;
    for (int column = PhraseExplorerModel::kColumnCount; column < m_model->columnCount();
         ++column) {
        const QString caption = m_model->headerData(column, Qt::Horizontal).toString();
        // Width is the larger of the caption plus 28 pixels and a sample ratio plus 12 pixels.
        const int width = std::max(metrics.horizontalAdvance(caption) + 28,
                                   metrics.horizontalAdvance("00,000.0000") + 12);
        header->resizeSection(column, width);
        if (column >= before) added += width;
    }
    if (added > 0) {
        QList<int> sizes = m_phrasesSplitter->sizes();
        // The chart keeps at least 320 pixels: with the chart at 440 and 200 pixels added, moved =
        // clamp(120, 0, 200) = 120, leaving the chart at 320.
        const int moved = std::clamp(sizes[1] - 320, 0, added);
        sizes[0] += moved;
        sizes[1] -= moved;
        m_phrasesSplitter->setSizes(sizes);
    }
    // With value columns the phrases keep a readable width and the table scrolls sideways to
    // the rest; without them the phrases take what the counts leave, as always.
    const bool withValues = m_model->columnCount() > PhraseExplorerModel::kColumnCount;
    // The phrase column's mode changes only when value columns appear or disappear, or new ones
    // are added, so a width set by the user otherwise stays.
    if (withValues != (before > PhraseExplorerModel::kColumnCount) || added > 0) {
        if (withValues) {
            header->setSectionResizeMode(PhraseExplorerModel::kPhrase, QHeaderView::Interactive);
            header->resizeSection(PhraseExplorerModel::kPhrase,
                                  metrics.horizontalAdvance("a phrase of some five words") + 12);
        } else {
            header->setSectionResizeMode(PhraseExplorerModel::kPhrase, QHeaderView::Stretch);
        }
    }
    // A sort by a column that has gone is back to frequency, and the header's arrow with it.
    if (before != m_model->columnCount() &&
        (header->sortIndicatorSection() != m_model->sortColumn() ||
         header->sortIndicatorOrder() != m_model->sortOrder())) {
        header->setSortIndicator(m_model->sortColumn(), m_model->sortOrder());
    }
}

// A comparison shows the keyness chart; otherwise the frequency chart shows the sorted value
// column or the most frequent phrases.
void PhraseExplorer::updateChart() {
    if (m_view.compare) {
        m_chartStack->setCurrentWidget(m_keynessChart);
        updateKeynessChart();
        return;
    }
    m_chartStack->setCurrentWidget(m_chart);
    // Sorted by a sum or a ratio, the chart shows its largest values; else the most frequent.
    const int sorted = m_model->shownSortColumn();
    if (sorted >= PhraseExplorerModel::kColumnCount) {
        // Value columns are numbered after the fixed ones: a sort column of kColumnCount + 1
        // charts value column 1.
        const auto column = static_cast<size_t>(sorted - PhraseExplorerModel::kColumnCount);
        m_chart->setMeasuredPhrases(QString::fromStdString(m_model->valueColumns().caption(column)),
                                    m_model->largestShown(column, kChartedPhrases));
    } else {
        m_chart->setPhrases(m_model->mostFrequentShown(kChartedPhrases));
    }
    m_chart->setSelectedPhrase(selectedPhrase());
}

// Runs once from the constructor before the change signals are connected, so setting the controls
// here does not refilter. An empty geometry keeps the default size.
void PhraseExplorer::restoreSettings() {
    const QByteArray geometry = QByteArray::fromBase64(m_settings.read(kGeometryKey).toLatin1());
    if (!geometry.isEmpty()) restoreGeometry(geometry);
    m_regex->setChecked(m_settings.read(kRegexKey) == "1");
    m_minFrequency->setValue(m_settings.read(kMinFrequencyKey, "0").toInt());
    m_minRows->setValue(m_settings.read(kMinRowsKey, "0").toInt());
    m_fold->setChecked(m_settings.read(kFoldKey) == "1");
    m_stopWords->setChecked(m_settings.read(kStopWordsKey) == "1");
    // A remembered list that can no longer be read gives way to the built-in one.
    if (!useStopWordFile(m_settings.read(kStopWordFileKey), true)) useStopWordFile({});
    m_columns = columnsFromSettingText(m_settings.read(kColumnsKey));
    const QStringList splitters = m_settings.read(kSplittersKey).split(',');
    // Both splitter states are restored only when the saved text has exactly two parts.
    if (splitters.size() == 2) {
        m_mainSplitter->restoreState(QByteArray::fromBase64(splitters[0].toLatin1()));
        m_phrasesSplitter->restoreState(QByteArray::fromBase64(splitters[1].toLatin1()));
    }
}

void PhraseExplorer::saveSettings() {
    // Remembering the window is a convenience: a store that cannot be written loses it quietly
    // rather than interrupting the user as the window closes.
    try {
        m_settings.write(kGeometryKey, QString::fromLatin1(saveGeometry().toBase64()));
        m_settings.write(kRegexKey, m_regex->isChecked() ? "1" : "0");
        m_settings.write(kUnspacedKey, m_splitUnspaced->isChecked() ? "1" : "0");
        m_settings.write(kMinFrequencyKey, QString::number(m_minFrequency->value()));
        m_settings.write(kMinRowsKey, QString::number(m_minRows->value()));
        m_settings.write(kFoldKey, m_fold->isChecked() ? "1" : "0");
        m_settings.write(kStopWordsKey, m_stopWords->isChecked() ? "1" : "0");
        // The built-in list is saved as an empty name, which restoreSettings turns back into the
        // built-in list.
        m_settings.write(kStopWordFileKey, m_stopWordFile);
        m_settings.write(kSplittersKey,
                         QString::fromLatin1(m_mainSplitter->saveState().toBase64()) + "," +
                             QString::fromLatin1(m_phrasesSplitter->saveState().toBase64()));
    } catch (const std::runtime_error&) {
    }
}

// Runs each time the window hides, not only on close: the state is saved and the occurrence search
// stopped.
void PhraseExplorer::hideEvent(QHideEvent* event) {
    saveSettings();
    m_occurrences->stop();
    QDialog::hideEvent(event);
}

}  // namespace kestrium::app
