// The explorer's CSV, workbook and clipboard exports.
#include "explorer_export.h"

#include <array>
#include <charconv>
#include <string>
#include <string_view>

#include "results/csv_text.h"
#include "results/results_workbook.h"
#include "results/safe_file.h"

namespace kestrium::app {

namespace {

constexpr std::array<std::string_view, 5> kHeader = {"Phrase", "Words", "Frequency", "Rows",
                                                     "Files"};

void appendNumber(std::string& out, uint64_t n) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, end);
}

// The four counts of a row, in the columns' order.
std::array<uint64_t, 4> countsOf(const ResultRow& row) {
    return {static_cast<uint64_t>(row.words), row.frequency, row.rows, row.files};
}

// The view as the workbook writer reads it: the header, then a sheet row for each view row.
class ViewSheet : public results::SheetSource {
public:
    explicit ViewSheet(const RowsView& view) : m_view(view) {}

    std::size_t rowCount() const override { return m_view.count + 1; }
    int columnCount() const override {
        return static_cast<int>(kHeader.size() + (m_view.values ? m_view.values->size() : 0));
    }
    std::string_view cell(std::size_t row, int column) const override {
        const auto col = static_cast<std::size_t>(column);
        if (col >= kHeader.size()) {
            const std::size_t value = col - kHeader.size();
            if (row == 0) return m_view.values->caption(value);
            m_text = m_view.values->text(m_view.row(row - 1), value);
            return m_text;
        }
        if (row == 0) return kHeader[col];
        const ResultRow& r = m_view.row(row - 1);
        if (col == 0) return r.phrase;
        m_text.clear();
        appendNumber(m_text, countsOf(r)[col - 1]);
        return m_text;
    }
    results::CellKind cellKind(std::size_t row, int column) const override {
        return row > 0 && column > 0 ? results::CellKind::Number : results::CellKind::Text;
    }

private:
    const RowsView& m_view;
    mutable std::string m_text;
};

// The value columns of a row, each after a separator.
void appendValues(std::string& out, const RowsView& view, const ResultRow& row, char separator) {
    if (!view.values) return;
    for (std::size_t i = 0; i < view.values->size(); ++i) {
        out.push_back(separator);
        out += view.values->text(row, i);
    }
}

}  // namespace

void writeViewCsv(const RowsView& view, const std::filesystem::path& file) {
    results::ReplacingFile out(file);
    // Written a megabyte at a time: a few system calls for a long view, without the whole file
    // in memory.
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    std::string buffer;
    buffer.reserve(kChunk + 4096);
    buffer.append("Phrase,Words,Frequency,Rows,Files");
    if (view.values) {
        for (std::size_t i = 0; i < view.values->size(); ++i) {
            buffer.push_back(',');
            buffer += results::csvField(view.values->caption(i));
        }
    }
    buffer.append("\r\n");
    for (std::size_t i = 0; i < view.count; ++i) {
        const ResultRow& row = view.row(i);
        buffer += results::csvField(row.phrase);
        for (const uint64_t n : countsOf(row)) {
            buffer.push_back(',');
            appendNumber(buffer, n);
        }
        appendValues(buffer, view, row, ',');
        buffer.append("\r\n");
        if (buffer.size() >= kChunk) {
            out.write(buffer);
            buffer.clear();
        }
    }
    out.write(buffer);
    out.commit();
}

void writeViewWorkbook(const RowsView& view, const std::filesystem::path& file) {
    // Told at once, rather than after a sheet's worth of rows has been written for nothing.
    if (view.count >= results::kSheetMaxRows) {
        throw results::ExportError::cannotWrite(
            file, "the phrases shown need more rows than a sheet holds (" +
                      std::to_string(results::kSheetMaxRows) + ", the header included)");
    }
    results::writeResultsWorkbook(file, ViewSheet(view));
}

QString selectedRowsTsv(const RowsView& view, const std::vector<std::size_t>& rows) {
    std::string text;
    for (const std::size_t i : rows) {
        if (i >= view.count) continue;
        const ResultRow& row = view.row(i);
        for (const char c : row.phrase)
            text.push_back(c == '\t' || c == '\r' || c == '\n' ? ' ' : c);
        for (const uint64_t n : countsOf(row)) {
            text.push_back('\t');
            appendNumber(text, n);
        }
        appendValues(text, view, row, '\t');
        text.push_back('\n');
    }
    return QString::fromStdString(text);
}

}  // namespace kestrium::app
