// The columns of a list of workbooks, from the top of each sheet.
#include "column_survey.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <unordered_map>

#include "column_sink.h"

namespace kestrium::run {

namespace {

// A reader streams a sheet to its end, and a stopped read stops the whole workbook: the rows of
// a sheet past its surveyed top are passed over, up to this many, so that the sheets after a
// small one are surveyed too; past them the file's read is stopped rather than parsing a
// million rows no one looks at.
constexpr uint64_t kPassedOverRows = 20000;

std::string_view trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

// Headers are the same column whatever their case; the counting run matches them so too.
std::string headerKey(std::string_view header) {
    std::string key(header);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

class SurveySink : public sheets::SheetSink {
public:
    // `index` is shared by every file's sink: the columns met so far, by key.
    // `oneSheet`: the file has no sheet after the first (a text file), so its read stops once
    // the top is seen.
    SurveySink(ColumnSurvey& survey, std::unordered_map<std::string, size_t>& index,
               const SurveyOptions& options, bool oneSheet)
        : m_survey(survey), m_index(index), m_options(options), m_oneSheet(oneSheet) {}

    bool beginSheet(const std::string&, int, uint64_t) override {
        if (cancelled()) return false;
        m_rowsSeen = 0;
        m_passedOver = 0;
        m_sheetColumns.clear();
        m_headerFound = false;
        return true;
    }

    bool row(const sheets::Row& row) override {
        if (m_rowsSeen >= m_options.rowsPerSheet) {
            if (m_oneSheet) return false;
            return ++m_passedOver < kPassedOverRows && (m_passedOver % 1024 != 0 || !cancelled());
        }
        if (!m_headerFound) {
            if (!hasText(row)) return true;  // blank rows above the header are not counted
            m_headerFound = true;
            ++m_survey.sheets;
            ++m_rowsSeen;
            for (size_t i = 0; i < row.cellCount; ++i) {
                const sheets::CellSpan& cell = row.cells[i];
                const std::string_view header = trimmed(row.cellText(cell));
                if (header.empty()) continue;
                m_sheetColumns[cell.column] = columnFor(headerKey(header), header, cell.column);
            }
            return true;
        }
        ++m_rowsSeen;
        for (size_t i = 0; i < row.cellCount; ++i) {
            const sheets::CellSpan& cell = row.cells[i];
            const std::string_view value = trimmed(row.cellText(cell));
            if (value.empty()) continue;
            auto found = m_sheetColumns.find(cell.column);
            if (found == m_sheetColumns.end()) {
                // Values under a header cell with no text: the column is known by its letter.
                found = m_sheetColumns
                            .emplace(cell.column,
                                     columnFor("\x01" + columnName(cell.column), {}, cell.column))
                            .first;
            }
            SurveyedColumn& column = m_survey.columns[found->second];
            if (column.examples.size() < m_options.examplesPerColumn &&
                std::find(column.examples.begin(), column.examples.end(), value) ==
                    column.examples.end()) {
                column.examples.emplace_back(value);
            }
        }
        return true;
    }

    void sheetFailed(const sheets::ReadError& error) override {
        m_survey.failures.push_back(error);
    }

private:
    bool cancelled() const { return m_options.cancel && m_options.cancel->load(); }

    static bool hasText(const sheets::Row& row) {
        for (size_t i = 0; i < row.cellCount; ++i) {
            if (!trimmed(row.cellText(row.cells[i])).empty()) return true;
        }
        return false;
    }

    // The survey's column of `key`, made when first met; the sheet's letter added to it.
    size_t columnFor(const std::string& key, std::string_view header, uint32_t number) {
        auto [at, added] = m_index.emplace(key, m_survey.columns.size());
        if (added) {
            m_survey.columns.push_back({});
            m_survey.columns.back().header = std::string(header);
        }
        SurveyedColumn& column = m_survey.columns[at->second];
        ++column.sheets;
        const std::string letters = columnName(number);
        if (std::find(column.letters.begin(), column.letters.end(), letters) ==
            column.letters.end()) {
            column.letters.push_back(letters);
        }
        return at->second;
    }

    ColumnSurvey& m_survey;
    std::unordered_map<std::string, size_t>& m_index;
    const SurveyOptions& m_options;
    bool m_oneSheet = false;
    uint64_t m_rowsSeen = 0;
    uint64_t m_passedOver = 0;
    bool m_headerFound = false;
    std::map<uint32_t, size_t> m_sheetColumns;  // the sheet's column number: the survey's column
};

}  // namespace

ColumnSurvey surveyColumns(const std::vector<std::filesystem::path>& files,
                           const SurveyOptions& options) {
    ColumnSurvey survey;
    std::unordered_map<std::string, size_t> index;
    for (const std::filesystem::path& file : files) {
        if (options.cancel && options.cancel->load()) break;
        try {
            const sheets::OpenedWorkbook opened = sheets::openWorkbookAndKind(file, options.engine);
            SurveySink sink(survey, index, options, opened.kind == sheets::FileKind::Text);
            opened.workbook->read(sink);
        } catch (const sheets::ReadError& error) {
            survey.failures.push_back(error);
        }
    }
    survey.cancelled = options.cancel && options.cancel->load();
    return survey;
}

}  // namespace kestrium::run
