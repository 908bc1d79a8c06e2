// The worksheet XML scan against libxml2: the same handler calls and the same errors on the same
// bytes, fed whole and in pieces, whether the scan reads the part itself or hands it over; and
// every workbook at hand (the fixtures, the shared corpus, generated ones) read both ways gives
// the same rows, cells, texts, stored numbers and failures.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "corpus.h"
#include "sheets/open_workbook.h"
#include "sheets/read_error.h"
#include "xml_transcript.h"

namespace {

namespace fs = std::filesystem;
using kestrium::sheets::XmlScan;
using kestrium::sheets::test_support::transcribeXml;
using kestrium::sheets::test_support::XmlNames;

// Every worksheet case that starts with this declaration is meant to stay in the scan. The cases
// that leave it out, put a byte order mark before it or declare another encoding check where the
// scan hands over.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
// Declares the default namespace and the x14ac prefix once, at the root. kRows uses the prefix in
// x14ac:dyDescent. The "namespace below the root" case declares one further down for contrast.
const std::string kRoot =
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\">";

// Builds a whole worksheet: declaration, root, dimension, then the given rows inside sheetData. A
// case that writes kRows + piece therefore puts its piece inside sheetData, after two good rows.
std::string sheet(const std::string& rows) {
    return kDecl + kRoot + "<dimension ref=\"A1:B2\"/><sheetData>" + rows +
           "</sheetData></worksheet>";
}

// Two ordinary rows: a shared-string index, a styled number and an inline string whose leading and
// trailing blanks must survive. Cases append their trouble after these rows, so the rows before
// the trouble are handed on by the scan before libxml2 takes over.
const std::string kRows =
    "<row r=\"1\" spans=\"1:2\" x14ac:dyDescent=\"0.25\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
    "<c r=\"B1\" s=\"3\"><v>1.5</v></c></row>\n"
    "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> two words "
    "</t></is></c>"
    "</row>\n";

// One input for a test: a name that appears in the failure trace, the exact bytes, and whether the
// scan must finish the input on its own.
struct Case {
    const char* name;
    std::string xml;
    // Compared with !fellBack, so true means the scan reached the end without ever handing over.
    // False means it handed over at some point, from the first byte or part way.
    bool scannedWhole;  // the scan reads it all, libxml2 never called
};

// Only the first group is scanned whole. Each malformed case is marked false as well, so every
// error the reader reports is produced after handing over, and the two reads can compare error
// text exactly. "truncated" cuts the last 20 bytes off sheet(kRows). "utf-16" passes an explicit
// length of 10 so the embedded zero bytes stay in the string.
std::vector<Case> cases() {
    return {
        {"plain sheet", sheet(kRows), true},
        {"shared strings",
         kDecl +
             "<sst count=\"2\"><si><t>a</t></si><si><r><t>b</t></r><rPh><t>x</t></rPh></si></sst>",
         true},
        {"no declaration, single quotes", "<worksheet a='1'><sheetData/></worksheet>", true},
        {"entities and references",
         sheet("<row><c "
               "t=\"inlineStr\"><is><t>&lt;&gt;&amp;&quot;&apos;&#233;&#x1F600;&#10;</t></is></c></"
               "row>"),
         true},
        {"line ends", sheet("<row><c t=\"str\"><v>a\r\nb\rc\nd\te</v></c></row>"), true},
        {"multibyte text",
         sheet("<row><c t=\"inlineStr\"><is><t>caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC "
               "\xF0\x9F\x98\x80</t></is></c></row>"),
         true},
        {"blanks in tags", sheet("<row\n r=\"1\"\t><c\r\n r=\"A1\" /></row\n>"), true},
        {"brackets in text", sheet("<row><c t=\"str\"><v>a]b]]c] ]>d</v></c></row>"), true},
        // Handed to libxml2 from the first byte.
        {"doctype", "<?xml version=\"1.0\"?><!DOCTYPE worksheet><worksheet/>", false},
        {"entity declared",
         "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY e "
         "\"x\">]><worksheet><sheetData>&e;</sheetData></worksheet>",
         false},
        {"byte order mark", "\xEF\xBB\xBF" + sheet(kRows), false},
        {"other encoding",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><worksheet><v>caf\xE9</v></worksheet>",
         false},
        {"utf-16", std::string("\xFF\xFE<\0w\0/\0>\0", 10), false},
        {"prefixed root", "<x:worksheet xmlns:x=\"urn:x\"><x:sheetData/></x:worksheet>", false},
        {"comment first", "<!-- made by hand --><worksheet/>", false},
        {"empty", "", false},
        {"not xml", "PK\x03\x04 not xml", false},
        // Handed to libxml2 part way, after rows were handed on.
        {"cdata", sheet(kRows + "<row><c t=\"str\"><v>a<![CDATA[<b>]]>c</v></c></row>"), false},
        {"comment", sheet(kRows + "<!-- note --><row><c><v>1</v></c></row>"), false},
        {"processing instruction", sheet(kRows + "<?mso x?><row/>"), false},
        {"prefixed element", sheet(kRows + "<x14ac:row><c><v>1</v></c></x14ac:row>"), false},
        {"namespace below the root", sheet(kRows + "<row xmlns:y=\"urn:y\" y:r=\"3\"/>"), false},
        {"html entity", sheet(kRows + "<row><c t=\"str\"><v>a&nbsp;b</v></c></row>"), false},
        {"entity in attribute", sheet(kRows + "<row r=\"&#51;\"/>"), false},
        {"line break in attribute", sheet(kRows + "<row r=\"3\n\"/>"), false},
        {"undeclared attribute prefix", sheet(kRows + "<row q:r=\"3\"/>"), false},
        {"non-ascii attribute", sheet(kRows + "<row r=\"\xC3\xA9\"/>"), false},
        {"non-ascii name", sheet(kRows + "<r\xC3\xA9/>"), false},
        {"greater-than in attribute", sheet(kRows + "<row r=\">\"/>"), false},
        {"spaces around equals", sheet(kRows + "<row r = \"3\"/>"), false},
        // Malformed: libxml2's error, rows before it the same.
        {"mismatched end", sheet(kRows + "<row>\n<c>\n<v>1</c></row>"), false},
        {"truncated", sheet(kRows).substr(0, sheet(kRows).size() - 20), false},
        {"truncated in text", kDecl + kRoot + "<sheetData><row><c><v>12", false},
        {"truncated in reference", kDecl + kRoot + "<sheetData><row><c><v>1&#4", false},
        {"control character", sheet(kRows + "<row><c><v>a\x01</v></c></row>"), false},
        {"cdata end in text", sheet(kRows + "<row><c><v>a]]>b</v></c></row>"), false},
        {"bad utf-8", sheet(kRows + "<row><c><v>\xC3\x28</v></c></row>"), false},
        {"surrogate", sheet(kRows + "<row><c><v>\xED\xA0\x80</v></c></row>"), false},
        {"overlong", sheet(kRows + "<row><c><v>\xC0\xAF</v></c></row>"), false},
        {"bad reference", sheet(kRows + "<row><c><v>&#0;</v></c></row>"), false},
        {"duplicate attribute", sheet(kRows + "<row r=\"1\" r=\"2\"/>"), false},
        {"attributes run together", sheet(kRows + "<row r=\"1\"s=\"2\"/>"), false},
        {"text after the root", sheet(kRows) + "\nx", false},
        {"second root", sheet(kRows) + "<worksheet/>", false},
        {"end without start", sheet(kRows + "</c>"), false},
        {"lone ampersand", sheet(kRows + "<row><c><v>a & b</v></c></row>"), false},
        {"less-than in attribute", sheet(kRows + "<row r=\"<\"/>"), false},
        {"unclosed root", kDecl + kRoot + "\n\n<sheetData>\n", false},
    };
}

// For each case and each feed size, runs the scan and libxml2 alone, and requires identical
// handler calls and identical error text. The small feed sizes 1, 3 and 17 split tags, references
// and multibyte sequences at many different offsets, so state carried between feeds is exercised.
TEST(SheetXmlReader, TellsWhatLibxml2TellsWholeAndInPieces) {
    for (const Case& c : cases()) {
        // With 1 every byte arrives alone. 3 and 17 do not divide the inputs evenly, so the cut
        // falls at a different point in each token.
        for (const size_t piece : {size_t{0}, size_t{1}, size_t{3}, size_t{17}, size_t{64}}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            const auto fast = transcribeXml(c.xml, piece, XmlScan::Fast);
            const auto slow = transcribeXml(c.xml, piece, XmlScan::Libxml2Only);
            EXPECT_EQ(fast.events, slow.events);
            EXPECT_EQ(fast.error, slow.error);
            // The fallback expectation is checked at every feed size, so splitting the input must
            // not change whether the scan hands over.
            EXPECT_EQ(!fast.fellBack, c.scannedWhole);
        }
    }
}

// OpenDocument content, for a handler that takes names with their namespaces: prefixed elements
// and references and UTF-8 in attribute values are the scan's too.
const std::string kOdfRoot =
    "<office:document-content "
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
    "office:version=\"1.3\">";

// An OpenDocument content part whose fixed body already holds prefixed elements and attributes. It
// includes references in attribute values (&apos;, &amp;, &#233;, &lt;), a table name with UTF-8,
// and nested text elements. inBody goes after the first row, inside table:table.
std::string content(const std::string& inBody) {
    return kDecl + kOdfRoot +
           "<office:font-face-decls><style:font-face style:name=\"Liberation Sans\" "
           "svg:font-family=\"&apos;Liberation Sans&apos;\"/></office:font-face-decls>\n"
           "<office:body><office:spreadsheet><table:table table:name=\"\xC3\x9C"
           "bersicht &amp; Plan\"><table:table-row table:number-rows-repeated=\"2\">"
           "<table:table-cell office:value-type=\"string\" office:string-value=\"caf&#233; "
           "&lt;b&gt;\"><text:p>a<text:s text:c=\"3\"/>b <text:span>c</text:span></text:p>"
           "</table:table-cell></table:table-row>\n" +
           inBody + "</table:table></office:spreadsheet></office:body></office:document-content>";
}

// Read through the handler that takes qualified names. "prefix declared after its use" stays in
// the scan because declarations on a tag apply to the whole tag. "one local name in two
// namespaces" stays because table:n, text:n and unprefixed n are distinct names. o and p bound to
// one URI make o:n and p:n the same name, so that case goes to libxml2.
std::vector<Case> qualifiedCases() {
    return {
        {"content", content(""), true},
        {"default namespace",
         "<doc xmlns=\"urn:d\" xmlns:p=\"urn:p\"><row p:a=\"1\"><p:c/></row></doc>", true},
        {"no namespace", "<doc><row a=\"1\"/></doc>", true},
        {"prefix declared after its use", "<o:doc o:v=\"1\" xmlns:o=\"urn:o\"><o:x/></o:doc>",
         true},
        {"references and UTF-8 in values",
         content("<table:table-row table:a=\"&lt;&gt;&amp;&quot;&apos;&#10;&#x9;&#233;&#x1F600;\" "
                 "table:b=\"&amp;\" table:c=\"caf\xC3\xA9 \xE6\x97\xA5\" table:d=\"\"/>"),
         true},
        {"references in single quotes", content("<table:table-row table:a='&apos;x&quot;'/>"),
         true},
        // Handed to libxml2.
        {"undeclared element prefix", content("<q:row/>"), false},
        {"element in the xml namespace", content("<xml:row/>"), false},
        {"namespace below the root", content("<table:row xmlns:q=\"urn:q\" q:a=\"1\"/>"), false},
        {"default namespace below the root", content("<row xmlns=\"urn:q\"/>"), false},
        {"line break in a value", content("<table:row table:a=\"1\n2\"/>"), false},
        {"tab in a value", content("<table:row table:a=\"1\t2\"/>"), false},
        {"html entity in a value", content("<table:row table:a=\"a&nbsp;b\"/>"), false},
        {"reference cut by the quote", content("<table:row table:a=\"a&amp\"/>"), false},
        {"reference to nothing", content("<table:row table:a=\"&#0;\"/>"), false},
        {"surrogate reference", content("<table:row table:a=\"&#xD800;\"/>"), false},
        {"bad utf-8 in a value", content("<table:row table:a=\"\xC3\x28\"/>"), false},
        {"cut utf-8 in a value", content("<table:row table:a=\"\xE6\x97\"/>"), false},
        {"greater-than in a value", content("<table:row table:a=\">\"/>"), false},
        {"one local name in two namespaces",
         content("<table:row table:n=\"1\" text:n=\"2\" n=\"3\"/>"), true},
        {"one name twice in one namespace",
         kDecl + "<o:doc xmlns:o=\"urn:o\" xmlns:p=\"urn:o\"><o:x o:n=\"1\" p:n=\"2\"/></o:doc>",
         false},
        {"one unprefixed name twice", content("<table:row n=\"1\" n=\"2\"/>"), false},
        {"other prefix in the end tag", content("<table:row>\n</text:row>"), false},
        {"reference in a namespace", "<o:doc xmlns:o=\"urn:&amp;\"><o:x/></o:doc>", false},
        {"prefix without a name", content("<table:/>"), false},
        {"cdata in a paragraph",
         content("<table:table-row><table:table-cell><text:p><![CDATA[x]]></text:p>"
                 "</table:table-cell></table:table-row>"),
         false},
        {"comment", content("<!-- c --><table:table-row/>"), false},
        {"truncated", content("").substr(0, content("").size() - 30), false},
    };
}

// The same comparison as for worksheets, with both reads reporting names with their namespaces,
// across the same five feed sizes.
TEST(SheetXmlReader, QualifiedNamesTellWhatLibxml2TellsWholeAndInPieces) {
    for (const Case& c : qualifiedCases()) {
        for (const size_t piece : {size_t{0}, size_t{1}, size_t{3}, size_t{17}, size_t{64}}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            const auto fast = transcribeXml(c.xml, piece, XmlScan::Fast, XmlNames::Qualified);
            const auto slow =
                transcribeXml(c.xml, piece, XmlScan::Libxml2Only, XmlNames::Qualified);
            EXPECT_EQ(fast.events, slow.events);
            EXPECT_EQ(fast.error, slow.error);
            EXPECT_EQ(!fast.fellBack, c.scannedWhole);
        }
    }
}

TEST(SheetXmlReader, ErrorsAfterTheScanNameTheirOwnLines) {
    // libxml2 takes over at the bad end tag on line 7, with v open since line 6: its message must
    // name the lines it names reading alone.
    const std::string xml = kDecl + kRoot +
                            "\n<sheetData>\n<row r=\"1\">\n<c><v>1</v></c><c>\n<v>\n"
                            "2</c></row></sheetData></worksheet>";
    // Fed whole. The scan reads up to the mismatch and hands over there, so libxml2's line count
    // must start from the lines the scan already consumed.
    const auto fast = transcribeXml(xml, 0, XmlScan::Fast);
    EXPECT_TRUE(fast.fellBack);
    // Checks the line numbers themselves, so the test does not pass merely because both messages
    // lack them.
    EXPECT_NE(fast.error.find("v line 6 and c at line 7"), std::string::npos) << fast.error;
    // The whole message must match, not just the line numbers.
    EXPECT_EQ(fast.error, transcribeXml(xml, 0, XmlScan::Libxml2Only).error);
}

// Everything a read hands over, written out: a difference shows as a line of text.
std::string readBothWaysKey(const fs::path& path) {
    using namespace kestrium::sheets;
    // Turns every callback into a line of text, so two reads compare as a single string and any
    // difference shows as a differing line.
    struct Writer : SheetSink {
        std::ostringstream out;
        // The index and the declared count are written too, so a read that skips or renumbers a
        // sheet differs.
        bool beginSheet(const std::string& name, int index, uint64_t declared) override {
            out << "sheet " << index << " '" << name << "' " << declared << "\n";
            return true;
        }
        bool row(const Row& row) override {
            // Each cell prints its column and its offset and length, so a cell whose bounds shift
            // by a single byte differs.
            out << row.number << ": " << row.text << "\n";
            for (size_t i = 0; i < row.cellCount; ++i) {
                const CellSpan& c = row.cells[i];
                out << "  " << c.column << " " << c.offset << "+" << c.length;
                // Hexfloat prints the stored double exactly; for example, 1.5 prints as 0x1.8p+0.
                // A difference in the last bit of a parsed number therefore shows, where default
                // decimal output could round it away. defaultfloat resets the stream so later
                // lines are not hex.
                if (c.hasNumber) out << " = " << std::hexfloat << c.number << std::defaultfloat;
                out << "\n";
            }
            return true;
        }
        // Writes the cause as a number next to the message, so both the kind of failure and its
        // wording must agree. This sink does not throw, so the read goes on to later sheets.
        void sheetFailed(const ReadError& e) override {
            out << "failed " << static_cast<int>(e.cause()) << " " << e.what() << "\n";
        }
        void warning(const ReadError& e) override { out << "warning " << e.what() << "\n"; }
    } writer;
    // A ReadError from opening or reading goes into the key rather than out of the test, so
    // whole-workbook failures are also compared both ways.
    try {
        openWorkbook(path)->read(writer);
    } catch (const ReadError& e) {
        writer.out << "cannot read " << static_cast<int>(e.cause()) << " " << e.what() << "\n";
    }
    // Everything the read handed over, in the order it was handed over.
    return writer.out.str();
}

// The key read with the scan, then with libxml2 alone.
std::pair<std::string, std::string> readBothWays(const fs::path& path) {
    ::unsetenv("KESTRIUM_XML_PARSER");
    // Read with the variable cleared, the default path the test treats as the scan.
    std::string fast = readBothWaysKey(path);
    ::setenv("KESTRIUM_XML_PARSER", "libxml2", 1);
    // Read again with the variable set to libxml2. The variable is cleared afterwards so later
    // reads in the process start from the default.
    std::string slow = readBothWaysKey(path);
    ::unsetenv("KESTRIUM_XML_PARSER");
    return {std::move(fast), std::move(slow)};
}

// The workbooks whose parts the scan reads: OOXML packages and OpenDocument, packaged and flat.
bool isScanned(const fs::path& p) {
    // A plain string comparison, so the extension must match exactly in case: ".XLSX" is not
    // counted.
    const std::string ext = p.extension().string();
    return ext == ".xlsx" || ext == ".xlsm" || ext == ".xltx" || ext == ".xltm" || ext == ".ods" ||
           ext == ".fods";
}

// Walks the folder and its subfolders. Each regular file with one of the scanned extensions is
// read both ways, and the two keys must match.
void expectSameBothWays(const fs::path& folder) {
    int read = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file() || !isScanned(entry.path())) continue;
        SCOPED_TRACE(entry.path().string());
        const auto [fast, slow] = readBothWays(entry.path());
        EXPECT_EQ(fast, slow);
        ++read;
    }
    // Fails when nothing was read, so a wrong or empty folder cannot pass with zero comparisons.
    EXPECT_GT(read, 0) << "no workbooks under " << folder;
}

