#include "phrase_explorer.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>
#include <stdexcept>

#include "phrase_explorer_model.h"

namespace kestrium::app {

namespace {

const QString kGeometryKey = "Explorer/Geometry";
const QString kRegexKey = "Explorer/RegularExpression";
const QString kMinFrequencyKey = "Explorer/MinimumFrequency";
const QString kMinRowsKey = "Explorer/MinimumRows";
const QString kFoldKey = "Explorer/FoldNested";
const QString kStopWordsKey = "Explorer/HideStopWordEdges";

// The field's look while its regular expression cannot be read.
const QString kInvalidStyle = "QLineEdit { background: #ffc8c8; color: #a00000; }";

}  // namespace

PhraseExplorer::PhraseExplorer(SettingsStore& settings,
                               std::shared_ptr<const std::vector<ResultRow>> rows, QWidget* parent)
    : QDialog(parent), m_settings(settings) {
    setObjectName("PhraseExplorer");
    setWindowTitle("Phrase Explorer");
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
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    m_table->horizontalHeader()->setSectionResizeMode(PhraseExplorerModel::kPhrase,
                                                      QHeaderView::Stretch);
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
    layout->addWidget(m_status);

    connect(m_model, &PhraseExplorerModel::filterApplied, this, [this] {
        m_text->setStyleSheet(m_model->regexValid() ? QString() : kInvalidStyle);
        m_text->setToolTip(m_model->regexValid() ? QString() : "Not a valid regular expression");
        m_status->setText(m_model->statusText());
    });
    m_model->keepSelection(m_table->selectionModel());
    restoreSettings();
    m_model->setRows(std::move(rows));
    applyFilter();

    connect(m_text, &QLineEdit::textChanged, this, &PhraseExplorer::applyFilter);
    connect(m_regex, &QCheckBox::toggled, this, &PhraseExplorer::applyFilter);
    connect(m_minFrequency, &QSpinBox::valueChanged, this, &PhraseExplorer::applyFilter);
    connect(m_minRows, &QSpinBox::valueChanged, this, &PhraseExplorer::applyFilter);
    connect(m_fold, &QCheckBox::toggled, this, &PhraseExplorer::applyFilter);
    connect(m_stopWords, &QCheckBox::toggled, this, &PhraseExplorer::applyFilter);
}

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

void PhraseExplorer::restoreSettings() {
    const QByteArray geometry = QByteArray::fromBase64(m_settings.read(kGeometryKey).toLatin1());
    if (!geometry.isEmpty()) restoreGeometry(geometry);
    m_regex->setChecked(m_settings.read(kRegexKey) == "1");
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
    saveSettings();
    QDialog::hideEvent(event);
}

}  // namespace kestrium::app
