// The explorer's Columns dialog: the columns found in the listed files (each sheet's header row,
// gathered over every file, with their letters and a few values from under the header), each
// marked Count (its words are counted), Sum (its numbers are added up per phrase) or Ignore; and
// the ratios of two totals shown beside the sums, offered ready-made for the columns of ad
// reports (CTR, CPC, CPA, conversion rate). The files are looked at off the window's thread;
// the dialog answers meanwhile.
#pragma once

#include <QDialog>
#include <filesystem>
#include <vector>

#include "app/explorer/explorer_columns.h"
#include "run/column_survey.h"
#include "sheets/open_workbook.h"

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QMenu;
class QPushButton;
class QTableWidget;
class QToolButton;

namespace kestrium::app {

class BackgroundTasks;

class ColumnsDialog : public QDialog {
    Q_OBJECT
public:
    // Group: each row's group is its cell in this column (one column at most).
    enum Use { Count, Sum, Ignore, Group };
    // The table's columns.
    enum { kLetters, kHeader, kExamples, kSheets, kUse };
    // The ratio table's columns.
    enum { kRatioName, kRatioA, kRatioB };

    ColumnsDialog(std::vector<std::filesystem::path> files, sheets::Engine engine,
                  ExplorerColumns current, QWidget* parent = nullptr);
    ~ColumnsDialog() override;

    // The choice as the dialog stands: every listed column counted and none summed is no
    // choice (the whole row, as always).
    ExplorerColumns columns() const;

    bool surveying() const;
    // The column listed under `name` (a header, or a letter for a column without one), or -1.
    int rowOf(const QString& name) const;
    Use use(int row) const;
    void setUse(int row, Use use);
    void setAllUses(Use use);
    // Adds a ratio row; its operands are offered among the summed columns and the counts.
    void addRatio(const RatioColumn& ratio);
    // The ready-made ratios the summed columns allow that are not listed yet.
    std::vector<RatioColumn> offeredRatios() const;

    QTableWidget* columnTable() const { return m_table; }
    QTableWidget* ratioTable() const { return m_ratios; }
    QToolButton* addRatioButton() const { return m_addRatio; }
    QPushButton* removeRatioButton() const { return m_removeRatio; }
    QCheckBox* noHeaderBox() const { return m_noHeader; }
    QCheckBox* decimalCommaBox() const { return m_decimalComma; }
    // Each file is a group: no column is then the Group.
    QCheckBox* fileGroupsBox() const { return m_fileGroups; }
    QLabel* statusLine() const { return m_status; }
    QLabel* ratiosLabel() const { return m_ratiosLabel; }
    QDialogButtonBox* buttons() const { return m_buttons; }

private:
    struct Listed {
        run::SurveyedColumn column;
        bool found = true;  // false: an item of the choice no listed file has
    };
    void showSurvey(run::ColumnSurvey survey);
    void addRow(const Listed& listed, Use use);
    // The item a listed column goes by in the choice: its header, or its letter.
    std::string itemOf(int row) const;
    Use chosenUse(const run::SurveyedColumn& column) const;
    std::vector<std::string> summedItems() const;
    void usesChanged();
    // Keeps one Group at most: the column just chosen, or none when each file is a group.
    void keepOneGroup(int chosen);
    void fillOperands(QComboBox* box, const RatioOperand& chosen) const;
    RatioOperand operandOf(const QComboBox* box) const;
    void fillAddMenu();

    ExplorerColumns m_current;
    std::vector<Listed> m_listed;
    size_t m_sheetCount = 0;  // the sheets surveyed with a header row
    BackgroundTasks* m_tasks = nullptr;
    QTableWidget* m_table = nullptr;
    QTableWidget* m_ratios = nullptr;
    QLabel* m_ratiosLabel = nullptr;
    QToolButton* m_addRatio = nullptr;
    QMenu* m_addMenu = nullptr;
    QPushButton* m_removeRatio = nullptr;
    QPushButton* m_allCount = nullptr;
    QPushButton* m_allIgnore = nullptr;
    QCheckBox* m_noHeader = nullptr;
    QCheckBox* m_decimalComma = nullptr;
    QCheckBox* m_fileGroups = nullptr;
    QLabel* m_status = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};

}  // namespace kestrium::app
