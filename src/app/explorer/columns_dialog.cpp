// The explorer's Columns dialog.
#include "columns_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "app/desktop/background_tasks.h"
#include "run/column_sink.h"

namespace kestrium::app {

namespace {

// The order must match the Use values, because use() and setUse() convert a combo box's index
// straight to Use and back.
const char* const kUseNames[] = {"Count", "Sum", "Ignore", "Group"};

// Whether an item given as a letter ("C") or a range of them ("C:E") takes in the column at
// `letters`.
bool letterItemTakes(const std::string& item, const std::string& letters) {
    // An item that is a header name rather than letters parses to nothing and matches no column;
    // otherwise the column's first position must lie within the item's ends, so item "C:E" takes
    // the column at "D".
    const auto column = run::columnLetters(letters);
    const auto range = run::columnLetters(item);
    return column && range && column->first >= range->first && column->first <= range->second;
}

// The operand's text and key in a ratio's box.
QString operandKey(const RatioOperand& operand) {
    // The Frequency, Rows and Files kinds have fixed keys, which operandOf reads back.
    switch (operand.kind) {
        case RatioOperand::Frequency:
            return "#frequency";
        case RatioOperand::Rows:
            return "#rows";
        case RatioOperand::Files:
            return "#files";
        case RatioOperand::Sum:
            break;
    }
    // Only a Sum reaches here; its column name follows "sum:", so the key alone tells which column
    // a box's entry stands for.
    return "sum:" + QString::fromStdString(operand.sum);
}

QString examplesText(const std::vector<std::string>& examples) {
    QStringList texts;
    for (const std::string& example : examples) {
        QString text = QString::fromStdString(example).simplified();
        // simplified() first folds line breaks and runs of spaces; a text still over 40 characters
        // is cut to 39 plus an ellipsis, so it stays on one line.
        if (text.size() > 40) text = text.left(39) + QChar(0x2026);
        texts.append(text);
    }
    return texts.join("  |  ");
}

}  // namespace

ColumnsDialog::ColumnsDialog(std::vector<std::filesystem::path> files, sheets::Engine engine,
                             ExplorerColumns current, QWidget* parent)
    : QDialog(parent), m_current(std::move(current)) {
    setObjectName("ColumnsDialog");
    setWindowTitle("Columns");
    resize(800, 620);

    auto* intro = new QLabel(
        "Each row of a sheet is a record. Choose the columns whose words are counted, and those "
        "whose numbers are added up for each phrase, and at most one Group column whose cell "
        "puts each row in a group, to compare the groups. A sheet's first row with text is its "
        "header; a sheet without a column marked Count or Sum is left out.",
        this);
    intro->setWordWrap(true);

    // The five columns are addressed by kLetters, kHeader, kExamples, kSheets and kUse; the Use
    // cell of each row holds a combo box rather than an item.
    m_table = new QTableWidget(0, 5, this);
    m_table->setObjectName("ColumnTable");
    m_table->setHorizontalHeaderLabels({"Column", "Header", "Examples", "Sheets", "Use"});
    m_table->verticalHeader()->hide();
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    // Cells cannot be edited; a row changes only through its Use combo box.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setFocusPolicy(Qt::NoFocus);
    // One line a column: the examples are a glance, in full in their tips.
    m_table->setWordWrap(false);
    // The row height follows the font, so every row is a single line tall.
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 12);
    m_table->horizontalHeader()->setSectionResizeMode(kLetters, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(kHeader, QHeaderView::Interactive);
    m_table->horizontalHeader()->resizeSection(kHeader, 170);
    m_table->horizontalHeader()->setSectionResizeMode(kExamples, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(kSheets, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(kUse, QHeaderView::ResizeToContents);

    m_noHeader = new QCheckBox("The sheets have no header row (columns go by letter)", this);
    m_noHeader->setObjectName("NoHeader");
    // All three boxes start from the choice the dialog was given, and columns() reads them back
    // when it builds the result.
    m_noHeader->setChecked(m_current.choice.noHeader);
    // Letters instead of headers: the ratios' columns are named anew.
    connect(m_noHeader, &QCheckBox::toggled, this, &ColumnsDialog::usesChanged);
    m_decimalComma = new QCheckBox("Numbers are written with a decimal comma (1.234,56)", this);
    m_decimalComma->setObjectName("DecimalComma");
    m_decimalComma->setChecked(m_current.choice.decimalComma);
    m_fileGroups = new QCheckBox("Each file is a group", this);
    m_fileGroups->setObjectName("FileGroups");
    m_fileGroups->setChecked(m_current.fileGroups);
    // Turning file groups on resets every Group row to Ignore, because keepOneGroup(-1) keeps no
    // row; turning it off changes nothing else.
    connect(m_fileGroups, &QCheckBox::toggled, this, [this](bool on) {
        if (on) keepOneGroup(-1);
    });

    // Many columns, few of them counted: one click sets them all, then the few are picked.
    m_allCount = new QPushButton("All Count", this);
    m_allCount->setObjectName("AllCount");
    m_allIgnore = new QPushButton("All Ignore", this);
    m_allIgnore->setObjectName("AllIgnore");
    connect(m_allCount, &QPushButton::clicked, this, [this] { setAllUses(Count); });
    connect(m_allIgnore, &QPushButton::clicked, this, [this] { setAllUses(Ignore); });

    m_ratiosLabel = new QLabel(this);
    m_ratiosLabel->setObjectName("RatiosLabel");
    m_ratios = new QTableWidget(0, 3, this);
    m_ratios->setObjectName("RatioTable");
    m_ratios->setHorizontalHeaderLabels({"Name", "Total", "Divided by"});
    m_ratios->verticalHeader()->hide();
    m_ratios->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_ratios->setSelectionMode(QAbstractItemView::SingleSelection);
    m_ratios->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_ratios->setMaximumHeight(120);
    m_addRatio = new QToolButton(this);
    m_addRatio->setObjectName("AddRatio");
    m_addRatio->setText("Add Ratio");
    m_addRatio->setPopupMode(QToolButton::InstantPopup);
    m_addMenu = new QMenu(m_addRatio);
    m_addRatio->setMenu(m_addMenu);
    // The menu is rebuilt each time it opens, so its ready-made entries follow the columns marked
    // Sum at that moment.
    connect(m_addMenu, &QMenu::aboutToShow, this, &ColumnsDialog::fillAddMenu);
    m_removeRatio = new QPushButton("Remove", this);
    m_removeRatio->setObjectName("RemoveRatio");
    // The menu's arrow sits over the text of a button only as wide as its text.
    const int ratioButtonWidth = fontMetrics().horizontalAdvance(m_addRatio->text()) + 36;
    m_addRatio->setMinimumWidth(ratioButtonWidth);
    m_removeRatio->setMinimumWidth(ratioButtonWidth);
    // With no current row, currentRow() is -1 and nothing is removed; usesChanged still runs so
    // the label can offer a removed ratio's name again.
    connect(m_removeRatio, &QPushButton::clicked, this, [this] {
        const int row = m_ratios->currentRow();
        if (row >= 0) m_ratios->removeRow(row);
        usesChanged();
    });

    // showSurvey replaces this text with the column count, or the failure handler replaces it with
    // the reason.
    m_status = new QLabel("Reading the files' header rows\u2026", this);
    m_status->setObjectName("ColumnsStatus");
    m_status->setWordWrap(true);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* ratioButtons = new QVBoxLayout;
    ratioButtons->addWidget(m_addRatio);
    ratioButtons->addWidget(m_removeRatio);
    ratioButtons->addStretch(1);
    auto* ratioLine = new QHBoxLayout;
    ratioLine->addWidget(m_ratios, 1);
    ratioLine->addLayout(ratioButtons);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(m_table, 1);
    auto* optionLine = new QHBoxLayout;
    auto* options = new QVBoxLayout;
    options->addWidget(m_noHeader);
    options->addWidget(m_decimalComma);
    options->addWidget(m_fileGroups);
    optionLine->addLayout(options, 1);
    optionLine->addWidget(m_allCount, 0, Qt::AlignTop);
    optionLine->addWidget(m_allIgnore, 0, Qt::AlignTop);
    layout->addLayout(optionLine);
    layout->addWidget(m_ratiosLabel);
    layout->addLayout(ratioLine);
    layout->addWidget(m_status);
    layout->addWidget(m_buttons);

    // Ratios are added before any column is listed, so their Sum operands show "(not summed)"
    // until showSurvey's call to usesChanged refills the boxes from their keys.
    for (const RatioColumn& ratio : m_current.ratios) addRatio(ratio);
    // With no rows yet, usesChanged leaves OK enabled; OK pressed before the survey ends returns
    // the previous choice unchanged, as columns() does for an empty table.
    usesChanged();

    // The result is shared between the task, which writes it, and the completion handler, which
    // moves it into the table afterwards.
    auto survey = std::make_shared<run::ColumnSurvey>();
    m_tasks = new BackgroundTasks(this);
    m_tasks->start(
        [files = std::move(files), engine, survey](TaskControl& control) {
            run::SurveyOptions options;
            options.engine = engine;
            // The task's cancel flag is what the destructor's cancel() sets, so the survey stops
            // at its next check.
            options.cancel = &control.cancelFlag();
            *survey = run::surveyColumns(files, options);
        },
        [this, survey](std::exception_ptr failure) {
            // On failure the table stays empty, so columns() keeps the given choice and OK stays
            // enabled.
            if (failure) {
                m_status->setText("The files could not be looked at: " + failureText(failure));
                return;
            }
            showSurvey(std::move(*survey));
        });
}

ColumnsDialog::~ColumnsDialog() {
    // The survey reports to this dialog: it stops at its next look, and is waited for.
    m_tasks->cancel();
    m_tasks->wait();
}

// True until the survey task has finished.
bool ColumnsDialog::surveying() const {
    return m_tasks->running();
}

ColumnsDialog::Use ColumnsDialog::chosenUse(const run::SurveyedColumn& column) const {
    const run::ColumnChoice& choice = m_current.choice;
    // With no choice the whole row is counted: every column is.
    if (!choice.active()) return Count;
    // An item takes the column by its header, when it has one, or by any of its letter positions;
    // for example, "B" or "A:C" takes a column found at B.
    const auto takes = [&](const std::vector<std::string>& items) {
        for (const std::string& item : items) {
            if (!column.header.empty() && sameItem(item, column.header)) return true;
            for (const std::string& letters : column.letters) {
                if (letterItemTakes(item, letters)) return true;
            }
        }
        return false;
    };
    // The checks run in this order, so a column named both for grouping and in sum shows as Group,
    // and one in both sum and count shows as Sum.
    if (!choice.groupBy.empty() && takes({choice.groupBy})) return Group;
    if (takes(choice.sum)) return Sum;
    if (takes(choice.count)) return Count;
    return Ignore;
}

void ColumnsDialog::showSurvey(run::ColumnSurvey survey) {
    // The table's rows and m_listed are kept aligned, row r being m_listed[r]; rowOf, itemOf and
    // the lambda below index one by the other.
    m_table->setRowCount(0);
    m_listed.clear();
    // Set before any row is added, because addRow writes each "N of M" from it.
    m_sheetCount = survey.sheets;
    for (run::SurveyedColumn& column : survey.columns) {
        const Use use = chosenUse(column);
        m_listed.push_back({std::move(column), true});
        addRow(m_listed.back(), use);
    }
    // The chosen columns no file listed has are kept, so that OK does not drop them unseen.
    const auto listed = [&](const std::string& item) {
        for (int row = 0; row < m_table->rowCount(); ++row) {
            if (sameItem(itemOf(row), item)) return true;
            for (const std::string& letters : m_listed[static_cast<size_t>(row)].column.letters) {
                if (letterItemTakes(item, letters)) return true;
            }
        }
        return false;
    };
    // Only the count and sum lists are checked; each of their items shown by no row becomes a row
    // headed by that item, marked not found, with the use of the list it came from.
    for (const auto& [items, use] :
         {std::pair{&m_current.choice.count, Count}, std::pair{&m_current.choice.sum, Sum}}) {
        for (const std::string& item : *items) {
            if (listed(item)) continue;
            run::SurveyedColumn missing;
            missing.header = item;
            m_listed.push_back({missing, false});
            addRow(m_listed.back(), use);
        }
    }
    // For example, three columns read from one sheet give "3 columns in 1 sheet."; with three
    // failures, the first one's text is followed by "(and 2 more)".
    QString status = survey.columns.empty()
                         ? "No header row was found in the files listed."
                         : QString::number(survey.columns.size()) +
                               (survey.columns.size() == 1 ? " column in " : " columns in ") +
                               QString::number(survey.sheets) +
                               (survey.sheets == 1 ? " sheet." : " sheets.");
    if (!survey.failures.empty()) {
        status += " Not looked at: " + QString::fromUtf8(survey.failures.front().what());
        if (survey.failures.size() > 1) {
            status += " (and " + QString::number(survey.failures.size() - 1) + " more)";
        }
    }
    m_status->setText(status);
    // The Count and Sum rows now exist, so the ratio boxes, the label and OK are brought up to
    // date.
    usesChanged();
}

void ColumnsDialog::addRow(const Listed& listed, Use use) {
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    QStringList letters;
    for (const std::string& text : listed.column.letters)
        letters.append(QString::fromStdString(text));
    // A column may have several letter positions; they are shown joined, for example "C, F".
    m_table->setItem(row, kLetters, new QTableWidgetItem(letters.join(", ")));
    auto* header = new QTableWidgetItem(QString::fromStdString(listed.column.header));
    // A blank header is shown as a greyed placeholder, while the tip keeps the real, empty, text.
    if (listed.column.header.empty()) {
        header->setText("(no header)");
        header->setForeground(palette().brush(QPalette::Disabled, QPalette::Text));
    }
    header->setToolTip(QString::fromStdString(listed.column.header));
    m_table->setItem(row, kHeader, header);
    // A kept row that no file has shows a greyed notice in place of examples.
    auto* examples = new QTableWidgetItem(listed.found ? examplesText(listed.column.examples)
                                                       : QString("not in the files listed"));
    if (!listed.found) examples->setForeground(palette().brush(QPalette::Disabled, QPalette::Text));
    QStringList full;
    for (const std::string& example : listed.column.examples)
        full.append(QString::fromStdString(example));
    examples->setToolTip(full.join('\n'));
    m_table->setItem(row, kExamples, examples);
    // A sheet without a column marked Count or Sum is left out of the count: the user sees here
    // which columns not every sheet has.
    auto* sheets = new QTableWidgetItem(listed.found ? QString::number(listed.column.sheets) +
                                                           " of " + QString::number(m_sheetCount)
                                                     : QString("none"));
    sheets->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The tip appears only when some sheets lack the column, for example "2 of 3".
    if (listed.found && listed.column.sheets < m_sheetCount) {
        sheets->setToolTip("A sheet without a column marked Count or Sum is left out of the count");
    }
    m_table->setItem(row, kSheets, sheets);
    auto* box = new QComboBox(m_table);
    for (const char* name : kUseNames) box->addItem(name);
    box->setCurrentIndex(use);
    // The lambda holds only the box, so its row is searched for at each change; choosing Group
    // leaves this row as the only Group and turns file groups off.
    connect(box, &QComboBox::currentIndexChanged, this, [this, box](int index) {
        if (index == Group) {
            for (int r = 0; r < m_table->rowCount(); ++r) {
                if (m_table->cellWidget(r, kUse) == box) keepOneGroup(r);
            }
        }
        usesChanged();
    });
    m_table->setCellWidget(row, kUse, box);
}

int ColumnsDialog::rowOf(const QString& name) const {
    // Headers are tried across all rows before any letters, so a header that reads like letters,
    // such as a column headed "B", wins over the column found at B.
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const run::SurveyedColumn& column = m_listed[static_cast<size_t>(row)].column;
        if (!column.header.empty() && sameItem(column.header, name.toStdString())) return row;
    }
    for (int row = 0; row < m_table->rowCount(); ++row) {
        for (const std::string& letters : m_listed[static_cast<size_t>(row)].column.letters) {
            if (sameItem(letters, name.toStdString())) return row;
        }
    }
    // -1 when neither a header nor a letter position matches.
    return -1;
}

ColumnsDialog::Use ColumnsDialog::use(int row) const {
    // Every row has a combo box in kUse, since addRow always sets one.
    return static_cast<Use>(
        static_cast<QComboBox*>(m_table->cellWidget(row, kUse))->currentIndex());
}

void ColumnsDialog::setUse(int row, Use use) {
    static_cast<QComboBox*>(m_table->cellWidget(row, kUse))->setCurrentIndex(use);
}

void ColumnsDialog::keepOneGroup(int chosen) {
    for (int row = 0; row < m_table->rowCount(); ++row) {
        // With chosen at -1 no row is skipped, so every Group row becomes Ignore.
        if (row == chosen || use(row) != Group) continue;
        auto* box = static_cast<QComboBox*>(m_table->cellWidget(row, kUse));
        // Blocked so this box's handler does not run again; usesChanged runs once, at the end.
        const QSignalBlocker quiet(box);
        box->setCurrentIndex(Ignore);
    }
    // Only a row choosing Group turns file groups off; the box is blocked so its toggled handler
    // does not run.
    if (chosen >= 0 && m_fileGroups->isChecked()) {
        const QSignalBlocker quiet(m_fileGroups);
        m_fileGroups->setChecked(false);
    }
    usesChanged();
}

// Every row takes the use, a Group row included, so All Count leaves no Group column.
void ColumnsDialog::setAllUses(Use use) {
    for (int row = 0; row < m_table->rowCount(); ++row) {
        auto* box = static_cast<QComboBox*>(m_table->cellWidget(row, kUse));
        const QSignalBlocker quiet(box);
        box->setCurrentIndex(use);
    }
    usesChanged();
}

std::string ColumnsDialog::itemOf(int row) const {
    const run::SurveyedColumn& column = m_listed[static_cast<size_t>(row)].column;
    // The letters stand for the column when headers are turned off or it has none; "Price" at D
    // gives "Price", or "D" with no-header ticked, while a kept missing row, having no letters,
    // always gives its header.
    if ((m_noHeader->isChecked() || column.header.empty()) && !column.letters.empty()) {
        return column.letters.front();
    }
    return column.header;
}

// Items are listed in table order, which is the order the operand boxes list them.
std::vector<std::string> ColumnsDialog::summedItems() const {
    std::vector<std::string> items;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        if (use(row) == Sum) items.push_back(itemOf(row));
    }
    return items;
}

ExplorerColumns ColumnsDialog::columns() const {
    ExplorerColumns columns;
    columns.choice.noHeader = m_noHeader->isChecked();
    columns.choice.decimalComma = m_decimalComma->isChecked();
    // This stays true only if every row is Count; the count list is then cleared, since a choice
    // naming no columns is the one chosenUse treats as counting every column.
    bool everyColumnCounted = true;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        switch (use(row)) {
            case Count:
                columns.choice.count.push_back(itemOf(row));
                break;
            case Sum:
                columns.choice.sum.push_back(itemOf(row));
                everyColumnCounted = false;
                break;
            case Ignore:
                everyColumnCounted = false;
                break;
            case Group:
                columns.choice.groupBy = itemOf(row);
                everyColumnCounted = false;
                break;
        }
    }
    // Before the survey has listed the columns, the choice is as it was.
    if (m_table->rowCount() == 0)
        columns.choice = m_current.choice;
    else if (everyColumnCounted)
        columns.choice.count.clear();
    columns.fileGroups = m_fileGroups->isChecked();
    // File groups replace any Group column, including a groupBy copied from the given choice while
    // the table was empty.
    if (columns.fileGroups) columns.choice.groupBy.clear();
    for (int row = 0; row < m_ratios->rowCount(); ++row) {
        RatioColumn ratio;
        // Operands are read back from the boxes' keys, so a "(not summed)" operand keeps its
        // column name.
        ratio.a = operandOf(static_cast<QComboBox*>(m_ratios->cellWidget(row, kRatioA)));
        ratio.b = operandOf(static_cast<QComboBox*>(m_ratios->cellWidget(row, kRatioB)));
        const QTableWidgetItem* name = m_ratios->item(row, kRatioName);
        ratio.name = name ? name->text().trimmed().toStdString() : std::string();
        // A blank name is built from the boxes' shown texts, for example "Price / Rows".
        if (ratio.name.empty()) {
            const auto* a = static_cast<QComboBox*>(m_ratios->cellWidget(row, kRatioA));
            const auto* b = static_cast<QComboBox*>(m_ratios->cellWidget(row, kRatioB));
            ratio.name = (a->currentText() + " / " + b->currentText()).toStdString();
        }
        columns.ratios.push_back(ratio);
    }
    return columns;
}