// KESTRIUM_FIXTURES is the fixture folder given to the build.
TEST(SheetXmlReader, FixtureWorkbooksReadTheSameBothWays) {
    expectSameBothWays(fs::path(KESTRIUM_FIXTURES));
}

TEST(SheetXmlReader, CorpusWorkbooksReadTheSameBothWays) {
    KESTRIUM_SKIP_WITHOUT_CORPUS();
    // The shared corpus, walked the same way as the fixtures.
    expectSameBothWays(kestrium::test::corpusDir());
}

// What the generated workbooks draw their choices from: a generator of the variant's own, one of
// a list, and texts of up to six of a format's tricky pieces.
class RandomChoices {
public:
    // Seeded with the variant number. std::mt19937 yields the same sequence for a given seed, so
    // with one standard library a variant number from the trace rebuilds the same book.
    explicit RandomChoices(unsigned variant) : m_random(variant) {}

    // Both ends are included, so pick(0, 3) == 0 holds one time in four and pick(0, 1) is a coin
    // flip.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }

    template <size_t N>
    const char* oneOf(const char* const (&choices)[N]) {
        // Draws an index from 0 to N - 1; N is taken from the array's own type, so it always
        // matches the list.
        return choices[static_cast<size_t>(pick(0, static_cast<int>(N) - 1))];
    }

