// Exact decimal numbers for what users add up (clicks, cost, conversions): a coefficient and a
// count of decimal places, never binary floating point, so that 0.1 + 0.2 is 0.3 and a thousand
// costs of 0.01 are 10. A value or a sum that cannot be held exactly is refused, never rounded.
// Also the reading of a cell's text as a number ("$1,234.56", "(12.50)", "5.00%").
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrium {

__extension__ typedef __int128 Int128;

class Decimal {
public:
    Decimal() = default;  // 0

    static Decimal fromInteger(int64_t value);
    // coefficient / 10^places, exactly as given (places may be negative: 12 and -3 are 12000).
    static Decimal fromParts(Int128 coefficient, int32_t places);
    // The shortest decimal that reads back as `value` (0.1 is 0.1, not 0.1000000000000000055...);
    // nothing for NaN and infinities, or a value whose digits cannot be held.
    static std::optional<Decimal> fromDouble(double value);
    // A plain decimal as toString() writes it: an optional '-', digits, optionally '.' and
    // digits; nothing else (no '+', no exponent, no spaces, no thousands separators). Nothing
    // when the text is not such a number or its digits cannot be held. Trailing zeros are kept
    // out of the value's places ("1.50" equals "1.5").
    static std::optional<Decimal> fromPlainText(std::string_view text);

    // Adds `other`; false, leaving this unchanged, when the sum cannot be held exactly.
    [[nodiscard]] bool add(const Decimal& other);

    // Plain decimal: no exponent, no trailing zeros after the point, no point without digits
    // after it, "0" for zero, '-' for a negative.
    std::string toString() const;

    // a / b rounded half to even to `places` decimal places (trailing zeros dropped by
    // toString()); nothing when b is zero.
    static std::optional<Decimal> ratio(const Decimal& a, const Decimal& b, int places = 4);

    // -1, 0 or 1, by value ("1.50" and "1.5" are equal).
    int compare(const Decimal& other) const;
    bool operator==(const Decimal& other) const { return compare(other) == 0; }
    bool isZero() const { return m_coefficient == 0; }

private:
    Int128 m_coefficient = 0;
    int32_t m_places = 0;  // the value is m_coefficient / 10^m_places; may be negative
};

// A number as a cell's text writes it, read by the rules users expect of report exports.
enum class NumberTextKind {
    Number,    // `value` holds it
    Blank,     // empty, spaces only, "-", "--" or "N/A": adds nothing and is no error
    NotNumber, // any other text (TRUE, #DIV/0!, words): adds nothing, and is reported
    TooLarge,  // a number whose digits cannot be held exactly: reported as an error
};

struct NumberText {
    NumberTextKind kind = NumberTextKind::Blank;
    Decimal value;
};

// Reads a cell's text as a number: spaces at both ends, a leading '+' or '-', parentheses for a
// negative, currency signs (Unicode category Sc) anywhere, ',' between thousands, '.' as the
// decimal point, a trailing '%' (divides by 100). With `decimalComma`, ',' is the decimal point
// and '.' or spaces group thousands ("1.234,56 €").
NumberText readNumberText(std::string_view text, bool decimalComma = false);

}  // namespace kestrium