void ColumnsDialog::usesChanged() {
    // Each box is refilled from its own current key, so a Sum operand whose column is no longer
    // summed stays selected and is marked "(not summed)".
    for (int row = 0; row < m_ratios->rowCount(); ++row) {
        for (const int column : {kRatioA, kRatioB}) {
            auto* box = static_cast<QComboBox*>(m_ratios->cellWidget(row, column));
            fillOperands(box, operandOf(box));
        }
    }
    // The ready-made ratios the columns summed allow are named where the user looks for ratios.
    QStringList offered;
    for (const RatioColumn& ratio : offeredRatios())
        offered.append(QString::fromStdString(ratio.name));
    m_ratiosLabel->setText(offered.isEmpty()
                               ? QString("Ratios of the totals, shown beside the sums:")
                               : "Ratios of the totals, shown beside the sums (ready-made under "
                                 "Add Ratio: " +
                                     offered.join(", ") + "):");
    // The text must come from somewhere: a choice that counts no column counts nothing.
    bool counts = m_table->rowCount() == 0;
    // Stops at the first Count row; with no rows, counts starts true, so OK stays enabled.
    for (int row = 0; row < m_table->rowCount() && !counts; ++row) counts = use(row) == Count;
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(counts);
    m_buttons->button(QDialogButtonBox::Ok)
        ->setToolTip(counts ? QString() : "Mark at least one column Count");
}

