// Golden folders: every tests/fixtures/golden/<case>/book.<ext> is opened with openWorkbook and
// read as the program reads it (Workbook::read()); its sheets, written as "# sheet: NAME" lines
// followed by the sheet's lines, must equal the case's expected.txt. Formats whose reader is not
// there yet are skipped; a mismatch prints a line diff.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sheets/open_workbook.h"

namespace kestrium::sheets {
namespace {

namespace fs = std::filesystem;

struct GoldenInput {
    std::string caseName;
    fs::path book;
};

// Names the input in test output instead of dumping its bytes.
void PrintTo(const GoldenInput& input, std::ostream* os) {
    *os << input.book.string();
}

std::vector<GoldenInput> collectInputs() {
    std::vector<GoldenInput> out;
    const fs::path root = fs::path(KESTRIUM_FIXTURES) / "golden";
    std::error_code ec;
    for (const auto& dir : fs::directory_iterator(root, ec)) {
        if (!dir.is_directory() || !fs::exists(dir.path() / "expected.txt")) continue;
        for (const auto& file : fs::directory_iterator(dir.path())) {
            if (file.is_regular_file() && file.path().stem() == "book") {
                out.push_back({dir.path().filename().string(), file.path()});
            }
        }
    }
    std::sort(out.begin(), out.end(),
              [](const GoldenInput& a, const GoldenInput& b) { return a.book < b.book; });
    return out;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Shows a line with its TABs visible, so a missing empty cell is plain to see.
std::string visible(const std::string& line) {
    std::string out;
    for (const char c : line) {
        if (c == '\t') {
            out += "\\t";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// A line diff ("-" expected only, "+" actual only) from the longest common subsequence; large
// inputs fall back to comparing line by line.
std::string lineDiff(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::ostringstream out;
    const size_t n = a.size(), m = b.size();
    if (n * m > 4'000'000) {
        for (size_t i = 0; i < std::max(n, m); ++i) {
            if (i < n && i < m && a[i] == b[i]) continue;
            if (i < n) out << "-" << i + 1 << ": " << visible(a[i]) << "\n";
            if (i < m) out << "+" << i + 1 << ": " << visible(b[i]) << "\n";
        }
        return out.str();
    }
    std::vector<std::vector<unsigned>> lcs(n + 1, std::vector<unsigned>(m + 1, 0));
    for (size_t i = n; i-- > 0;) {
        for (size_t j = m; j-- > 0;) {
            lcs[i][j] =
                a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
        }
    }
    size_t i = 0, j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && a[i] == b[j]) {
            out << "  " << visible(a[i]) << "\n";
            ++i, ++j;
        } else if (j < m && (i == n || lcs[i][j + 1] >= lcs[i + 1][j])) {
            out << "+ " << visible(b[j++]) << "\n";
        } else {
            out << "- " << visible(a[i++]) << "\n";
        }
    }
    return out.str();
}

class Golden : public testing::TestWithParam<GoldenInput> {};

// The text of a workbook as the program reads it (Workbook::read()): "# sheet: NAME", then the
// sheet's rows, a row the sheet skips written as an empty line so that line n is row n.
struct GoldenText : SheetSink {
    std::string text;
    std::vector<std::string> failures;
    uint64_t last = 0;
    bool beginSheet(const std::string& name, int, uint64_t) override {
        text += "# sheet: " + name + "\n";
        last = 0;
        return true;
    }
    bool row(const Row& row) override {
        for (; last + 1 < row.number; ++last) text.push_back('\n');
        last = std::max(last, row.number);
        text.append(row.text);
        text.push_back('\n');
        return true;
    }
    void sheetFailed(const ReadError& error) override { failures.emplace_back(error.what()); }
};

TEST_P(Golden, ReadsAsExpected) {
    const GoldenInput& input = GetParam();
    GoldenText read;
    try {
        openWorkbook(input.book)->read(read);
    } catch (const ReadError& e) {
        if (e.cause() == Cause::Unsupported) GTEST_SKIP() << "no reader yet: " << e.what();
        FAIL() << e.what();
    }
    for (const std::string& failure : read.failures) ADD_FAILURE() << failure;
    const std::string& actual = read.text;
    const std::string expected = readFile(input.book.parent_path() / "expected.txt");
    if (actual != expected) {
        ADD_FAILURE() << input.book.string() << " differs from expected.txt (- expected, + read):\n"
                      << lineDiff(splitLines(expected), splitLines(actual));
    }
}

std::string paramName(const testing::TestParamInfo<GoldenInput>& info) {
    std::string name = info.param.caseName + "_" + info.param.book.extension().string().substr(1);
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, Golden, testing::ValuesIn(collectInputs()), paramName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Golden);

}  // namespace
}  // namespace kestrium::sheets
