// The explorer's columns: which columns of the files a count reads as text and which it adds up
// (the counting run's choice), and the ratios of two totals the user defines over them (CTR is
// clicks over impressions). The choice and ratios are kept as one setting; ValueColumns resolves
// them against a count's summed columns into what the table, the chart and the exports show
// beside the counts.
#pragma once

#include <QString>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "counting/decimal.h"
#include "counting/result_row.h"
#include "run/column_choice.h"

namespace kestrium::app {

// One side of a ratio: a summed column (by its item in the choice) or one of the counts.
struct RatioOperand {
    enum Kind { Sum, Frequency, Rows, Files };
    Kind kind = Frequency;
    std::string sum;  // the summed column's item, for Sum

    bool operator==(const RatioOperand&) const = default;
};

struct RatioColumn {
    std::string name;
    RatioOperand a;  // divided
    RatioOperand b;  // by

    bool operator==(const RatioColumn&) const = default;
};

struct ExplorerColumns {
    run::ColumnChoice choice;
    std::vector<RatioColumn> ratios;
    // Each file is a group (then choice.groupBy is empty).
    bool fileGroups = false;

    bool operator==(const ExplorerColumns& other) const;
    // Whether a count of this choice is by group.
    bool grouped() const { return fileGroups || !choice.groupBy.empty(); }
};

// The setting's text (JSON) and back; nothing is chosen for a text that cannot be read.
QString columnsSettingText(const ExplorerColumns& columns);
ExplorerColumns columnsFromSettingText(const QString& text);

// The ready-made ratios whose columns are among `sums` (the summed items): CTR = Clicks /
// Impressions, CPC = Cost / Clicks, CPA = Cost / Conversions, conversion rate = Conversions /
// Clicks, under the names report exports give those columns ("Impr.", "Spend", "Conv.").
std::vector<RatioColumn> suggestedRatios(const std::vector<std::string>& sums);

// Whether two column items name the same column: case and spaces at both ends aside.
bool sameItem(const std::string& a, const std::string& b);

// The columns shown after the counts: each summed column of a count, then each ratio whose
// operands the count has. Values are exact decimals; a ratio over a zero divisor has none.
class ValueColumns {
public:
    ValueColumns() = default;
    // `sumItems` are the choice's summed items and `sumNames` the count's names for them, in the
    // same order (a name missing falls back to its item).
    ValueColumns(const std::vector<std::string>& sumItems, const std::vector<std::string>& sumNames,
                 const std::vector<RatioColumn>& ratios);

    // Adds the keyness of a group against the rest after the other columns: the frequency in the
    // rest, G2 and log ratio, which a comparison's rows carry after their `sumCount` sums.
    void addKeynessColumns(size_t sumCount);
    // The keyness columns' first column, or size() without them.
    size_t keynessColumn() const { return m_keyness; }

    size_t size() const { return m_columns.size(); }
    bool empty() const { return m_columns.empty(); }
    const std::string& caption(size_t column) const { return m_columns[column].caption; }
    bool isRatio(size_t column) const { return m_columns[column].sum < 0; }
    // Nothing for a ratio whose divisor is 0, or a row without the sum.
    std::optional<Decimal> value(const ResultRow& row, size_t column) const;
    // As the table and the exports write it: empty where there is no value.
    std::string text(const ResultRow& row, size_t column) const;

    bool operator==(const ValueColumns&) const = default;

private:
    // An operand: a sum's place in ResultRow::sums, or one of these counts.
    static constexpr int kFrequency = -1;
    static constexpr int kRows = -2;
    static constexpr int kFiles = -3;
    struct Column {
        std::string caption;
        int sum = -1;  // a summed column's place; -1 for a ratio
        int a = 0;
        int b = 0;
        bool operator==(const Column&) const = default;
    };
    static std::optional<Decimal> operand(const ResultRow& row, int which);

    std::vector<Column> m_columns;
    size_t m_keyness = 0;
};

}  // namespace kestrium::app