    // Up to six pieces, each the texts both formats share (references, line ends, several
    // scripts, brackets a CDATA end is made of) or one of the format's own.
    std::string text(const std::vector<const char*>& own) {
        // 19 pieces. "]" and "]]" can land side by side to build longer bracket runs, and several
        // pieces are references the reader must resolve.
        static const char* const shared[] = {"word",
                                             " ",
                                             "  ",
                                             "two words",
                                             "&amp;",
                                             "&lt;b&gt;",
                                             "&#233;",
                                             "&#x4E2D;",
                                             "\r\n",
                                             "\n",
                                             "\t",
                                             "caf\xC3\xA9",
                                             "\xE6\x97\xA5\xE6\x9C\xAC",
                                             "\xF0\x9F\x98\x80",
                                             "]",
                                             "]]",
                                             "&quot;",
                                             "'",
                                             "12"};
        // Index k below 19 picks a shared piece and anything higher picks own[k - 19]. With the
        // worksheet's four own pieces there are 23 kinds, and k = 20 gives own[1].
        const int kinds = static_cast<int>(std::size(shared) + own.size());
        std::string t;
        // Zero pieces is possible, so empty texts are generated too.
        const int n = pick(0, 6);
        for (int i = 0; i < n; ++i) {
            const auto k = static_cast<size_t>(pick(0, kinds - 1));
            t += k < std::size(shared) ? shared[k] : own[k - std::size(shared)];
        }
        return t;
    }

private:
    // The single generator for the whole book, so the order of the pick calls decides every
    // choice.
    std::mt19937 m_random;
};

