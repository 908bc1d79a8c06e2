// Exact decimals for summed columns, and cell texts read as numbers.
#include "counting/decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>

namespace {

using kestrium::Decimal;
using kestrium::Int128;
using kestrium::NumberText;
using kestrium::NumberTextKind;
using kestrium::readNumberText;

// 2^127 - 1 and its neighbours as text.
constexpr const char* kInt128MaxText = "170141183460469231731687303715884105727";
// Paired with the maximum above, these are 2^127 - 1 and -2^127. The cases below put values one
// step past either end to check that reading and adding refuse them rather than wrap.
constexpr const char* kInt128MinText = "-170141183460469231731687303715884105728";

// Reads a case's operand with the strict plain reader. A refusal fails the running test but still
// returns a zero Decimal, so the loop goes on and reports any mismatch that follows instead of
// stopping at the first bad operand.
Decimal plain(const char* text) {
    const auto d = Decimal::fromPlainText(text);
    EXPECT_TRUE(d.has_value()) << text;
    return d.value_or(Decimal());
}

// Turns a kind into its name so a failed EXPECT_EQ prints words rather than raw enum values. The
// final "?" is reached only by a value outside the four named ones.
std::string kindName(NumberTextKind kind) {
    switch (kind) {
        case NumberTextKind::Number: return "Number";
        case NumberTextKind::Blank: return "Blank";
        case NumberTextKind::NotNumber: return "NotNumber";
        case NumberTextKind::TooLarge: return "TooLarge";
    }
    return "?";
}

// --- readNumberText ---------------------------------------------------------------------------

struct TextCase {
    const char* text;
    NumberTextKind kind;
    const char* value;  // toString() of the value when kind is Number
};

// Runs every case through readNumberText with one decimal-comma setting for the whole table. Kinds
// are compared first; the value text is compared only when both the expected and the read kind are
// Number. A wrongly read kind therefore gives one failure, not a second one about its value.
void checkTexts(const std::vector<TextCase>& cases, bool decimalComma) {
    for (const TextCase& c : cases) {
        const NumberText read = readNumberText(c.text, decimalComma);
        EXPECT_EQ(kindName(read.kind), kindName(c.kind)) << "'" << c.text << "'";
        if (c.kind == NumberTextKind::Number && read.kind == NumberTextKind::Number) {
            EXPECT_EQ(read.value.toString(), c.value) << "'" << c.text << "'";
        }
    }
}

// One-letter names keep each table row to a single line: N for Number, B for Blank, X for
// NotNumber, L for TooLarge.
constexpr auto N = NumberTextKind::Number;
constexpr auto B = NumberTextKind::Blank;
constexpr auto X = NumberTextKind::NotNumber;
constexpr auto L = NumberTextKind::TooLarge;

// With the point as decimal mark, a sign, a currency symbol on either side, parentheses for a
// negative, comma groups of exactly three and a trailing percent are all accepted. Percent divides
// by 100, so "(5%)" is -5 / 100 = -0.05 and "-12.5%" is -0.125. Leading zeros and a negative zero
// both read as plain values.
TEST(NumberText, AcceptedFormsWithPointDecimals) {
    checkTexts({
                   {"12", N, "12"},
                   {"0", N, "0"},
                   {"-0", N, "0"},
                   {"007", N, "7"},
                   {"12.50", N, "12.5"},
                   {".5", N, "0.5"},
                   {"-.5", N, "-0.5"},
                   {"+3", N, "3"},
                   {"-3", N, "-3"},
                   {"\xE2\x88\x92" "3", N, "-3"},  // U+2212 minus sign
                   {"- 3", N, "-3"},
                   {"  42 \t", N, "42"},
                   {"\xC2\xA0" "42" "\xE2\x80\xAF", N, "42"},  // NBSP before, narrow NBSP after
                   {"1,204", N, "1204"},
                   {"1,234,567.89", N, "1234567.89"},
                   {"999,999", N, "999999"},
                   {"$1,234.56", N, "1234.56"},
                   {"$ 12", N, "12"},
                   {"12 $", N, "12"},
                   {"-$12.50", N, "-12.5"},
                   {"$-12.50", N, "-12.5"},
                   {"(12.50)", N, "-12.5"},
                   {"($12.50)", N, "-12.5"},
                   {"$(12.50)", N, "-12.5"},
                   {"( 12.50 )", N, "-12.5"},
                   {"(5%)", N, "-0.05"},
                   {"5.00%", N, "0.05"},
                   {"5 %", N, "0.05"},
                   {"-12.5%", N, "-0.125"},
                   {"100%", N, "1"},
                   {"\xE2\x82\xAC" "12.50", N, "12.5"},        // €
                   {"12.50 \xE2\x82\xAC", N, "12.5"},
                   {"\xC2\xA3" "7", N, "7"},                   // £
                   {"\xC2\xA5" "1,000", N, "1000"},            // ¥
                   {"\xE2\x82\xB9" "1,00,000", X, ""},         // ₹ with lakh grouping: not groups of three
                   {"\xE2\x82\xB9" "100", N, "100"},
                   {"0.000000000000000000000000000000000000000001", N,
                    "0.000000000000000000000000000000000000000001"},
                   {"100000000000000000000000000000000000000000000000000", N,
                    "100000000000000000000000000000000000000000000000000"},  // 1e50: held as 1 and 50 zeros
                   {kInt128MaxText, N, kInt128MaxText},
                   {kInt128MinText, N, kInt128MinText},
               },
               false);
}

// Blank covers empty or space-only text, a lone dash or "--", "N/A" in any letter case, and a dash
// beside a currency symbol. Close forms such as three dashes, a lone "$", "NA" and "#N/A" are
// NotNumber instead.
TEST(NumberText, BlankForms) {
    checkTexts({
                   {"", B, ""},
                   {"   ", B, ""},
                   {"\xC2\xA0", B, ""},
                   {"-", B, ""},
                   {" -- ", B, ""},
                   {"N/A", B, ""},
                   {"n/a", B, ""},
                   {" N/a ", B, ""},
                   {"$ -", B, ""},  // accounting formats show a zero so
                   {"- \xE2\x82\xAC", B, ""},
                   {"---", X, ""},
                   {"$", X, ""},
                   {"NA", X, ""},
                   {"#N/A", X, ""},
               },
               false);
}

// Refused: exponent notation, doubled or mixed signs, a sign together with parentheses, unbalanced
// or nested parentheses, two currency symbols, a trailing point, comma groups that are not three
// digits or follow a leading zero, spaces between digits in point mode, bytes that are not UTF-8,
// and currency written as letters.
TEST(NumberText, RefusedForms) {
    checkTexts({
                   {"TRUE", X, ""},
                   {"#DIV/0!", X, ""},
                   {"12abc", X, ""},
                   {"abc12", X, ""},
                   {"1.2.3", X, ""},
                   {"--12", X, ""},
                   {"+-12", X, ""},
                   {"-(12)", X, ""},
                   {"(-12)", X, ""},
                   {"(12", X, ""},
                   {"12)", X, ""},
                   {"((12))", X, ""},
                   {"$12$", X, ""},
                   {"$\xE2\x82\xAC" "12", X, ""},
                   {"12%%", X, ""},
                   {"%12", X, ""},
                   {"12-", X, ""},
                   {"1e5", X, ""},
                   {"1E+05", X, ""},
                   {"1.23457E+15", X, ""},
                   {"5.", X, ""},
                   {".", X, ""},
                   {"-.", X, ""},
                   {"1,2", X, ""},
                   {"1,23", X, ""},
                   {"1,2345", X, ""},
                   {"1234,567", X, ""},
                   {",123", X, ""},
                   {"0,123", X, ""},
                   {"01,234", X, ""},
                   {"1,234,56", X, ""},
                   {"1,234.5,6", X, ""},
                   {"1.234,56", X, ""},
                   {"1 234", X, ""},
                   {"12 34", X, ""},
                   {"12\xFF", X, ""},   // not UTF-8
                   {"\xC2" "12", X, ""},
                   {"USD 12", X, ""},
               },
               false);
}

// With decimalComma set, the comma is the decimal mark. Groups of three may be split by a period,
// a space, a no-break space or a narrow no-break space, but only one kind within a number. So
// "-1.234" reads as -1234, while "1.2" and "1,234.56" are refused.
TEST(NumberText, DecimalCommaForms) {
    checkTexts({
                   {"1,2", N, "1.2"},
                   {"12,50", N, "12.5"},
                   {",5", N, "0.5"},
                   {"1.234,56 \xE2\x82\xAC", N, "1234.56"},
                   {"1 234,56", N, "1234.56"},
                   {"1\xC2\xA0" "234\xC2\xA0" "567,8", N, "1234567.8"},
                   {"1\xE2\x80\xAF" "234,5", N, "1234.5"},
                   {"-1.234", N, "-1234"},
                   {"12 \xE2\x82\xAC", N, "12"},
                   {"1 234 \xE2\x82\xAC", N, "1234"},
                   {"(1.234,00)", N, "-1234"},
                   {"5,5 %", N, "0.055"},
                   {"1.2", X, ""},
                   {"1,2,3", X, ""},
                   {"1.234 567", X, ""},  // one kind of separator per number
                   {"1 234.567", X, ""},
                   {"12 34", X, ""},
                   {"1,234.56", X, ""},
                   {"1.234,", X, ""},
                   {"-", B, ""},
               },
               true);
}

TEST(NumberText, KeepsTheWrittenPlaces) {
    // "12.50" and "3.00" share two places, so a column of costs adds at one scale; the value is
    // the same as without the zeros.
    const NumberText a = readNumberText("12.50");
    // fromParts(1250, 2) is 1250 × 10^-2. Equality is by value, so the same Decimal also equals
    // "12.5", which the strict reader holds at one place.
    ASSERT_EQ(a.kind, NumberTextKind::Number);
    EXPECT_EQ(a.value, Decimal::fromParts(1250, 2));
    EXPECT_EQ(a.value, plain("12.5"));
}

// TooLarge depends on significant digits only: 2^127 is one past the maximum. A 40-digit text
// ending in 1 is about 1.2 × 10^39 and too large. The same text ending in 0 drops that zero into
// the places, leaving 39 digits (about 1.2 × 10^38), which fits.
TEST(NumberText, DigitsBeyondWhatCanBeHeldAreTooLarge) {
    checkTexts({
                   {"170141183460469231731687303715884105728", L, ""},  // 2^127
                   {"-170141183460469231731687303715884105729", L, ""},
                   {"1234567890123456789012345678901234567891", L, ""},
                   {"1.234567890123456789012345678901234567891", L, ""},
                   {"$1,234,567,890,123,456,789,012,345,678,901,234,567,891", L, ""},
                   {"(1234567890123456789012345678901234567891)", L, ""},
                   {"1234567890123456789012345678901234567891%", L, ""},
                   // Trailing zeros are held as places: forty digits ending in a zero fit.
                   {"1234567890123456789012345678901234567890", N, "1234567890123456789012345678901234567890"},
                   {"1.234567890123456789012345678901234567890", N, "1.23456789012345678901234567890123456789"},
                   // Grammar comes first: a long number with letters after it is not a number.
                   {"1234567890123456789012345678901234567891abc", X, ""},
               },
               false);
}

// The view is given an explicit length, so the zero byte is read as a character rather than as an
// end of text. A lone zero byte is NotNumber, not Blank.
TEST(NumberText, ZeroByteInsideIsNotNumber) {
    EXPECT_EQ(readNumberText(std::string_view("12\0" "3", 4)).kind, NumberTextKind::NotNumber);
    EXPECT_EQ(readNumberText(std::string_view("\0", 1)).kind, NumberTextKind::NotNumber);
}

// --- fromDouble -------------------------------------------------------------------------------

TEST(Decimal, FromDoubleTakesTheShortestDecimal) {
    // Each double becomes its shortest round-trip decimal, written out with no exponent. 5e-324,
    // the smallest subnormal, gives 323 zeros after the point and then 5. The largest double gives
    // 17 significant digits followed by 292 zeros.
    const struct {
        double value;
        std::string text;
    } cases[] = {
        {0.1, "0.1"},
        {1.234, "1.234"},
        {1e-7, "0.0000001"},
        {1.5e-7, "0.00000015"},
        {1e21, "1000000000000000000000"},
        {1.5e20, "150000000000000000000"},
        {100000, "100000"},
        {0.30000000000000004, "0.30000000000000004"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-0.0, "0"},
        {-2.5, "-2.5"},
        {1e300, "1" + std::string(300, '0')},
        {5e-324, "0." + std::string(323, '0') + "5"},
        {std::numeric_limits<double>::max(), "17976931348623157" + std::string(292, '0')},
    };
    for (const auto& c : cases) {
        const auto d = Decimal::fromDouble(c.value);
        ASSERT_TRUE(d.has_value()) << c.text;
        EXPECT_EQ(d->toString(), c.text);
    }
    // NaN and both infinities have no decimal form, so fromDouble returns no value for them.
    EXPECT_FALSE(Decimal::fromDouble(std::nan("")).has_value());
    EXPECT_FALSE(Decimal::fromDouble(std::numeric_limits<double>::infinity()).has_value());
    EXPECT_FALSE(Decimal::fromDouble(-std::numeric_limits<double>::infinity()).has_value());
}

TEST(Decimal, WholeDoublesAddAtPlacesZero) {
    // 100000 is "1e+05" in its shortest form; it must still be a whole number with places 0 so
    // that a column of counts adds without rescaling, and equal 100000 by value.
    Decimal sum;
    ASSERT_TRUE(sum.add(*Decimal::fromDouble(100000)));
    ASSERT_TRUE(sum.add(*Decimal::fromDouble(1e21)));
    ASSERT_TRUE(sum.add(Decimal::fromInteger(1)));
    // 100000 + 10^21 + 1: the three whole numbers line up at places 0, giving a 1, fifteen zeros,
    // then 100001.
    EXPECT_EQ(sum.toString(), "1000000000000000100001");
}

// --- add --------------------------------------------------------------------------------------

TEST(Decimal, AddsExactly) {
    // Exact decimal addition gives 0.3, unlike the double sum 0.30000000000000004 in the table
    // above.
    Decimal sum = plain("0.1");
    ASSERT_TRUE(sum.add(plain("0.2")));
    EXPECT_EQ(sum.toString(), "0.3");
    EXPECT_EQ(sum, plain("0.3"));

    Decimal cents;
    const Decimal cent = plain("0.01");
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(cents.add(cent));
    // A thousand cents sum to 1000 at two places, and toString drops the trailing zeros to print
    // "10".
    EXPECT_EQ(cents.toString(), "10");

    // tiny38 is coefficient 1 at 38 places. Adding 1 means writing 1 as 10^38 at 38 places, which
    // is still under 2^127 (about 1.7 × 10^38). tiny39 would need 10^39, which is not.
    const std::string tiny38 = "0." + std::string(37, '0') + "1";  // 10^-38
    const std::string tiny39 = "0." + std::string(38, '0') + "1";
    const std::string big50 = "1" + std::string(50, '0');
    // An empty sum marks a refused addition: add must return false and leave the left operand
    // exactly as it was.
    const struct {
        std::string a;
        std::string b;
        std::string sum;  // empty when refused
    } cases[] = {
        {"1.5", "2", "3.5"},
        {"2", "1.25", "3.25"},
        {"12000", "0.001", "12000.001"},
        {"-1.5", "1.5", "0"},
        {"-3", "1.25", "-1.75"},
        {tiny38, "1", "1." + std::string(37, '0') + "1"},
        {tiny39, "1", ""},  // 10^39 + 1 does not fit
        {"1", tiny39, ""},  // nor does aligning 1 to 39 places
        {big50, "0", big50},
        {big50, big50, "2" + std::string(50, '0')},
        {big50, "1", ""},  // 51 digits
        {kInt128MaxText, "1", ""},
        {kInt128MinText, "-1", ""},
        {kInt128MaxText, "-1", "170141183460469231731687303715884105726"},
        {kInt128MinText, "1", "-170141183460469231731687303715884105727"},
        {kInt128MaxText, "0.1", ""},  // aligning the places overflows
        {"17014118346046923173168730371588410572", "0.1", "17014118346046923173168730371588410572.1"},
    };
    for (const auto& c : cases) {
        Decimal a = plain(c.a.c_str());
        // Taken before the add, so a refused addition can be shown to leave a unchanged.
        const std::string before = a.toString();
        const bool ok = a.add(plain(c.b.c_str()));
        const bool expected = !c.sum.empty();
        EXPECT_EQ(ok, expected) << c.a << " + " << c.b;
        EXPECT_EQ(a.toString(), expected ? c.sum : before) << c.a << " + " << c.b;
    }
}

// The read values keep their written places: 12.50 and 3.00 at two, 0.125 at three, 1000 at none.
// Their sum is 1015.625.
TEST(Decimal, AddsTextPlacesAndNegativePlaces) {
    Decimal sum;
    for (const char* text : {"12.50", "3.00", "0.125", "$1,000"}) {
        const NumberText read = readNumberText(text);
        ASSERT_EQ(read.kind, NumberTextKind::Number) << text;
        ASSERT_TRUE(sum.add(read.value));
    }
    EXPECT_EQ(sum.toString(), "1015.625");
    // Negative places multiply: 12 at -3 places is 12000. Adding 5 at -1 places (50) gives 12050,
    // and adding -12050 gives zero.
    Decimal big = Decimal::fromParts(12, -3);
    EXPECT_EQ(big.toString(), "12000");
    ASSERT_TRUE(big.add(Decimal::fromParts(5, -1)));
    EXPECT_EQ(big.toString(), "12050");
    ASSERT_TRUE(big.add(Decimal::fromParts(-12050, 0)));
    EXPECT_EQ(big.toString(), "0");
}

// Random amounts of cents summed as decimals and as integer cents agree.
TEST(Decimal, SumsAgreeWithIntegerCents) {
    // A fixed seed makes the 20000 amounts, and so any failure, repeat on every run.
    std::mt19937_64 random(12345);
    std::uniform_int_distribution<int64_t> amount(-99999999, 99999999);
    std::uniform_int_distribution<int> placesPick(0, 2);
    int64_t cents = 0;
    Decimal sum;
    for (int i = 0; i < 20000; ++i) {
        int64_t value = amount(random);
        const int places = placesPick(random);
        // A value written with 0, 1 or 2 places: round it to that many.
        if (places == 0) value -= value % 100;
        if (places == 1) value -= value % 10;
        std::string text = std::to_string(value < 0 ? -value : value);
        // Pads to at least three digits so there is always one whole digit and two cent digits: 5
        // becomes "005" and is written "0.05".
        text.insert(0, text.size() < 3 ? 3 - text.size() : 0, '0');
        // The whole part is all but the last two digits. With one place only the tens-of-cents
        // digit is appended, which loses nothing because the value was trimmed to tens. For
        // example, -12340 at one place becomes "-123" + ".4".
        std::string written = (value < 0 ? "-" : "") + text.substr(0, text.size() - 2);
        if (places > 0) written += "." + text.substr(text.size() - 2, places);
        const NumberText read = readNumberText(written);
        ASSERT_EQ(read.kind, NumberTextKind::Number) << written;
        ASSERT_TRUE(sum.add(read.value));
        cents += value;
    }
    // 20000 amounts each under 10^8 cents total under 2 × 10^12, so the int64 tally cannot
    // overflow. At two places it is the exact expected sum.
    const Decimal expected = Decimal::fromParts(cents, 2);
    EXPECT_EQ(sum, expected) << sum.toString() << " vs " << expected.toString();
    // Beyond equal value, the two must print the same text, so the sum's places render just as the
    // expected value's do.
    EXPECT_EQ(sum.toString(), expected.toString());
}

// --- toString and fromPlainText ---------------------------------------------------------------

TEST(Decimal, WritesPlainDecimals) {
    // toString drops trailing fractional zeros, writes negative places as appended zeros, and
    // prints zero as "0" at any places. The last row, 10^22, is past 64 bits.
    const struct {
        Int128 coefficient;
        int32_t places;
        const char* text;
    } cases[] = {
        {0, 0, "0"},        {0, 5, "0"},         {0, -5, "0"},      {1250, 2, "12.5"},
        {1200, 2, "12"},    {-1200, 2, "-12"},   {5, 3, "0.005"},   {-5, 3, "-0.005"},
        {12, -3, "12000"},  {-12, -3, "-12000"}, {7, 0, "7"},       {100, 1, "10"},
        {12345678901234567, 20, "0.00012345678901234567"},
        {Int128(10000000000000000000ULL) * 1000, 0, "10000000000000000000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(Decimal::fromParts(c.coefficient, c.places).toString(), c.text);
}

// The strict reader takes only an optional minus, digits, and an optional point with digits on
// both sides. It takes no plus, spaces, groups, currency or exponent. The 46-digit row fits
// because its trailing zeros become negative places. "1.000…001" has 40 significant digits and is
// refused.
TEST(Decimal, FromPlainTextIsStrict) {
    const struct {
        const char* text;
        const char* value;  // nullptr when refused
    } cases[] = {
        {"0", "0"},
        {"-0", "0"},
        {"-0.000", "0"},
        {"12", "12"},
        {"1.50", "1.5"},
        {"0012.3400", "12.34"},
        {"-7.25", "-7.25"},
        {"12000", "12000"},
        {kInt128MaxText, kInt128MaxText},
        {kInt128MinText, kInt128MinText},
        {"1000000000000000000000000000000000000000000000", "1000000000000000000000000000000000000000000000"},
        {"170141183460469231731687303715884105728", nullptr},
        {"1.000000000000000000000000000000000000001", nullptr},
        {"", nullptr},
        {"-", nullptr},
        {"+1", nullptr},
        {" 1", nullptr},
        {"1 ", nullptr},
        {".5", nullptr},
        {"5.", nullptr},
        {"1,000", nullptr},
        {"1e5", nullptr},
        {"1.2.3", nullptr},
        {"--1", nullptr},
        {"$1", nullptr},
        {"0x10", nullptr},
        {"1.-2", nullptr},
    };
    for (const auto& c : cases) {
        const auto d = Decimal::fromPlainText(c.text);
        EXPECT_EQ(d.has_value(), c.value != nullptr) << "'" << c.text << "'";
        if (d && c.value) {
            EXPECT_EQ(d->toString(), c.value) << "'" << c.text << "'";
        }
    }
    // Trailing zeros after the point stay out of the places: "1.50" is held as 15 and one place.
    EXPECT_EQ(Decimal::fromPlainText("1.50")->toString(), "1.5");
}

// --- ratio ------------------------------------------------------------------------------------

TEST(Decimal, RatioRoundsHalfToEven) {
    // ratio(a, b, places) rounds a / b to that many places, halves to even. It gives nothing for a
    // zero divisor or when the rounded result cannot be held. "0.00015" is 1.5 units of 10^-4 and
    // rounds up to 2; "0.00025" is 2.5 and rounds down to 2. -0.5, -1.5 and -2.5 at zero places
    // give 0, -2 and -2.
    const struct {
        std::string a;
        std::string b;
        int places;
        std::optional<std::string> ratio;  // nothing when there is none
    } cases[] = {
        {"1", "3", 4, "0.3333"},
        {"2", "3", 4, "0.6667"},
        {"-2", "3", 4, "-0.6667"},
        {"2", "-3", 4, "-0.6667"},
        {"-2", "-3", 4, "0.6667"},
        {"1", "8", 2, "0.12"},     // 0.125: tie to even, down
        {"3", "8", 2, "0.38"},     // 0.375: tie to even, up
        {"-1", "8", 2, "-0.12"},
        {"-3", "8", 2, "-0.38"},
        {"5", "2", 0, "2"},
        {"7", "2", 0, "4"},
        {"-5", "2", 0, "-2"},
        {"1", "2", 4, "0.5"},
        {"0", "7", 4, "0"},
        {"0", "-7", 4, "0"},
        {"1", "0", 4, std::nullopt},
        {"0", "0", 4, std::nullopt},
        {"12.50", "0.5", 4, "25"},
        {"0.001", "1000", 4, "0"},
        {"0.00015", "1", 4, "0.0002"},  // tie to even up
        {"0.00025", "1", 4, "0.0002"},  // tie to even down
        {"150", "0.003", 2, "50000"},
        {"1", "0." + std::string(39, '0') + "1", 0, std::nullopt},  // 10^40 cannot be held
        {"1", "0." + std::string(29, '0') + "1", 0, "1" + std::string(30, '0')},
        // Large coefficients at far apart places: the scaled operands outgrow 128 bits.
        {kInt128MaxText, "3", 0, "56713727820156410577229101238628035242"},
        {kInt128MaxText, kInt128MaxText, 30, "1"},
        {kInt128MaxText, kInt128MinText, 30, "-1"},
        {"1", kInt128MaxText, 40, "0." + std::string(38, '0') + "59"},  // 58.77 * 10^-40
        {"1", kInt128MaxText, 4, "0"},
        {"0.0000000000000000000000000000000000001", kInt128MaxText, 4, "0"},
        // 1.2345...e28 / 1.2345...e-9 is 10^37: 10^38 at one place still fits, 10^39 does not.
        {"12345678901234567890123456789", "0.0000000012345678901234567890123456789", 1, "1" + std::string(37, '0')},
        {"12345678901234567890123456789", "0.0000000012345678901234567890123456789", 2, std::nullopt},
        {"2", "0." + std::string(39, '0') + "4", 0, std::nullopt},
        {"170141183460469231731687303715884105.727", "1000", 6, "170141183460469231731687303715884.105727"},
        {"1" + std::string(50, '0'), "1" + std::string(50, '0'), 4, "1"},
        {"1" + std::string(50, '0'), "3", 0, std::nullopt},
        {"1" + std::string(50, '0'), "3" + std::string(20, '0'), 4, "333333333333333333333333333333.3333"},
        {"-0.5", "1", 0, "0"},
        {"-1.5", "1", 0, "-2"},
        {"-2.5", "1", 0, "-2"},
    };
    // Both sides must agree on whether a ratio exists. The texts are compared only when both have
    // one.
    for (const auto& c : cases) {
        const auto r = Decimal::ratio(plain(c.a.c_str()), plain(c.b.c_str()), c.places);
        EXPECT_EQ(r.has_value(), c.ratio.has_value()) << c.a << " / " << c.b;
        if (r && c.ratio) {
            EXPECT_EQ(r->toString(), *c.ratio) << c.a << " / " << c.b;
        }
    }
}

// Ratios taken through the wide division agree with the 128-bit one on the same values written
// at other places.
TEST(Decimal, RatioAgreesAcrossPlaces) {
    // a is written at two places and b at three. Multiplying a coefficient by 10^k and adding k to
    // its places keeps the value. With |a| under 10^12, k up to 26 keeps the coefficient under
    // 10^38, inside the range.
    std::mt19937_64 random(7);
    std::uniform_int_distribution<int64_t> value(-999999999999, 999999999999);
    std::uniform_int_distribution<int> extra(0, 26);  // a * 10^26 still fits
    for (int i = 0; i < 2000; ++i) {
        const int64_t a = value(random);
        int64_t b = value(random);
        // A zero divisor would give no ratio and fail the assertion below, so it is replaced by 1.
        if (b == 0) b = 1;
        const Decimal plainA = Decimal::fromParts(a, 2);
        const Decimal plainB = Decimal::fromParts(b, 3);
        // The same values with many trailing zeros: coefficient * 10^k at places + k.
        const int ka = extra(random);
        const int kb = extra(random);
        Int128 scaleA = 1;
        Int128 scaleB = 1;
        for (int k = 0; k < ka; ++k) scaleA *= 10;
        for (int k = 0; k < kb; ++k) scaleB *= 10;
        const Decimal wideA = Decimal::fromParts(Int128(a) * scaleA, 2 + ka);
        const Decimal wideB = Decimal::fromParts(Int128(b) * scaleB, 3 + kb);
        const auto narrow = Decimal::ratio(plainA, plainB, 6);
        const auto wide = Decimal::ratio(wideA, wideB, 6);
        // An assertion, so a missing ratio ends the test here rather than dereferencing an empty
        // optional.
        ASSERT_TRUE(narrow && wide);
        EXPECT_EQ(narrow->toString(), wide->toString()) << a << " / " << b;
    }
}

// --- compare ----------------------------------------------------------------------------------

TEST(Decimal, ComparesByValue) {
    // compare returns -1, 0 or 1 by value, whatever the places. 9 at -38 places is 9 × 10^38,
    // above the maximum of about 1.7 × 10^38. 17 at -37 places is 1.7 × 10^38, just below it.
    // 10^-400 against 10^400 has places too far apart for any alignment to be held.
    const struct {
        Decimal a;
        Decimal b;
        int order;
    } cases[] = {
        {plain("1.50"), plain("1.5"), 0},
        {Decimal::fromParts(150, 2), Decimal::fromParts(15, 1), 0},
        {Decimal::fromParts(12, -3), Decimal::fromInteger(12000), 0},
        {Decimal::fromParts(0, 7), Decimal(), 0},
        {plain("-0"), plain("0"), 0},
        {plain("1"), plain("2"), -1},
        {plain("-1"), plain("1"), -1},
        {plain("-2"), plain("-1"), -1},
        {plain("0.1"), plain("0.09"), 1},
        {plain("-0.1"), plain("-0.09"), -1},
        {plain(kInt128MaxText), plain("1.5"), 1},
        {plain(kInt128MinText), plain(kInt128MaxText), -1},
        {plain(kInt128MinText), plain("-0.000000000000000000000000000000000000001"), -1},
        // Same leading digit position, far apart places: scaling the one with fewer places up
        // passes 2^128.
        {Decimal::fromParts(9, -38), plain(kInt128MaxText), 1},
        {plain(kInt128MaxText), Decimal::fromParts(17, -37), 1},
        {Decimal::fromParts(17, -37), plain("170000000000000000000000000000000000000"), 0},
        {Decimal::fromParts(1, 400), Decimal::fromParts(1, -400), -1},
        {Decimal::fromParts(5, 324), Decimal::fromParts(4, 324), 1},
    };
    // Each pair is also checked swapped, expecting the negated order, so compare must be
    // antisymmetric for every row.
    for (const auto& c : cases) {
        EXPECT_EQ(c.a.compare(c.b), c.order) << c.a.toString() << " vs " << c.b.toString();
        EXPECT_EQ(c.b.compare(c.a), -c.order) << c.b.toString() << " vs " << c.a.toString();
    }
}

}  // namespace
