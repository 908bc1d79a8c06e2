// Tests of recognising a file's kind from its bytes, and of how the formats only the office
// application reads are opened: through it where it is installed, with a message naming the
// format where it is not.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "sheet_text.h"
#include "sheets/office/office_engine.h"
#include "sheets/open_workbook.h"

namespace fs = std::filesystem;
using namespace kestrium::sheets;
using namespace std::string_view_literals;

namespace {

// A Gnumeric workbook as Gnumeric saves it: gzip-compressed XML in its namespace.
constexpr std::string_view kGnumericGz =
    "\x1F\x8B\x08\x00\x00\x00\x00\x00\x02\x03\x4D\x8C\x31\x0E\x80\x20\x10\xC0\x76\x5E\x61\x78"
    "\x00\x87\x2B\x01\x7C\x84\x83\xBB\x4A\x80\x20\x9C\x01\x04\x9F\xAF\x71\x72\x6D\xDA\xCA\xE9"
    "\x8E\xC7\xD0\x4C\x2E\x1E\x93\xA2\x23\xE3\x74\xD2\x44\xDA\x14\xC5\x82\x39\xAC\x88\x61\x78"
    "\x8D\x54\xC4\x8B\x14\x75\xB5\x9E\x02\xA0\xF7\xCE\x6C\xBA\xA2\xC9\x7E\x63\x98\x2D\xB4\x91"
    "\xB3\xBD\xEE\x54\x7F\xE5\xEC\x8C\xA9\x05\xB4\x84\xFF\x47\x93\x07\xBA\x5F\x0D\x34\x6D\x00"
    "\x00\x00"sv;
// "red apple pie" twice, gzip-compressed: not a workbook.
constexpr std::string_view kPlainGz =
    "\x1F\x8B\x08\x00\x00\x00\x00\x00\x02\x03\x2B\x4A\x4D\x51\x48\x2C\x28\xC8\x49\x55\x28\xC8"
    "\x4C\xE5\x2A\x42\xE1\x01\x00\xD2\x20\xAD\xE8\x1C\x00\x00\x00"sv;
// The same kind of workbook without gzip, so recognition must also accept bare XML in the Gnumeric
// namespace.
constexpr std::string_view kGnumericXml =
    "<?xml version=\"1.0\"?>\n<gnm:Workbook xmlns:gnm=\"http://www.gnumeric.org/v10.dtd\">"
    "<gnm:Sheets/></gnm:Workbook>\n"sv;
// A small SYLK file holding one text cell. It is used under .slk and .csv names, and both are
// expected to be recognised as SYLK.
constexpr std::string_view kSylk = "ID;PWXL;N;E\r\nP;PGeneral\r\nC;Y1;X1;K\"red apple\"\r\nE\r\n"sv;
// A Lotus 1-2-3 (wk1) worksheet: BOF, two labels, EOF.
constexpr std::string_view kLotus =
    "\x00\x00\x02\x00\x06\x04"
    "\x0F\x00\x16\x00\xFF\x00\x00\x00\x00'lotus red apple\x00"
    "\x0F\x00\x16\x00\xFF\x00\x00\x01\x00'lotus red apple\x00"
    "\x01\x00\x00\x00"sv;

// Each test gets its own scratch directory, so tests never see one another's files.
class FileKinds : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep parallel runs apart. The remove_all before creating
        // the directory clears anything left by an earlier run that stopped before TearDown.
        m_dir = fs::temp_directory_path() /
                ("file-kind-test-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Writes in binary mode so the NUL bytes and CRLF line ends in the samples reach the file
    // unchanged. The temporary stream is closed at the end of the statement, so the file is
    // complete when the path is returned.
    fs::path write(const std::string& name, std::string_view bytes) {
        const fs::path p = m_dir / name;
        std::ofstream(p, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return p;
    }

    fs::path m_dir;
};

}  // namespace

// The expected kinds follow the bytes rather than the name. For example, kGnumericGz saved as
// renamed.xls is still Gnumeric, and gzip-compressed plain text is Unknown even when named .csv.
TEST_F(FileKinds, FormatsOnlyTheOfficeApplicationReadsAreRecognisedByTheirBytes) {
    struct Case {
        const char* name;
        std::string_view bytes;
        FileKind kind;
    };
    // The two products cases differ only in their name: the same semicolon text is Text as .csv
    // but Unknown as .slk. The zeros case passes an explicit length of 8 because a string_view
    // built from a bare pointer stops at the first NUL and would be empty.
    const std::vector<Case> cases{
        {"book.gnumeric", kGnumericGz, FileKind::Gnumeric},
        {"renamed.xls", kGnumericGz, FileKind::Gnumeric},
        {"plain.gnumeric", kGnumericXml, FileKind::Gnumeric},
        {"data.csv.gz", kPlainGz, FileKind::Unknown},
        {"data.csv", kPlainGz, FileKind::Unknown},
        {"sheet.slk", kSylk, FileKind::Sylk},
        {"sheet.csv", kSylk, FileKind::Sylk},
        // Semicolon-separated text whose header happens to start like a SYLK file.
        {"products.csv", "ID;Product;Price\r\n1;apple;2\r\n2;pear;3\r\n", FileKind::Text},
        {"products.slk", "ID;Product;Price\r\n1;apple;2\r\n", FileKind::Unknown},
        {"sheet.wk1", kLotus, FileKind::Lotus},
        {"sheet", kLotus, FileKind::Lotus},
        {"wk3", "\x00\x00\x1A\x00\x00\x10\x04\x00\x00\x00\x00\x00"sv, FileKind::Lotus},
        {"wk4", "\x00\x00\x1A\x00\x02\x10\x04\x00\x00\x00\x00\x00"sv, FileKind::Lotus},
        {"zeros.wk1", std::string_view("\x00\x00\x00\x00\x00\x00\x00\x00", 8), FileKind::Unknown},
    };
    for (const Case& c : cases) {
        // Names the case in any failure reported inside this iteration.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detectFileKind(write(c.name, c.bytes)), c.kind);
    }
}

TEST_F(FileKinds, WithoutTheOfficeApplicationTheMessageNamesTheFormat) {
    // For as long as `none` lives, the office program is treated as not installed, so opening must
    // fail instead of converting.
    const office::ProgramOverride none(std::nullopt);
    struct Case {
        const char* name;
        std::string_view bytes;
        std::string_view format;
    };
    for (const Case& c : std::vector<Case>{
             {"book.gnumeric", kGnumericGz, "a Gnumeric workbook"},
             {"sheet.slk", kSylk, "a SYLK file"},
             {"sheet.wk1", kLotus, "a Lotus 1-2-3 worksheet"},
         }) {
        SCOPED_TRACE(c.name);
        const fs::path path = write(c.name, c.bytes);
        EXPECT_TRUE(needsOfficeEngine(path));
        // The message has a fixed shape, for example "cannot open '<path>': a SYLK file: install
        // LibreOffice to read it". Its cause must be NeedsOffice so callers can tell it from
        // damage.
        try {
            openWorkbook(path);
            ADD_FAILURE() << "must not open without LibreOffice";
        } catch (const ReadError& e) {
            EXPECT_EQ(e.cause(), Cause::NeedsOffice);
            EXPECT_EQ(std::string(e.what()), "cannot open '" + path.string() +
                                                 "': " + std::string(c.format) +
                                                 ": install LibreOffice to read it");
        }
    }
    // Plain semicolon text whose header does not start like SYLK needs no office program.
    EXPECT_FALSE(needsOfficeEngine(write("products.csv", "ID;Product\r\n1;apple\r\n")));
}

TEST_F(FileKinds, MessagesAboutACopyNameTheInputAsTheUserGaveIt) {
    const fs::path copy = write("copy.wk1", kLotus);
    const office::ProgramOverride none(std::nullopt);
    {
        // While `shown` is in scope, messages about `copy` name it "standard input". The inner
        // braces end that scope before the second open.
        const PathShownAs shown(copy, "standard input");
        try {
            openWorkbook(copy);
            ADD_FAILURE() << "must not open without LibreOffice";
        } catch (const ReadError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "cannot open 'standard input': a Lotus 1-2-3 worksheet: install LibreOffice "
                      "to read it");
        }
    }
    // Once the copy is gone from the list, its own path shows again.
    try {
        openWorkbook(copy);
        ADD_FAILURE() << "must not open without LibreOffice";
    } catch (const ReadError& e) {
        // Only checks that the file's own quoted path appears somewhere in the message.
        EXPECT_NE(std::string(e.what()).find("'" + copy.string() + "'"), std::string::npos)
            << e.what();
    }
}

TEST_F(FileKinds, LibreOfficeReadsALotusWorksheet) {
    // Needs the real program, so the test is skipped rather than failed where it is missing.
    if (!officeEngineAvailable()) GTEST_SKIP() << "LibreOffice is not installed";
    auto wb = openWorkbook(write("sheet.wk1", kLotus));
    // The worksheet's two labels must come back as one sheet with two lines, in order.
    const std::vector<fixtures::Sheet> sheets = fixtures::readAll(*wb);
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0].lines, (std::vector<std::string>{"lotus red apple", "lotus red apple"}));
}