// Generated workbooks: cells of every type with texts full of what the scan must get right
// (references, line ends, escapes, several scripts), laid out differently from book to book,
// and now and then something the scan leaves to libxml2, or damage.
class RandomBook : public RandomChoices {
public:
    // Same seed rule as the base class: one book per variant.
    explicit RandomBook(unsigned variant) : RandomChoices(variant) {}

    // A cell's text: the pieces both formats share, and the spreadsheet's own escapes of
    // control characters, a lone CR and a number's exponent.
    std::string text() { return RandomChoices::text({"\r", "_x000D_", "_x0009_", "-3.5e2"}); }

    // A worksheet of 0 to 40 rows with up to four cells each, columns A to D, numbered from row 1.
    std::string sheet(int strings) {
        // Decided once per sheet: about a quarter of sheets put a newline in each blank spot, the
        // rest put nothing.
        const char* blank = pick(0, 3) == 0 ? "\n" : "";
        std::string x =
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
            "xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\">";
        // Half the sheets carry a dimension, so the reader sees sheets both with and without one.
        if (pick(0, 1)) x += "<dimension ref=\"A1:D40\"/>";
        x += "<sheetData>";
        x += blank;
        const int rows = pick(0, 40);
        for (int r = 1; r <= rows; ++r) {
            x += "<row r=\"" + std::to_string(r) + "\"";
            // One row in three carries spans and the prefixed dyDescent attribute, whose prefix
            // the root declares.
            if (pick(0, 2) == 0) x += " spans=\"1:4\" x14ac:dyDescent=\"0.25\"";
            x += ">";
            const int cells = pick(0, 4);
            for (int c = 0; c < cells; ++c) {
                // Column letter from the cell's position and row number from r; for example, c = 2
                // and r = 7 give "C7".
                const std::string ref =
                    std::string(1, static_cast<char>('A' + c)) + std::to_string(r);
                // One cell in five has no r attribute, so the reader must place it by position.
                const std::string at = pick(0, 4) == 0 ? "" : " r=\"" + ref + "\"";
                const std::string style =
                    pick(0, 3) == 0 ? " s=\"" + std::to_string(pick(0, 2)) + "\"" : "";
                // Seven kinds of cell; the default branch is kind 6, an error value.
                switch (pick(0, 6)) {
                    case 0:
                        x += "<c" + at + " t=\"s\"" + style + "><v>" +
                             std::to_string(pick(0, strings)) + "</v></c>";
                        break;
                    case 1:
                        x += "<c" + at + " t=\"inlineStr\"><is><t xml:space=\"preserve\">" +
                             text() + "</t>" + (pick(0, 3) == 0 ? "<rPh><t>ph</t></rPh>" : "") +
                             "</is></c>";
                        break;
                    case 2:
                        // A formula cell whose cached value is free text.
                        x += "<c" + at + " t=\"str\"><f>A1</f><v>" + text() + "</v></c>";
                        break;
                    case 3:
                        // Builds the number from two draws: -12 and 5 give "-12.5", and 0 and 99
                        // give "0.99".
                        x += "<c" + at + style + "><v>" + std::to_string(pick(-1000, 1000)) + "." +
                             std::to_string(pick(0, 99)) + "</v></c>";
                        break;
                    case 4:
                        x += "<c" + at + " t=\"b\"><v>" + std::to_string(pick(0, 1)) + "</v></c>";
                        break;
                    case 5:
                        x += "<c" + at + style + "/>";
                        break;
                    default:
                        x += "<c" + at + " t=\"e\"><v>#N/A</v></c>";
                        break;
                }
                // About one cell in six is followed by the sheet's blank.
                if (pick(0, 5) == 0) x += blank;
            }
            x += "</row>";
            x += blank;
            // About one row in 61 is followed by something from odd(), so most books are scanned
            // whole and some hand over or fail part way.
            if (pick(0, 60) == 0) x += odd();
        }
        // An element after sheetData, so the part does not end right at the last row.
        x += "</sheetData><pageMargins left=\"0.7\" right=\"0.7\"/></worksheet>";
        return x;
    }

