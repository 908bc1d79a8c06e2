// The explorer's column choice and ratios, their setting, and the value columns they give.
#include "explorer_columns.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <array>

namespace kestrium::app {

namespace {

// Trims spaces and tabs (not other whitespace) from both ends and lowercases ASCII letters only,
// so "  Impr. " becomes "impr."; a text of nothing but blanks gives an empty string.
std::string trimmedLower(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    const size_t end = text.find_last_not_of(" \t");
    std::string out = text.substr(begin, end - begin + 1);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

QJsonArray textArray(const std::vector<std::string>& items) {
    QJsonArray array;
    for (const std::string& item : items) array.append(QString::fromStdString(item));
    return array;
}

// Entries that are not strings are skipped, and a value that is not an array gives an empty list,
// so a damaged setting loses items rather than failing.
std::vector<std::string> textList(const QJsonValue& value) {
    std::vector<std::string> items;
    for (const QJsonValue& item : value.toArray()) {
        if (item.isString()) items.push_back(item.toString().toStdString());
    }
    return items;
}

// Indexed by RatioOperand::Kind, so this order must match the enum's (Sum, Frequency, Rows,
// Files); reordering either one would misread every saved ratio.
const std::array<const char*, 4> kOperandKinds = {"sum", "frequency", "rows", "files"};

// Only a Sum operand carries a "column"; the counts need nothing beyond their kind.
QJsonObject operandObject(const RatioOperand& operand) {
    QJsonObject object;
    object["kind"] = kOperandKinds[operand.kind];
    if (operand.kind == RatioOperand::Sum) object["column"] = QString::fromStdString(operand.sum);
    return object;
}

// An unknown kind, or a Sum with an empty or missing column, gives nothing, and the caller then
// drops the whole ratio.
std::optional<RatioOperand> operandFrom(const QJsonValue& value) {
    const QJsonObject object = value.toObject();
    const QString kind = object["kind"].toString();
    for (size_t i = 0; i < kOperandKinds.size(); ++i) {
        if (kind != kOperandKinds[i]) continue;
        RatioOperand operand{static_cast<RatioOperand::Kind>(i), {}};
        if (operand.kind == RatioOperand::Sum) {
            operand.sum = object["column"].toString().toStdString();
            if (operand.sum.empty()) return std::nullopt;
        }
        return operand;
    }
    return std::nullopt;
}

}  // namespace

bool ExplorerColumns::operator==(const ExplorerColumns& other) const {
    return choice.count == other.choice.count && choice.sum == other.choice.sum &&
           choice.noHeader == other.choice.noHeader &&
           choice.decimalComma == other.choice.decimalComma && ratios == other.ratios &&
           choice.groupBy == other.choice.groupBy && fileGroups == other.fileGroups;
}

bool sameItem(const std::string& a, const std::string& b) {
    return trimmedLower(a) == trimmedLower(b);
}

// Nothing at all is chosen (no active choice, no ratios, no file groups) saves as an empty text
// rather than a JSON object; groupBy and fileGroups are written only when set.
QString columnsSettingText(const ExplorerColumns& columns) {
    if (!columns.choice.active() && columns.ratios.empty() && !columns.fileGroups) return {};
    QJsonObject object;
    object["count"] = textArray(columns.choice.count);
    object["sum"] = textArray(columns.choice.sum);
    object["noHeader"] = columns.choice.noHeader;
    object["decimalComma"] = columns.choice.decimalComma;
    if (!columns.choice.groupBy.empty()) {
        object["groupBy"] = QString::fromStdString(columns.choice.groupBy);
    }
    if (columns.fileGroups) object["fileGroups"] = true;
    QJsonArray ratios;
    for (const RatioColumn& ratio : columns.ratios) {
        QJsonObject item;
        item["name"] = QString::fromStdString(ratio.name);
        item["a"] = operandObject(ratio.a);
        item["b"] = operandObject(ratio.b);
        ratios.append(item);
    }
    object["ratios"] = ratios;
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

ExplorerColumns columnsFromSettingText(const QString& text) {
    ExplorerColumns columns;
    // Text that is not a JSON object reads as an empty object, so every field below falls back to
    // its default.
    const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
    columns.choice.count = textList(object["count"]);
    columns.choice.sum = textList(object["sum"]);
    columns.choice.noHeader = object["noHeader"].toBool();
    columns.choice.decimalComma = object["decimalComma"].toBool();
    columns.choice.groupBy = object["groupBy"].toString().toStdString();
    // A saved groupBy wins over fileGroups, keeping the rule that the two never hold together.
    columns.fileGroups = object["fileGroups"].toBool() && columns.choice.groupBy.empty();
    for (const QJsonValue& value : object["ratios"].toArray()) {
        const QJsonObject item = value.toObject();
        const std::optional<RatioOperand> a = operandFrom(item["a"]);
        const std::optional<RatioOperand> b = operandFrom(item["b"]);
        const std::string name = item["name"].toString().toStdString();
        // A ratio without a name or with an unreadable operand is left out, not kept half-filled.
        if (a && b && !name.empty()) columns.ratios.push_back({name, *a, *b});
    }
    return columns;
}

// For sums {"Spend", "Link clicks", "Impr."} this gives CTR = Link clicks / Impr. and CPC = Spend
// / Link clicks; CPA and conversion rate need a conversions column, so they are not offered.
std::vector<RatioColumn> suggestedRatios(const std::vector<std::string>& sums) {
    // The first summed item that report exports use for each measure.
    const auto find = [&](std::initializer_list<const char*> names) -> std::optional<std::string> {
        for (const std::string& item : sums) {
            const std::string key = trimmedLower(item);
            for (const char* name : names) {
                if (key == name) return item;
            }
        }
        return std::nullopt;
    };
    const auto clicks = find({"clicks", "link clicks"});
    const auto impressions = find({"impressions", "impr.", "impr", "impressions (total)"});
    const auto cost = find({"cost", "spend", "amount spent", "costs"});
    const auto conversions = find({"conversions", "conv.", "conv", "results"});
    const auto sum = [](const std::string& item) { return RatioOperand{RatioOperand::Sum, item}; };
    std::vector<RatioColumn> ratios;
    if (clicks && impressions) ratios.push_back({"CTR", sum(*clicks), sum(*impressions)});
    if (cost && clicks) ratios.push_back({"CPC", sum(*cost), sum(*clicks)});
    if (cost && conversions) ratios.push_back({"CPA", sum(*cost), sum(*conversions)});
    if (conversions && clicks) {
        ratios.push_back({"Conversion rate", sum(*conversions), sum(*clicks)});
    }
    return ratios;
}

// The summed columns come first, each reading its own index in ResultRow::sums; the ratios follow
// with sum = -1. For items {"Clicks", "Impr."} and a CTR of "clicks" over "impr.", CTR becomes a
// ratio of places 0 and 1.
ValueColumns::ValueColumns(const std::vector<std::string>& sumItems,
                           const std::vector<std::string>& sumNames,
                           const std::vector<RatioColumn>& ratios) {
    for (size_t i = 0; i < sumItems.size(); ++i) {
        m_columns.push_back(
            {i < sumNames.size() && !sumNames[i].empty() ? sumNames[i] : sumItems[i],
             static_cast<int>(i), 0, 0});
    }
    // The counts map to negative places so they can never clash with a sum's index; a Sum operand
    // is matched with sameItem, so case and end spaces don't matter.
    const auto place = [&](const RatioOperand& operand) -> std::optional<int> {
        switch (operand.kind) {
            case RatioOperand::Frequency:
                return kFrequency;
            case RatioOperand::Rows:
                return kRows;
            case RatioOperand::Files:
                return kFiles;
            case RatioOperand::Sum:
                break;
        }
        for (size_t i = 0; i < sumItems.size(); ++i) {
            if (sameItem(sumItems[i], operand.sum)) return static_cast<int>(i);
        }
        return std::nullopt;  // a column this count did not sum
    };
    for (const RatioColumn& ratio : ratios) {
        const std::optional<int> a = place(ratio.a);
        const std::optional<int> b = place(ratio.b);
        // A ratio is shown only when both of its operands resolve; one naming a column this count
        // did not sum is dropped silently.
        if (a && b) m_columns.push_back({ratio.name, -1, *a, *b});
    }
    // Equal to size(): no keyness columns yet.
    m_keyness = m_columns.size();
}

// Marks where the keyness columns start, then adds them as plain sum columns over the comparison's
// extra values: with sumCount 2 they read sums[2], sums[3] and sums[4].
void ValueColumns::addKeynessColumns(size_t sumCount) {
    m_keyness = m_columns.size();
    const auto first = static_cast<int>(sumCount);
    m_columns.push_back({"Reference", first, 0, 0});
    m_columns.push_back({"G\u00b2", first + 1, 0, 0});
    m_columns.push_back({"Log ratio", first + 2, 0, 0});
}

// Any other negative place, or an index past the row's sums, gives nothing.
std::optional<Decimal> ValueColumns::operand(const ResultRow& row, int which) {
    switch (which) {
        case kFrequency:
            return Decimal::fromInteger(static_cast<int64_t>(row.frequency));
        case kRows:
            return Decimal::fromInteger(static_cast<int64_t>(row.rows));
        case kFiles:
            return Decimal::fromInteger(static_cast<int64_t>(row.files));
        default:
            if (which >= 0 && static_cast<size_t>(which) < row.sums.size()) return row.sums[which];
            return std::nullopt;
    }
}

// `column` must be below size(); it is not checked. A ratio has no value when either operand is
// missing; Decimal::ratio decides the rest, including the zero divisor.
std::optional<Decimal> ValueColumns::value(const ResultRow& row, size_t column) const {
    const Column& c = m_columns[column];
    if (c.sum >= 0) return operand(row, c.sum);
    const std::optional<Decimal> a = operand(row, c.a);
    const std::optional<Decimal> b = operand(row, c.b);
    if (!a || !b) return std::nullopt;
    return Decimal::ratio(*a, *b, 4);
}

// An absent value becomes an empty string, which the CSV, the clipboard and the workbook write as
// an empty cell.
std::string ValueColumns::text(const ResultRow& row, size_t column) const {
    const std::optional<Decimal> v = value(row, column);
    return v ? v->toString() : std::string();
}

}  // namespace kestrium::app
