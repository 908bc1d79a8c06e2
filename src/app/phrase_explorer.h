// The Phrase Explorer: a window of its own over the last count's phrases, with a filter bar
// above the table and the number of phrases shown under it. Its size, place and options are
// kept in the settings store between runs.
#pragma once

#include <QDialog>
#include <memory>
#include <vector>

#include "counting/result_row.h"
#include "desktop.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTableView;

namespace kestrium::app {

class PhraseExplorerModel;

class PhraseExplorer : public QDialog {
    Q_OBJECT
public:
    // The rows are shared with the caller, not copied.
    PhraseExplorer(SettingsStore& settings, std::shared_ptr<const std::vector<ResultRow>> rows,
                   QWidget* parent = nullptr);

    // Selects the phrase's row and scrolls to it; false when the filter hides it or it is not
    // listed.
    bool selectPhrase(const QString& phrase);

    PhraseExplorerModel& model() { return *m_model; }
    QTableView* table() const { return m_table; }
    QLineEdit* filterText() const { return m_text; }
    QCheckBox* regexBox() const { return m_regex; }
    QSpinBox* minFrequencyBox() const { return m_minFrequency; }
    QSpinBox* minRowsBox() const { return m_minRows; }
    QCheckBox* foldBox() const { return m_fold; }
    QCheckBox* stopWordsBox() const { return m_stopWords; }
    QLabel* statusLine() const { return m_status; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void applyFilter();
    void restoreSettings();
    void saveSettings();

    SettingsStore& m_settings;
    PhraseExplorerModel* m_model = nullptr;
    QTableView* m_table = nullptr;
    QLineEdit* m_text = nullptr;
    QCheckBox* m_regex = nullptr;
    QSpinBox* m_minFrequency = nullptr;
    QSpinBox* m_minRows = nullptr;
    QCheckBox* m_fold = nullptr;
    QCheckBox* m_stopWords = nullptr;
    QLabel* m_status = nullptr;
};

}  // namespace kestrium::app