    // count items: about one in three is a two-run rich string with a phonetic part, the rest are
    // plain.
    std::string sharedStrings(int count) {
        std::string x =
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
        for (int i = 0; i < count; ++i) {
            if (pick(0, 2) == 0) {
                x += "<si><r><rPr><b/></rPr><t>" + text() +
                     "</t></r><r><t xml:space=\"preserve\">" + text() +
                     "</t></r><rPh sb=\"0\" eb=\"1\"><t>ph</t></rPh></si>";
            } else {
                x += "<si><t>" + text() + "</t></si>";
            }
            // About one item in 81 is followed by an odd piece.
            if (pick(0, 80) == 0) x += odd();
        }
        return x + "</sst>";
    }

    // Something the scan hands to libxml2, or damage.
    std::string odd() {
        // Each piece either makes the scan hand over to libxml2 or makes the part malformed;
        // "\x01", "]]>", the mismatched end and the duplicate r are damage.
        static const std::vector<std::string> odd = {
            "<!-- a comment -->",      "<![CDATA[<x>]]>",        "<x14ac:ext/>", "<?pi?>", "&nbsp;",
            "</mismatched>",           "<c r=\"A1\" r=\"B1\"/>", "\x01",         "\xFF",   "]]>",
            "<row xmlns:q=\"urn:q\"/>"};
        // Draws an index from 0 to size - 1.
        return odd[static_cast<size_t>(pick(0, static_cast<int>(odd.size()) - 1))];
    }
};