void ColumnsDialog::fillOperands(QComboBox* box, const RatioOperand& chosen) const {
    // Blocked while the list is rebuilt, so the box reports none of the selections made in
    // between.
    const QSignalBlocker quiet(box);
    box->clear();
    for (const std::string& item : summedItems()) {
        box->addItem(QString::fromStdString(item), operandKey({RatioOperand::Sum, item}));
    }
    box->addItem("Frequency", operandKey({RatioOperand::Frequency, {}}));
    box->addItem("Rows", operandKey({RatioOperand::Rows, {}}));
    box->addItem("Files", operandKey({RatioOperand::Files, {}}));
    int at = -1;
    for (int i = 0; i < box->count(); ++i) {
        const QString key = box->itemData(i).toString();
        // An exact key match is enough; a Sum also matches an entry whose column name sameItem
        // finds equal to the chosen one.
        if (key == operandKey(chosen) ||
            (chosen.kind == RatioOperand::Sum && key.startsWith("sum:") &&
             sameItem(key.mid(4).toStdString(), chosen.sum))) {
            at = i;
            break;
        }
    }
    if (at < 0) {
        // A column no longer summed stays named, so that summing it again restores the ratio.
        box->addItem(QString::fromStdString(chosen.sum) + " (not summed)", operandKey(chosen));
        at = box->count() - 1;
    }
    box->setCurrentIndex(at);
}

