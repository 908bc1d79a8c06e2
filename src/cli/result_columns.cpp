/*
 * Parses the --ratio and --min/--max texts and numbers the columns a listed phrase has: 0 is
 * frequency, 1 is rows, 2 is files, then one index per summed column, then one per ratio. Names
 * match after trimming spaces and lowercasing. Each ratio's operands are resolved once, at
 * construction, to base columns, so a ratio never refers to another ratio. `value` turns an index
 * back into a row's number, computing ratios from their two operands.
 */
#include "result_columns.h"

#include "counting/unicode_text.h"

namespace kestrium::cli {
namespace {

// Only the space character is trimmed; tabs and other whitespace stay part of the name.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

std::string key(std::string_view text) { return toLowerCase(trimmed(text)); }

}  // namespace

std::optional<RatioOption> parseRatioOption(std::string_view text, std::string& why) {
    const size_t equals = text.find('=');
    // The slash is searched for only after the first '='. "A=B/C/D" yields numerator "B" and
    // denominator "C/D", while in "A/B=C" the '/' before '=' is ignored.
    const size_t slash = equals == std::string_view::npos ? equals : text.find('/', equals + 1);
    if (equals == std::string_view::npos || slash == std::string_view::npos) {
        why = "--ratio is NAME=A/B, such as CPA=Cost/Conversions";
        return std::nullopt;
    }
    // Each part is trimmed, so " CPA = Cost / Conversions" gives "CPA", "Cost" and "Conversions".
    RatioOption ratio{std::string(trimmed(text.substr(0, equals))),
                      std::string(trimmed(text.substr(equals + 1, slash - equals - 1))),
                      std::string(trimmed(text.substr(slash + 1)))};
    if (ratio.name.empty() || ratio.numerator.empty() || ratio.denominator.empty()) {
        why = "--ratio '" + std::string(text) + "' has an empty item: it is NAME=A/B";
        return std::nullopt;
    }
    return ratio;
}

std::optional<ThresholdOption> parseThresholdOption(std::string_view text, bool minimum,
                                                    std::string& why) {
    const char* option = minimum ? "--min" : "--max";
    // The last '=' splits the text, so a column name may itself hold '='. "a=b=100" gives the
    // column "a=b" and the value 100.
    const size_t equals = text.rfind('=');
    if (equals == std::string_view::npos || trimmed(text.substr(0, equals)).empty()) {
        why = std::string(option) + " is NAME=VALUE, such as Clicks=100";
        return std::nullopt;
    }
    const auto value = Decimal::fromPlainText(trimmed(text.substr(equals + 1)));
    if (!value) {
        why = std::string(option) + " '" + std::string(text) + "': '" +
              std::string(trimmed(text.substr(equals + 1))) + "' is not a number";
        return std::nullopt;
    }
    return ThresholdOption{std::string(trimmed(text.substr(0, equals))), *value, minimum};
}

ResultColumns::ResultColumns(std::vector<std::string> sumNames, std::vector<std::string> sumItems,
                             std::vector<RatioOption> ratios)
    : m_sumNames(std::move(sumNames)), m_sumItems(std::move(sumItems)), m_ratios(std::move(ratios)) {
    // m_resolved stays parallel to m_ratios: an operand naming no base column leaves that ratio
    // unresolved, and its value is then always nothing.
    for (const RatioOption& ratio : m_ratios) {
        const auto a = findBase(ratio.numerator);
        const auto b = findBase(ratio.denominator);
        m_resolved.push_back(a && b ? std::optional(ResolvedRatio{*a, *b}) : std::nullopt);
    }
}

std::optional<size_t> ResultColumns::findBase(std::string_view name) const {
    const std::string k = key(name);
    // The fixed names are checked first, so a summed column named "Rows" can never be reached by
    // that name.
    if (k == "frequency") return kFrequency;
    if (k == "rows") return kRows;
    if (k == "files") return kFiles;
    for (size_t s = 0; s < m_sumNames.size(); ++s) {
        if (key(m_sumNames[s]) == k) return kFixed + s;
    }
    // A --sum item maps to the same index as the heading at the same position, so both lists must
    // be in the same order.
    for (size_t s = 0; s < m_sumItems.size(); ++s) {
        if (key(m_sumItems[s]) == k) return kFixed + s;
    }
    return std::nullopt;
}

std::optional<size_t> ResultColumns::find(std::string_view name) const {
    if (const auto base = findBase(name)) return base;
    const std::string k = key(name);
    for (size_t r = 0; r < m_ratios.size(); ++r) {
        // With sums "Cost" and "Clicks" (indices 3 and 4), the first ratio gets index 5.
        if (key(m_ratios[r].name) == k) return kFixed + m_sumNames.size() + r;
    }
    return std::nullopt;
}

std::string ResultColumns::unknownName(const std::vector<RatioOption>& ratios,
                                       const std::optional<std::string>& sort,
                                       const std::vector<ThresholdOption>& thresholds) const {
    // This checks the ratios passed in, not m_ratios. Operands must be base columns, so a ratio
    // built on another ratio is reported here. Only the first problem is returned, checked in the
    // order ratios, then sort, then thresholds.
    for (const RatioOption& ratio : ratios) {
        for (const std::string* name : {&ratio.numerator, &ratio.denominator}) {
            if (!findBase(*name)) {
                return "--ratio " + ratio.name + ": '" + *name +
                       "' is not a summed column nor frequency, rows or files";
            }
        }
    }
    // The sort and thresholds may name a ratio as well as a base column.
    if (sort && !find(*sort)) return "--sort: there is no column '" + *sort + "'";
    for (const ThresholdOption& threshold : thresholds) {
        if (!find(threshold.column)) {
            return std::string(threshold.minimum ? "--min" : "--max") + ": there is no column '" +
                   threshold.column + "'";
        }
    }
    return {};
}

std::optional<Decimal> ResultColumns::value(uint64_t frequency, uint64_t rows, uint64_t files,
                                            const Decimal* sums, size_t column) const {
    switch (column) {
        case kFrequency:
            return Decimal::fromInteger(static_cast<int64_t>(frequency));
        case kRows:
            return Decimal::fromInteger(static_cast<int64_t>(rows));
        case kFiles:
            return Decimal::fromInteger(static_cast<int64_t>(files));
        default:
            break;
    }
    column -= kFixed;
    // Without sums each summed column reads as a default Decimal rather than as nothing.
    if (column < m_sumNames.size()) return sums ? sums[column] : Decimal();
    column -= m_sumNames.size();
    // An index past all ratios, like an unresolved ratio, yields nothing.
    if (column >= m_resolved.size() || !m_resolved[column]) return std::nullopt;
    // The resolved indices are base columns, so each recursion returns after one step.
    const auto a = value(frequency, rows, files, sums, m_resolved[column]->numerator);
    const auto b = value(frequency, rows, files, sums, m_resolved[column]->denominator);
    if (!a || !b) return std::nullopt;
    // The header documents that a zero divisor gives nothing here, and such a ratio then has no
    // value in that row.
    return Decimal::ratio(*a, *b, 4);
}

std::optional<Decimal> ResultColumns::value(const ResultRow& row, size_t column) const {
    // A row with no sums passes null, which the overload above turns into default values.
    return value(row.frequency, row.rows, row.files, row.sums.empty() ? nullptr : row.sums.data(),
                 column);
}

}  // namespace kestrium::cli