// Writes a two-sheet package to path, replacing whatever was there. Sheet One and Sheet Two both
// draw shared-string indices against the same count.
void writeBook(const fs::path& path, unsigned variant) {
    RandomBook random(variant);
    // Drawn before any part is built, so the shared-string count is the first choice the seed
    // makes.
    const int strings = random.pick(0, 30);
    // The relationships namespace is the same prefix without its trailing slash.
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    // Elements of a braced list are evaluated in order, so shared strings, then sheet1, then
    // sheet2 always take the generator's draws in the same order.
    const std::vector<std::pair<std::string, std::string>> parts = {
        {"[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
        {"_rels/.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"r1\" Type=\"" +
             rel + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml",
         "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"" +
             rel.substr(0, rel.size() - 1) +
             "\"><sheets><sheet name=\"One\" sheetId=\"1\" r:id=\"r1\"/><sheet name=\"Two\" "
             "sheetId=\"2\" "
             "r:id=\"r2\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"r1\" Type=\"" +
             rel +
             "worksheet\" Target=\"worksheets/sheet1.xml\"/>"
             "<Relationship Id=\"r2\" Type=\"" +
             rel +
             "worksheet\" Target=\"worksheets/sheet2.xml\"/>"
             "<Relationship Id=\"r3\" Type=\"" +
             rel +
             "sharedStrings\" Target=\"sharedStrings.xml\"/>"
             "<Relationship Id=\"r4\" Type=\"" +
             rel + "styles\" Target=\"styles.xml\"/></Relationships>"},
        {"xl/styles.xml",
         "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><numFmts>"
         "<numFmt numFmtId=\"164\" formatCode=\"0.0\"/></numFmts><cellXfs><xf numFmtId=\"0\"/>"
         "<xf numFmtId=\"164\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>"},
        {"xl/sharedStrings.xml", random.sharedStrings(strings)},
        {"xl/worksheets/sheet1.xml", random.sheet(strings)},
        {"xl/worksheets/sheet2.xml", random.sheet(strings)},
    };
    int error = 0;
    // ZIP_TRUNCATE empties the file left by the previous variant, so each read sees only this
    // variant's parts.
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, text] : parts)
        zip_file_add(zip, name.c_str(), zip_source_buffer(zip, text.data(), text.size(), 0), 0);
    // The archive is written at close, so this is where a write failure shows.
    ASSERT_EQ(zip_close(zip), 0);
}