RatioOperand ColumnsDialog::operandOf(const QComboBox* box) const {
    const QString key = box->currentData().toString();
    if (key == "#rows") return {RatioOperand::Rows, {}};
    if (key == "#files") return {RatioOperand::Files, {}};
    if (key.startsWith("sum:")) return {RatioOperand::Sum, key.mid(4).toStdString()};
    // Any other key reads as Frequency, "#frequency" and an empty key included.
    return {RatioOperand::Frequency, {}};
}

void ColumnsDialog::addRatio(const RatioColumn& ratio) {
    // The name is an editable item; both operands are combo boxes filled from the columns summed
    // right now.
    const int row = m_ratios->rowCount();
    m_ratios->insertRow(row);
    m_ratios->setItem(row, kRatioName, new QTableWidgetItem(QString::fromStdString(ratio.name)));
    for (const auto& [column, operand] :
         {std::pair{kRatioA, &ratio.a}, std::pair{kRatioB, &ratio.b}}) {
        auto* box = new QComboBox(m_ratios);
        fillOperands(box, *operand);
        m_ratios->setCellWidget(row, column, box);
    }
}

std::vector<RatioColumn> ColumnsDialog::offeredRatios() const {
    std::vector<RatioColumn> offered;
    for (const RatioColumn& ratio : suggestedRatios(summedItems())) {
        bool listed = false;
        for (int row = 0; row < m_ratios->rowCount(); ++row) {
            const QTableWidgetItem* name = m_ratios->item(row, kRatioName);
            // A suggestion whose name sameItem finds equal to a name already in the ratio table is
            // not offered, so a ready-made ratio is offered only until it has been added.
            listed = listed || (name && sameItem(name->text().toStdString(), ratio.name));
        }
        if (!listed) offered.push_back(ratio);
    }
    return offered;
}

