// Number formats: the text shown for a number under General, the built-in format ids and custom
// codes. Expected texts are what a spreadsheet application shows in a wide cell.
#include "numfmt/number_format.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrium::numfmt {
namespace {

struct GeneralCase {
    double value;
    const char* text;
};

TEST(NumberFormat, GeneralShowsUpToFifteenSignificantDigits) {
    const GeneralCase cases[] = {
        {0, "0"},
        {3, "3"},
        {-3.25, "-3.25"},
        {0.1, "0.1"},
        {1.0 / 3, "0.333333333333333"},
        {0.30000000000000004, "0.3"},
        {4.9999999999999996, "5"},
        {1.999999999999999, "2"},
        {12345.6789012345678, "12345.6789012346"},
        {123456789012345, "123456789012345"},
        {100000, "100000"},
        {1e15, "1000000000000000"},
        {1e16, "1E+16"},
        {12345678901234567.0, "1.23456789012346E+16"},
        {1e20, "1E+20"},
        {-1e20, "-1E+20"},
        {1e100, "1E+100"},
        // Small magnitudes: plain down to 1E-04; below, plain while 16 decimals hold the digits
        // and down to 1E-09 only; either side of that edge, with a sign or without.
        {0.00001, "0.00001"},
        {-0.00001234, "-0.00001234"},
        {0.000123456789012345, "0.000123456789012345"},
        {1.23456789012e-5, "0.0000123456789012"},
        {1.234567890123e-5, "1.234567890123E-05"},
        {-1.23456789012e-5, "-0.0000123456789012"},
        {-1.234567890123e-5, "-1.234567890123E-05"},
        {1.3040213382864886e-05, "1.30402133828649E-05"},
        {1.00000000001e-5, "0.0000100000000001"},
        {1.000000000001e-5, "1.000000000001E-05"},
        {1.2345678901e-6, "0.0000012345678901"},
        {1.23456789012e-6, "1.23456789012E-06"},
        {1.234567891e-7, "0.0000001234567891"},
        {1.2345678912e-7, "1.2345678912E-07"},
        {0.000000123456789012345, "1.23456789012345E-07"},
        {1.2345678e-9, "0.0000000012345678"},
        {1.23456789e-9, "1.23456789E-09"},
        {1e-9, "0.000000001"},
        {1e-10, "1E-10"},
        {1.5e-10, "1.5E-10"},
        {1e-300, "1E-300"},
        // A hair below a power of ten counts as that power: plain, to at most 20 decimals.
        {9.99999999999999e-5, "0.0000999999999999999"},
        {9.99999999999999e-6, "0.00000999999999999999"},
        {9.9999999999999e-6, "9.9999999999999E-06"},
        {9.99999999999999e-7, "0.000001"},
        {9.99999999999999e-10, "0.000000001"},
        {9.9999999999999e-10, "9.9999999999999E-10"},
        {9.99999999999999e-11, "9.99999999999999E-11"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatGeneral(c.value), c.text) << "value " << c.value;
        EXPECT_EQ(formatNumber(c.value, "General"), c.text) << "value " << c.value;
    }
}

struct FormatCase {
    const char* code;
    double value;
    const char* text;
};

void expectAll(std::initializer_list<FormatCase> cases, bool date1904 = false) {
    for (const auto& c : cases) {
        EXPECT_EQ(formatNumber(c.value, c.code, date1904), c.text)
            << "code '" << c.code << "' value " << c.value;
    }
}

TEST(NumberFormat, FixedDecimalsThousandsAndPercent) {
    expectAll({
        {"0", 1234.5, "1235"},
        {"0", -1234.5, "-1235"},
        {"0.00", 0.125, "0.13"},  // half away from zero, not to even
        {"0.00", 1234567.891, "1234567.89"},
        {"#,##0", 1234567.891, "1,234,568"},
        {"#,##0", 0, "0"},
        {"#,##0.00", -1234.5, "-1,234.50"},
        {"#,###", 0, ""},
        {"#.##", 0.125, ".13"},
        {"#.##", 1234.5, "1234.5"},
        {"0.0?", 1234.5, "1234.5 "},
        {"00000", -1234.5, "-01235"},
        {"000-00-0000", 1234567.891, "001-23-4568"},
        {"#,##0,", 1234567.891, "1,235"},
        {"0.0,,\"M\"", 1234567.891, "1.2M"},
        {"0%", 0.125, "13%"},
        {"0.00%", 0.125, "12.50%"},
        {"0%;-0%;\"zero\"", 0, "zero"},
        {"\"Total: \"0", -1234.5, "-Total: 1235"},
        {"General\" u\"", 0.125, "0.125 u"},
        {"@", 1234.5, "1234.5"},
    });
}

TEST(NumberFormat, CurrencyAccountingAndSections) {
    expectAll({
        {"$#,##0_);($#,##0)", 1234.5, "$1,235 "},
        {"$#,##0_);($#,##0)", -1234.5, "($1,235)"},
        {"$#,##0;-$#,##0", -1234.5, "-$1,235"},
        {"\\$* #,##0", -1234.5, "-$1,235"},
        {"[$\xE2\x82\xAC-407]#,##0.00", -1234.5,
         "-\xE2\x82\xAC"
         "1,234.50"},
        {"#,##0.00 \"EUR\";[Red]-#,##0.00 \"EUR\"", -1234.5, "-1,234.50 EUR"},
        {"0.00_);[Red](0.00)", -1234.5, "(1234.50)"},
        {"[>=100]\"big\";[<0]\"neg\";\"small\"", 45306.75, "big"},
        {"[>=100]\"big\";[<0]\"neg\";\"small\"", -1234.5, "neg"},
        {"[>=100]\"big\";[<0]\"neg\";\"small\"", 0.125, "small"},
    });
    // The accounting formats pad with spaces where a cell leaves room.
    EXPECT_EQ(formatNumber(1234.5, builtinFormatCode(44)), " $1,234.50 ");
    EXPECT_EQ(formatNumber(-1234.5, builtinFormatCode(42)), " $(1,235)");
    EXPECT_EQ(formatNumber(0, builtinFormatCode(41)), " - ");
}

TEST(NumberFormat, ScientificAndFractions) {
    expectAll({
        {"0.00E+00", 45306.75, "4.53E+04"},
        {"0.00E+00", 0.125, "1.25E-01"},
        {"0.00E+00", 0, "0.00E+00"},
        {"0.00E+00", 9.999, "1.00E+01"},
        {"0.00E-00", 45306.75, "4.53E04"},
        {"##0.0E+0", 45306.75, "45.3E+3"},
        {"##0.0E+0", 0.125, "125.0E-3"},
        {"# ?/?", 45306.75, "45306 3/4"},
        {"# ?/?", 0.125, " 1/8"},
        {"# ?/?", 0, "0"},
        {"# ?/?", 1234567.891, "1234567 8/9"},
        {"# ?\?/??", 1234567.891, "1234567 49/55"},
        {"# ?/8", 45306.75, "45306 6/8"},
        {"?/?", 1234.5, "2469/2"},
        {"?/?", 0, "0/1"},
    });
}

TEST(NumberFormat, DatesAndTimes) {
    expectAll({
        {"yyyy-mm-dd", 45306.75, "2024-01-15"},
        {"m/d/yyyy", 45306.75, "1/15/2024"},
        {"m/d/yyyy", 0, "12/30/1899"},
        {"m/d/yyyy", 61, "3/1/1900"},
        {"m/d/yyyy", -1234.5, "8/12/1896"},
        {"d-mmm-yy", 1234.5, "18-May-03"},
        {"mmm-yy", 45306.75, "Jan-24"},
        {"mmmmm d ddd", 45306.75, "J 15 Mon"},
        {"[$-409]dddd, mmmm d, yyyy", 45306.75, "Monday, January 15, 2024"},
        {"dd/mm/yyyy", 45306.75, "15/01/2024"},
        {"yy\"\xE5\xB9\xB4\"m\"\xE6\x9C\x88\"d\"\xE6\x97\xA5\"", 45306.75,
         "24\xE5\xB9\xB4"
         "1\xE6\x9C\x88"
         "15\xE6\x97\xA5"},
        {"h:mm AM/PM", 45306.75, "6:00 PM"},
        {"h:mm:ss AM/PM", 0, "12:00:00 AM"},
        {"h AM/PM", 0.125, "3 AM"},
        {"h:mm", 1234567.891, "21:23"},
        {"h:mm:ss", 1234567.891, "21:23:02"},
        {"mm:ss", 1234567.891, "23:02"},
        {"mm:ss.0", 1234567.891, "23:02.4"},
        {"yyyy-mm-dd hh:mm:ss.00", 1234567.891, "5280-02-15 21:23:02.40"},
        {"m/d/yyyy h:mm", 45306.75, "1/15/2024 18:00"},
        {"[h]:mm:ss", 1234.5, "29628:00:00"},
        {"[h]:mm:ss", -1234.5, "-29628:00:00"},
        {"[h]:mm", 0.125, "3:00"},
        {"[mm]:ss", 0.125, "180:00"},
        // 23:59:59.6 shows as the next day's midnight.
        {"yyyy-mm-dd hh:mm:ss", 45306.0 + 86399.6 / 86400, "2024-01-16 00:00:00"},
    });
    expectAll({{"yyyy-mm-dd", 0, "1904-01-01"}, {"yyyy-mm-dd", 43844, "2024-01-15"}}, true);
}

// Era codes under a Japanese locale count years from the era's first day; without one, e is the
// year and g shows nothing. Serials: 32515 is 1989-01-07, the last day of Showa; 43585 and 43586
// are 2019-04-30 and 2019-05-01, either side of Reiwa's first day.
TEST(NumberFormat, JapaneseEras) {
    expectAll({
        {"[$-411]ggge\"年\"m\"月\"d\"日\"", 42064, "平成27年3月1日"},
        {"[$-411]e", 42064, "27"},
        {"[$-411]ee", 37000, "13"},
        {"[$-411]ee", 38000, "16"},
        {"[$-411]ge.m.d", 42064, "H27.3.1"},
        {"[$-411]gge", 42064, "平27"},
        {"[$-411]ggge", 32515, "昭和64"},
        {"[$-411]ggge", 32516, "平成1"},
        {"[$-411]ggge", 43585, "平成31"},
        {"[$-411]ggge", 43586, "令和1"},
        {"[$-ja-JP-x-gannen]ggge\"年\"", 43586, "令和元年"},
        {"[$-ja-JP-x-gannen]ggge\"年\"", 44197, "令和3年"},
        {"[$-411]ggge", 400, "明治34"},
        {"[$-411]ggge", 5000, "大正2"},
        {"[$-ja-JP]ggge", 10000, "昭和2"},
        // The locale's high digits choose a calendar or digits; its language stays Japanese.
        {"[$-30411]ggge", 42064, "平成27"},
        {"e", 42064, "2015"},
        {"[$-409]e\"/\"m", 42064, "2015/3"},
        {"[$-409]ggge", 42064, "2015"},
        // E+ stays an exponent.
        {"0.0E+00", 42064, "4.2E+04"},
    });
}

TEST(NumberFormat, BuiltinIds) {
    EXPECT_EQ(builtinFormatCode(0), "General");
    EXPECT_EQ(builtinFormatCode(49), "@");
    EXPECT_EQ(builtinFormatCode(14), "m/d/yyyy");
    EXPECT_EQ(builtinFormatCode(164), "");  // custom ids come from the workbook
    EXPECT_EQ(builtinFormatCode(-1), "");
    EXPECT_EQ(formatNumber(45306.75, builtinFormatCode(22)), "1/15/2024 18:00");
    EXPECT_EQ(formatNumber(1234.5, builtinFormatCode(37)), "1,235 ");
    EXPECT_EQ(formatNumber(-1234.5, builtinFormatCode(39)), "(1,234.50)");
    EXPECT_EQ(formatNumber(1234567.891, builtinFormatCode(47)), "23:02.4");
}

TEST(NumberFormat, OddCodesNeverFail) {
    // Unbalanced quotes and brackets, empty sections, huge dates: text comes back, no crash.
    const char* codes[] = {"\"open",     "[Red",   "0;;", ";;;",
                           "[h",         "\\",     "_",   "*",
                           "0.0E+",      "?/",     "/",   "#,##0.00;(#,##0.00);\"-\";@",
                           "yyyy-mm-dd", "[<>5]0", "E+0"};
    const double values[] = {0, -1, 1e300, -1e300, 5, 0.5, 1e-300};
    for (const char* code : codes) {
        for (const double v : values) {
            EXPECT_NO_THROW(formatNumber(v, code)) << code;
        }
    }
    EXPECT_EQ(formatNumber(1e300, "yyyy-mm-dd"), "1E+300");
    EXPECT_EQ(formatNumber(0, "0;-0;;@"), "");
}

TEST(NumberFormat, TextSectionsShowAroundTextCells) {
    // What the spreadsheet application we compare with exports for text cells under these codes.
    struct Case {
        const char* code;
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        {"_(* #,##0_);_(* (#,##0);_(* \"-\"??_);_(@_)", "HPL Monetization:", " HPL Monetization: "},
        {"_(* #,##0_);_(* (#,##0);_(* \"-\"??_);_(@_)", "    transfer date", "     transfer date "},
        {"_-@_-", "40,26", " 40,26 "},
        {"\"Name: \"@", "Gas", "Name: Gas"},
        {"\\[@\\]", "Gas", "[Gas]"},
        {"_0@_W", "Gas", "  Gas   "},  // blanks as wide as the character
        {"_M@_m_i", "Gas", "   Gas    "},
        {"_@@", "Gas", "   Gas"},
        {"_\"@", "Gas", " Gas"},
        {"@@", "Gas", "GasGas"},
        {"*-@", "Gas", "Gas"},  // fills are dropped
        {"@*x", "Gas", "Gas"},
        {"[Red]@", "Gas", "Gas"},
        {"0;-0;0;\"x\"", "Gas", "x"},  // a fourth section without @ replaces the text
        {";;;", "Gas", ""},
        {"0;0;0;@\" suffix\"", "trail  ", "trail   suffix"},
        {"General;General;General;[Blue]@\"!\"", "Gas", "Gas!"},
        {"0;0;0;@@\"q\"", "Gas", "GasGasq"},
        {"0;0;0;\"né \"@", "Gas", "né Gas"},
        // No text section: the text shows as it is.
        {"@", "  lead", "  lead"},
        {"General", "Gas", "Gas"},
        {"0.00", "Gas", "Gas"},
        {"0;@", "Gas", "Gas"},
        {"0;0;@", "Gas", "Gas"},
        {"\"a\"@\"b\";\"c\"", "Gas", "Gas"},
        {"yyyy-mm-dd", "Gas", "Gas"},
        {"", "Gas", "Gas"},
        // Broken codes end where the code ends.
        {"0;0;0;\"open", "Gas", "open"},
        {"0;0;0;[Red", "Gas", ""},
        {"0;0;0;@_", "Gas", "Gas"},
        {"0;0;0;@\\", "Gas", "Gas"},
        {"0;0;0;@*", "Gas", "Gas"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatText(c.text, c.code), c.shown) << c.code;
        // The per-style flag is false exactly when every text shows unchanged.
        if (!formatChangesText(c.code)) {
            EXPECT_EQ(formatText("x y", c.code), "x y") << c.code;
        }
    }
    EXPECT_FALSE(formatChangesText("General"));
    EXPECT_FALSE(formatChangesText("#,##0.00;(#,##0.00);\"-\";@"));
    EXPECT_TRUE(formatChangesText("_(@_)"));
    EXPECT_TRUE(formatChangesText(";;;"));
}

}  // namespace
}  // namespace kestrium::numfmt