// 300 seeds, each a different book. One temp file named by process id is reused for all of them,
// so concurrent test runs do not share it.
TEST(SheetXmlReader, GeneratedWorkbooksReadTheSameBothWays) {
    const fs::path path =
        fs::temp_directory_path() / ("kestrium-scan-" + std::to_string(::getpid()) + ".xlsx");
    for (unsigned variant = 1; variant <= 300; ++variant) {
        SCOPED_TRACE("variant " + std::to_string(variant));
        writeBook(path, variant);
        const auto [fast, slow] = readBothWays(path);
        EXPECT_EQ(fast, slow);
    }
    // The error_code overload keeps a missing file from throwing at the end.
    std::error_code ignored;
    fs::remove(path, ignored);
}

// Generated OpenDocument spreadsheets, flat: every kind of cell the reader takes apart, texts
// with references, runs of white space and several scripts, attribute values as writers leave
// them, and now and then something the scan leaves to libxml2, or damage.
class RandomOdfBook : public RandomChoices {
public:
    // Same seed rule as the worksheet books.
    explicit RandomOdfBook(unsigned variant) : RandomChoices(variant) {}

    // A flat document: one XML file holding the whole spreadsheet. tbl is bound to the same URI as
    // table, which odd() uses to make a duplicate attribute.
    std::string document() {
        std::string x =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
            "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
            "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
            "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
            "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
            "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
            "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
            "xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1."
            "0\" "
            "xmlns:tbl=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" office:version=\"1.3\" "
            "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\">\n"
            "<office:font-face-decls><style:font-face style:name=\"Liberation Sans\" "
            "svg:font-family=\"&apos;Liberation Sans&apos;\"/></office:font-face-decls>\n"
            "<office:body><office:spreadsheet>";
        // At least one table and at most three.
        const int tables = pick(1, 3);
        for (int t = 0; t < tables; ++t) x += table();
        return x + "</office:spreadsheet></office:body></office:document>";
    }

private:
    // The same shared pieces plus one longer plain run.
    std::string text() { return RandomChoices::text({"a longer run of plain words"}); }

    // An attribute value as a writer may leave it: references, quotes of the other kind, UTF-8.
    std::string value() {
        // "it's" works inside the double quotes every attribute here uses, and the empty string
        // covers an empty value.
        static const char* const values[] = {"plain",
                                             "A &amp; B",
                                             "&lt;&gt;",
                                             "caf&#233;",
                                             "&apos;quoted&apos;",
                                             "it's",
                                             "\xC3\x9C"
                                             "bersicht",
                                             "&#x1F600;",
                                             "",
                                             "1 2  3"};
        return oneOf(values);
    }

    // Paragraph text with 0 to 3 inner elements, each followed by more text, so text is split
    // around elements.
    std::string paragraph() {
        std::string p = "<text:p>" + text();
        const int inner = pick(0, 3);
        for (int i = 0; i < inner; ++i) {
            switch (pick(0, 4)) {
                case 0:
                    p +=
                        "<text:span text:style-name=\"" + value() + "\">" + text() + "</text:span>";
                    break;
                case 1:
                    // Space runs of 1 to 4.
                    p += "<text:s text:c=\"" + std::to_string(pick(1, 4)) + "\"/>";
                    break;
                case 2:
                    p += pick(0, 1) ? "<text:tab/>" : "<text:line-break/>";
                    break;
                case 3:
                    p += "<text:a text:style-name=\"" + value() + "\">" + text() + "</text:a>";
                    break;
                default:
                    p += "<text:s/>";
                    break;
            }
            p += text();
        }
        return p + "</text:p>";
    }