void ColumnsDialog::fillAddMenu() {
    m_addMenu->clear();
    // A new ratio starts as the first summed column over Frequency, or Frequency over Frequency
    // when nothing is summed, and its name cell opens for typing.
    m_addMenu->addAction("New Ratio", this, [this] {
        const std::vector<std::string> sums = summedItems();
        RatioOperand a{RatioOperand::Frequency, {}};
        if (!sums.empty()) a = {RatioOperand::Sum, sums.front()};
        addRatio({{}, a, {RatioOperand::Frequency, {}}});
        usesChanged();
        m_ratios->setCurrentCell(m_ratios->rowCount() - 1, kRatioName);
        m_ratios->editItem(m_ratios->item(m_ratios->rowCount() - 1, kRatioName));
    });
    const std::vector<RatioColumn> offered = offeredRatios();
    if (!offered.empty()) m_addMenu->addSection("Ready-made");
    for (const RatioColumn& ratio : offered) {
        const QString text = QString::fromStdString(ratio.name) + " = " +
                             QString::fromStdString(ratio.a.sum) + " / " +
                             QString::fromStdString(ratio.b.sum);
        // The ratio is copied into the action, so choosing the entry adds the ratio as it was when
        // the menu was filled.
        m_addMenu->addAction(text, this, [this, ratio] {
            addRatio(ratio);
            usesChanged();
        });
    }
}

}  // namespace kestrium::app
