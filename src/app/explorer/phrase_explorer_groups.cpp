// The Phrase Explorer's groups: the group box, the comparison with the rest, and the diverging
// chart. A group's rows are worked out on GroupRowsWorker's thread and sorted and filtered on the
// model's, so that switching group or comparison on a million phrases keeps the window answering.
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "app/explorer/keyness_chart.h"
#include "app/explorer/phrase_explorer.h"
#include "app/explorer/phrase_explorer_model.h"

namespace kestrium::app {

namespace {
// Each side of the diverging chart.
constexpr size_t kKeyedPhrases = 10;
}  // namespace

void PhraseExplorer::updateGroups() {
    const run::GroupedTally* groups = m_count.groups.get();
    const bool grouped = groups && !groups->names.empty();
    // The group chosen stays chosen when the new count has it.
    std::optional<QString> chosen;
    if (m_group->currentIndex() > 0) chosen = m_group->currentData().toString();
    {
        const QSignalBlocker quiet(m_group);
        m_group->clear();
        m_group->addItem("All");
        int keep = 0;
        for (size_t g = 0; grouped && g < groups->names.size(); ++g) {
            const QString name = QString::fromStdString(groups->names[g]);
            m_group->addItem(groupLabel(*groups, g), name);
            if (chosen && *chosen == name) keep = m_group->count() - 1;
        }
        m_group->setCurrentIndex(keep);
    }
    m_groupLabel->setVisible(grouped);
    m_group->setVisible(grouped);
    m_compare->setVisible(grouped);
    askGroupView();
}

void PhraseExplorer::askGroupView() {
    GroupView view;
    const run::GroupedTally* groups = m_count.groups.get();
    if (groups && m_group->currentIndex() > 0) view.group = m_group->currentIndex() - 1;
    // A comparison needs a group, and another group to compare it with.
    const bool comparable = view.group >= 0 && groups->names.size() > 1;
    m_compare->setEnabled(comparable);
    view.compare = comparable && m_compare->isChecked();
    if (view == m_view && !m_groupRows->running()) return;
    m_groupRows->request(m_count.groups, m_count.rows, view, m_count.whole);
    // A comparison over millions of phrases takes seconds: the line says what is under way
    // until the rows are shown.
    if (view.group >= 0) {
        const QString name =
            QString::fromStdString(groups->names.at(static_cast<size_t>(view.group)));
        m_status->setText(view.compare ? "Comparing group " + name + " with the rest\u2026"
                                       : "Listing group " + name + "\u2026");
    }
}

void PhraseExplorer::groupRowsReady(GroupView view,
                                    std::shared_ptr<const std::vector<ResultRow>> rows) {
    m_viewChanged = m_viewChanged || !(view == m_view);
    m_view = view;
    const std::shared_ptr<const ValueColumns> values = valueColumnsFor(view);
    // A comparison opens on its strongest phrases: by G2, highest first.
    const int sortColumn = view.compare ? PhraseExplorerModel::kColumnCount +
                                              static_cast<int>(values->keynessColumn()) + 1
                                        : -1;
    if (m_releasedRows) m_groupRows->release(std::move(m_releasedRows));
    m_releasedRows = std::exchange(m_viewRows, rows);
    m_model->replaceRows(std::move(rows), values, sortColumn, Qt::DescendingOrder);
    // Until the window is shown there is nothing to keep responsive.
    if (!isVisible()) m_model->waitForFilter();
    // The occurrences of the phrase listed, now only of the group's rows.
    const QString listed = m_listedPhrase;
    m_listedPhrase.clear();
    if (!listed.isEmpty()) listOccurrences(listed);
}

void PhraseExplorer::waitForGroup() {
    m_groupRows->wait();
    m_model->waitForFilter();
}

std::shared_ptr<const ValueColumns> PhraseExplorer::valueColumnsFor(const GroupView& view) const {
    auto values =
        std::make_shared<ValueColumns>(m_count.columns.sum, m_count.sumNames, m_columns.ratios);
    if (view.compare) values->addKeynessColumns(m_count.columns.sum.size());
    return values;
}

void PhraseExplorer::fitValueColumns() {
    const int columns = m_model->columnCount();
    QHeaderView* header = m_table->horizontalHeader();
    if (header->sortIndicatorSection() != m_model->shownSortColumn() ||
        header->sortIndicatorOrder() != m_model->sortOrder()) {
        const QSignalBlocker quiet(header);
        header->setSortIndicator(m_model->shownSortColumn(), m_model->sortOrder());
    }
    if (m_viewChanged && !m_model->filterPending()) {
        m_viewChanged = false;
        m_table->scrollToTop();
    }
    if (m_releasedRows && !m_model->filterPending()) {
        m_groupRows->release(std::move(m_releasedRows));
        m_releasedRows.reset();
    }
    if (columns == m_fittedColumns) return;
    const int before =
        std::max(m_fittedColumns, static_cast<int>(PhraseExplorerModel::kColumnCount));
    m_fittedColumns = columns;
    const QFontMetrics metrics = m_table->fontMetrics();
    const size_t keyness = m_model->valueColumns().keynessColumn();
    int added = 0;
    for (int column = PhraseExplorerModel::kColumnCount; column < columns; ++column) {
        const QString caption = m_model->headerData(column, Qt::Horizontal).toString();
        // The keyness' measures have four places and a few digits.
        const bool measure =
            static_cast<size_t>(column - PhraseExplorerModel::kColumnCount) >= keyness;
        const int width =
            std::max(metrics.horizontalAdvance(caption) + 28,
                     metrics.horizontalAdvance(measure ? "-000.0000" : "00,000.0000") + 12);
        header->resizeSection(column, width);
        if (column >= before) added += width;
    }
    // The table takes the room new columns need from the chart, as long as the chart keeps a
    // readable width.
    if (added > 0) {
        QList<int> sizes = m_phrasesSplitter->sizes();
        const int moved = std::clamp(sizes[1] - 300, 0, added);
        sizes[0] += moved;
        sizes[1] -= moved;
        m_phrasesSplitter->setSizes(sizes);
    }
    if (columns > PhraseExplorerModel::kColumnCount) {
        header->setSectionResizeMode(PhraseExplorerModel::kPhrase, QHeaderView::Interactive);
        header->resizeSection(PhraseExplorerModel::kPhrase,
                              metrics.horizontalAdvance("a phrase of five words") + 12);
    } else {
        header->setSectionResizeMode(PhraseExplorerModel::kPhrase, QHeaderView::Stretch);
    }
}

void PhraseExplorer::updateKeynessChart() {
    const ValueColumns& values = m_model->valueColumns();
    const size_t g2Column = values.keynessColumn() + 1;
    if (g2Column >= values.size()) {
        m_keynessChart->setKeyedPhrases({}, {}, {});
        return;
    }
    const auto g2Of = [&](int row) -> std::optional<double> {
        const std::optional<Decimal> value = values.value(m_model->shownRow(row), g2Column);
        if (!value) return std::nullopt;
        return QString::fromStdString(value->toString()).toDouble();
    };
    std::vector<KeyedPhrase> over;
    std::vector<KeyedPhrase> under;
    const int shown = m_model->shownCount();
    const int sortColumn = PhraseExplorerModel::kColumnCount + static_cast<int>(g2Column);
    const auto take = [&](int row, std::vector<KeyedPhrase>& side, bool positive) {
        const std::optional<double> g2 = g2Of(row);
        if (!g2 || (positive ? !(*g2 > 0) : !(*g2 < 0))) return;
        side.push_back({QString::fromStdString(m_model->shownRow(row).phrase), *g2});
    };
    if (m_model->shownSortColumn() == sortColumn) {
        // Sorted by G2 (the rows without one last either way): each side is read from its end
        // of the list, a few rows in place of a million.
        const bool descending = m_model->sortOrder() == Qt::DescendingOrder;
        std::vector<KeyedPhrase>& first = descending ? over : under;
        std::vector<KeyedPhrase>& second = descending ? under : over;
        for (int row = 0; row < shown && first.size() < kKeyedPhrases; ++row) {
            const std::optional<double> g2 = g2Of(row);
            if (!g2 || (descending ? !(*g2 > 0) : !(*g2 < 0))) break;
            take(row, first, descending);
        }
        for (int row = shown - 1; row >= 0 && second.size() < kKeyedPhrases; --row) {
            const std::optional<double> g2 = g2Of(row);
            if (!g2) continue;
            if (descending ? !(*g2 < 0) : !(*g2 > 0)) break;
            take(row, second, !descending);
        }
    } else {
        for (int row = 0; row < shown; ++row) {
            take(row, over, true);
            take(row, under, false);
        }
        const auto byStrength = [](const KeyedPhrase& a, const KeyedPhrase& b) {
            return std::abs(a.g2) != std::abs(b.g2) ? std::abs(a.g2) > std::abs(b.g2)
                                                    : a.phrase < b.phrase;
        };
        for (std::vector<KeyedPhrase>* side : {&over, &under}) {
            const size_t kept = std::min(kKeyedPhrases, side->size());
            std::partial_sort(side->begin(), side->begin() + static_cast<std::ptrdiff_t>(kept),
                              side->end(), byStrength);
            side->resize(kept);
        }
    }
    const QString group =
        m_view.group >= 0 && m_count.groups
            ? QString::fromStdString(m_count.groups->names.at(static_cast<size_t>(m_view.group)))
            : QString();
    m_keynessChart->setKeyedPhrases(group, over, under);
    m_keynessChart->setSelectedPhrase(selectedPhrase());
}

}  // namespace kestrium::app
