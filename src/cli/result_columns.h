// The columns of a listed phrase that options can name: frequency, rows, files, each summed
// column and each ratio of two of them; what --ratio, --sort, --min and --max read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "counting/decimal.h"
#include "counting/result_row.h"

namespace kestrium::cli {

// --ratio NAME=A/B
struct RatioOption {
    std::string name;
    std::string numerator;
    std::string denominator;
};

// --min NAME=VALUE (or --max): rows whose NAME is below (above) VALUE are not listed.
struct ThresholdOption {
    std::string column;
    Decimal value;
    bool minimum = true;
};

// Reads "NAME=A/B"; the reason it is not one otherwise.
std::optional<RatioOption> parseRatioOption(std::string_view text, std::string& why);
// Reads "NAME=VALUE" (VALUE a plain decimal, as a count prints them); the reason otherwise.
std::optional<ThresholdOption> parseThresholdOption(std::string_view text, bool minimum,
                                                    std::string& why);

class ResultColumns {
public:
    // `sumNames`: each summed column's name as the output heads it; `sumItems`: the same columns
    // as --sum named them, which options may use as well.
    ResultColumns(std::vector<std::string> sumNames, std::vector<std::string> sumItems,
                  std::vector<RatioOption> ratios);

    // The column a name stands for (without regard to case, spaces at both ends ignored).
    std::optional<size_t> find(std::string_view name) const;
    // Which names of the ratios, the sort and the thresholds stand for no column; empty if all do.
    std::string unknownName(const std::vector<RatioOption>& ratios,
                            const std::optional<std::string>& sort,
                            const std::vector<ThresholdOption>& thresholds) const;

    // A row's value in a column; nothing for a ratio whose divisor is zero. `sums` are the
    // row's totals, one per summed column.
    std::optional<Decimal> value(const ResultRow& row, size_t column) const;
    std::optional<Decimal> value(uint64_t frequency, uint64_t rows, uint64_t files,
                                 const Decimal* sums, size_t column) const;

    size_t sumCount() const { return m_sumNames.size(); }
    const std::vector<std::string>& sumNames() const { return m_sumNames; }
    const std::vector<RatioOption>& ratios() const { return m_ratios; }

private:
    enum Fixed : size_t { kFrequency = 0, kRows = 1, kFiles = 2, kFixed = 3 };
    struct ResolvedRatio {
        size_t numerator = 0;
        size_t denominator = 0;
    };

    std::optional<size_t> findBase(std::string_view name) const;

    std::vector<std::string> m_sumNames;
    std::vector<std::string> m_sumItems;
    std::vector<RatioOption> m_ratios;
    std::vector<std::optional<ResolvedRatio>> m_resolved;
};

}  // namespace kestrium::cli