    // About one cell in six repeats over 1 to 3 columns; the date, covered, annotated and some
    // other kinds never take repeat.
    std::string cell() {
        const std::string repeat = pick(0, 5) == 0 ? " table:number-columns-repeated=\"" +
                                                         std::to_string(pick(1, 3)) + "\""
                                                   : "";
        // Eight kinds; the default branch is kind 7, a boolean.
        switch (pick(0, 7)) {
            case 0:
                return "<table:table-cell office:value-type=\"string\" "
                       "calcext:value-type=\"string\"" +
                       repeat + ">" + paragraph() + (pick(0, 3) == 0 ? paragraph() : "") +
                       "</table:table-cell>";
            case 1:
                return "<table:table-cell office:value-type=\"float\" office:value=\"" +
                       std::to_string(pick(-999, 999)) + "." + std::to_string(pick(0, 99)) + "\"" +
                       repeat + ">" + (pick(0, 1) ? "<text:p>shown</text:p>" : "") +
                       "</table:table-cell>";
            case 2:
                // The day is a single digit from 1 to 9 appended to a prefix that ends in 0, so it
                // always has two digits.
                return "<table:table-cell office:value-type=\"date\" "
                       "office:date-value=\"2024-03-0" +
                       std::to_string(pick(1, 9)) + "T14:30:00\"/>";
            case 3:
                return "<table:table-cell office:value-type=\"string\" office:string-value=\"" +
                       value() + "\"" + repeat + "/>";
            case 4:
                return "<table:table-cell" + repeat + "/>";
            case 5:
                return "<table:covered-table-cell/>";
            case 6:
                // The annotation holds its own paragraph before the cell's, so the reader must
                // tell the two apart.
                return "<table:table-cell office:value-type=\"string\"><office:annotation>"
                       "<dc:creator>me</dc:creator><text:p>note</text:p></office:annotation>" +
                       paragraph() + "</table:table-cell>";
            default:
                return "<table:table-cell office:value-type=\"boolean\" "
                       "office:boolean-value=\"true\"" +
                       repeat + "/>";
        }
    }

    // Table names with references and UTF-8, which must come out resolved in beginSheet.
    std::string table() {
        static const char* const names[] = {"One", "Caf&#233;", "A &amp; B",
                                            "\xE6\x97\xA5\xE6\x9C\xAC", "Q&apos;s"};
        std::string x = std::string("<table:table table:name=\"") + oneOf(names) + "\">";
        // Half the tables declare four columns.
        if (pick(0, 1)) x += "<table:table-column table:number-columns-repeated=\"4\"/>";
        const int rows = pick(0, 30);
        for (int r = 0; r < rows; ++r) {
            x += "<table:table-row";
            // About one row in seven repeats 1 to 3 times.
            if (pick(0, 6) == 0)
                x += " table:number-rows-repeated=\"" + std::to_string(pick(1, 3)) + "\"";
            x += ">";
            const int cells = pick(0, 5);
            for (int c = 0; c < cells; ++c) x += cell();
            x += "</table:table-row>";
            if (pick(0, 2) == 0) x += "\n";
            // About one row in 51 is followed by an odd piece.
            if (pick(0, 50) == 0) x += odd();
        }
        return x + "</table:table>";
    }

    // Something the scan hands to libxml2, or damage.
    std::string odd() {
        // "<q:row/>" has an undeclared prefix. table:n and tbl:n name one attribute twice, since
        // both prefixes are bound to the same URI in document().
        static const char* const odd[] = {
            "<!-- a comment -->",
            "<table:table-row><table:table-cell><text:p><![CDATA[<x>]]></text:p></table:table-cell>"
            "</table:table-row>",
            "<q:row/>",
            "<table:table-row table:a=\"1\t2\"/>",
            "<table:table-row xmlns:q=\"urn:q\"/>",
            "<table:table-row table:a=\"&nbsp;\"/>",
            "</table:mismatched>",
            "<table:table-row table:n=\"1\" tbl:n=\"2\"/>",
            "\x01",
            "\xFF",
            "<?pi?>"};
        // Draws one entry, any of the eleven.
        return oneOf(odd);
    }
};

// The same comparison for flat OpenDocument files, reusing one temp path named by process id.
TEST(SheetXmlReader, GeneratedOpenDocumentsReadTheSameBothWays) {
    const fs::path path =
        fs::temp_directory_path() / ("kestrium-scan-" + std::to_string(::getpid()) + ".fods");
    for (unsigned variant = 1; variant <= 300; ++variant) {
        SCOPED_TRACE("variant " + std::to_string(variant));
        {
            RandomOdfBook book(variant);
            // The temporary stream closes at the end of the statement, so the file is complete
            // before it is read. The braces end book's life with it.
            std::ofstream(path, std::ios::binary) << book.document();
        }
        const auto [fast, slow] = readBothWays(path);
        // Both keys, including any failure lines, must match.
        EXPECT_EQ(fast, slow);
    }
    std::error_code ignored;
    // Removal errors are ignored.
    fs::remove(path, ignored);
}

}  // namespace
