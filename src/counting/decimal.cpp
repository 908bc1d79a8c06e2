// Exact decimal arithmetic for summed columns, and the reading of a cell's text as a number.
//
// A value is m_coefficient / 10^m_places. Places are kept as the input wrote them ("12.50" has two)
// so that a column whose cells all have the same places adds with one Int128 addition; trailing
// zeros of a whole number go into negative places only when the digits would not fit otherwise
// (1e50 is 1 with places -50). Whatever cannot be held exactly is refused, never rounded.
#include "decimal.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace kestrium {
namespace {

__extension__ typedef unsigned __int128 UInt128;

constexpr Int128 kInt128Max = static_cast<Int128>(~UInt128(0) >> 1);
constexpr UInt128 kInt128MinMagnitude = UInt128(1) << 127;  // |INT128_MIN|
// 10^38 is the largest power of ten an Int128 holds (and an unsigned one: 10^39 > 2^128).
constexpr int kMaxPow10 = 38;
// Places beyond this are refused when reading, so that sums of places in int64 never overflow and
// an int32 always holds them; no real number comes near it.
constexpr int64_t kMaxPlacesMagnitude = 1'000'000'000;

constexpr std::array<UInt128, kMaxPow10 + 1> makePowersOfTen() {
    std::array<UInt128, kMaxPow10 + 1> powers{};
    UInt128 p = 1;
    for (auto& value : powers) {
        value = p;
        p *= 10;
    }
    return powers;
}
constexpr auto kPow10 = makePowersOfTen();

UInt128 magnitude(Int128 value) {
    return value < 0 ? UInt128(0) - static_cast<UInt128>(value) : static_cast<UInt128>(value);
}

// How many decimal digits `value` has (0 for 0).
int digitCount(UInt128 value) {
    int n = 0;
    while (n <= kMaxPow10 && value >= kPow10[n]) ++n;
    return n;
}

// The signed coefficient of a magnitude and a sign, or nothing when it does not fit.
std::optional<Int128> toSigned(UInt128 mag, bool negative) {
    if (!negative) {
        if (mag > static_cast<UInt128>(kInt128Max)) return std::nullopt;
        return static_cast<Int128>(mag);
    }
    if (mag > kInt128MinMagnitude) return std::nullopt;
    if (mag == kInt128MinMagnitude) return static_cast<Int128>(UInt128(0) - mag);  // two's complement
    return -static_cast<Int128>(mag);
}

// Digits fed one by one, most significant first. Leading zeros are dropped; zeros after the last
// non-zero digit wait in m_pending, so that a long run of them ("1" and fifty zeros) can still go
// into negative places when multiplying them in would not fit.
class DigitAccumulator {
public:
    void push(unsigned digit) {
        if (digit == 0) {
            if (m_mag != 0) ++m_pending;
            return;
        }
        if (m_overflow) return;
        if (m_pending >= kMaxPow10) {
            m_overflow = true;
            return;
        }
        UInt128 next;
        if (__builtin_mul_overflow(m_mag, kPow10[m_pending + 1], &next) ||
            __builtin_add_overflow(next, UInt128(digit), &next)) {
            m_overflow = true;
            return;
        }
        m_mag = next;
        m_pending = 0;
    }

    // The magnitude and places of the digits read, `fractionDigits` of them after the point;
    // with `dropFractionZeros`, trailing zeros after the point leave the places ("1.50" has one).
    // Nothing when the significant digits do not fit or the places are out of range.
    bool finish(int64_t fractionDigits, bool dropFractionZeros, UInt128& mag, int64_t& places) const {
        if (m_overflow) return false;
        if (m_mag == 0) {
            mag = 0;
            places = 0;
            return true;
        }
        int64_t zeros = m_pending;
        places = fractionDigits;
        if (dropFractionZeros) {
            const int64_t dropped = std::min(zeros, std::max<int64_t>(places, 0));
            zeros -= dropped;
            places -= dropped;
        }
        mag = m_mag;
        UInt128 scaled;
        if (zeros <= kMaxPow10 && !__builtin_mul_overflow(mag, kPow10[zeros], &scaled)) {
            mag = scaled;
        } else {
            places -= zeros;
        }
        return places >= -kMaxPlacesMagnitude && places <= kMaxPlacesMagnitude;
    }

    void appendZeros(int64_t count) {
        if (m_mag != 0) m_pending += count;
    }

private:
    UInt128 m_mag = 0;
    int64_t m_pending = 0;
    bool m_overflow = false;
};

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// A small unsigned integer of 384 bits, for the one division whose operands outgrow 128 bits:
// a ratio of values with far apart places or long coefficients. Little-endian 64-bit limbs.
struct Wide {
    static constexpr int kLimbs = 6;
    std::array<uint64_t, kLimbs> limb{};

    static Wide from(UInt128 v) {
        Wide w;
        w.limb[0] = static_cast<uint64_t>(v);
        w.limb[1] = static_cast<uint64_t>(v >> 64);
        return w;
    }
    // Multiplies by 10^power; the caller keeps the product within the limbs.
    void multiplyByPowerOfTen(int64_t power) {
        while (power > 0) {
            const int step = static_cast<int>(std::min<int64_t>(power, 19));
            const auto factor = static_cast<uint64_t>(kPow10[step]);
            uint64_t carry = 0;
            for (auto& l : limb) {
                const UInt128 p = UInt128(l) * factor + carry;
                l = static_cast<uint64_t>(p);
                carry = static_cast<uint64_t>(p >> 64);
            }
            power -= step;
        }
    }
    int bitLength() const {
        for (int i = kLimbs - 1; i >= 0; --i) {
            if (limb[i] != 0) return i * 64 + 64 - __builtin_clzll(limb[i]);
        }
        return 0;
    }
    bool bit(int i) const { return (limb[i / 64] >> (i % 64)) & 1; }
    void shiftLeftOne() {
        for (int i = kLimbs - 1; i > 0; --i) limb[i] = (limb[i] << 1) | (limb[i - 1] >> 63);
        limb[0] <<= 1;
    }
    int compare(const Wide& o) const {
        for (int i = kLimbs - 1; i >= 0; --i) {
            if (limb[i] != o.limb[i]) return limb[i] < o.limb[i] ? -1 : 1;
        }
        return 0;
    }
    void subtract(const Wide& o) {  // *this >= o
        uint64_t borrow = 0;
        for (int i = 0; i < kLimbs; ++i) {
            const uint64_t a = limb[i];
            const uint64_t d = a - o.limb[i] - borrow;
            borrow = (a < o.limb[i] || (a == o.limb[i] && borrow)) ? 1 : 0;
            limb[i] = d;
        }
    }
    void increment() {
        for (auto& l : limb) {
            if (++l != 0) break;
        }
    }
    // The value when it fits 128 bits.
    std::optional<UInt128> narrow() const {
        for (int i = 2; i < kLimbs; ++i) {
            if (limb[i] != 0) return std::nullopt;
        }
        return (UInt128(limb[1]) << 64) | limb[0];
    }
};

// round(n / d) half to even, both in 128 bits.
UInt128 divideRounded(UInt128 n, UInt128 d) {
    UInt128 q = n / d;
    const UInt128 r = n % d;
    const UInt128 rest = d - r;  // r > rest means r > d / 2, without computing 2r
    if (r > rest || (r == rest && (q & 1))) ++q;
    return q;
}

// round(n / d) half to even by long division, one bit at a time; nothing when it outgrows 128 bits.
std::optional<UInt128> divideRounded(const Wide& n, const Wide& d) {
    Wide q;
    Wide r;
    for (int i = n.bitLength() - 1; i >= 0; --i) {
        r.shiftLeftOne();
        if (n.bit(i)) r.limb[0] |= 1;
        q.shiftLeftOne();
        if (r.compare(d) >= 0) {
            r.subtract(d);
            q.limb[0] |= 1;
        }
    }
    r.shiftLeftOne();  // r < d, so 2r still fits
    const int half = r.compare(d);
    if (half > 0 || (half == 0 && (q.limb[0] & 1))) q.increment();
    return q.narrow();
}

// --- Reading a cell's text --------------------------------------------------------------------

// One character of a cell's text: a code point and its length in bytes (0 when the bytes there
// are not valid UTF-8).
struct Char {
    UChar32 cp = 0;
    size_t length = 0;
};

Char charAt(std::string_view text, size_t i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) return {byte, 1};
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data() + i);
    const auto left = static_cast<int32_t>(std::min<size_t>(text.size() - i, 4));
    int32_t pos = 0;
    UChar32 cp = 0;
    U8_NEXT(bytes, pos, left, cp);
    if (cp < 0) return {0, 0};
    return {cp, static_cast<size_t>(pos)};
}

// Spaces around and inside a number: ASCII white space, and every space separator (Zs): the
// no-break space U+00A0 and the narrow one U+202F that exports put between thousands, the thin
// space, and so on.
bool isSpace(UChar32 cp) {
    if (cp < 0x80) return cp == ' ' || (cp >= '\t' && cp <= '\r');
    return u_charType(cp) == U_SPACE_SEPARATOR;
}

bool isCurrency(UChar32 cp) {
    if (cp < 0x80) return cp == '$';
    return u_charType(cp) == U_CURRENCY_SYMBOL;
}

// U+2212 MINUS SIGN, which some locales' number formats write instead of '-'.
constexpr UChar32 kMinusSign = 0x2212;

// Texts that stand for no value: empty or spaces only, one or two dashes, "N/A" in any case. A dash
// beside one currency sign ("$ -") is how accounting formats show a zero, and adds nothing either.
bool isBlankText(std::string_view text) {
    int dashes = 0;
    int currencies = 0;
    bool other = false;
    size_t firstOther = text.size();  // the text between the spaces at both ends
    size_t lastOtherEnd = 0;
    for (size_t i = 0; i < text.size();) {
        const Char c = charAt(text, i);
        if (c.length == 0) return false;
        if (!isSpace(c.cp)) {
            if (c.cp == '-') {
                ++dashes;
            } else if (isCurrency(c.cp)) {
                ++currencies;
            } else {
                other = true;
            }
            firstOther = std::min(firstOther, i);
            lastOtherEnd = i + c.length;
        }
        i += c.length;
    }
    if (!other) return dashes <= 2 && currencies <= 1 && (currencies == 0 || dashes > 0);
    const std::string_view core = text.substr(firstOther, lastOtherEnd - firstOther);
    if (core.size() != 3) return false;
    return (core[0] == 'n' || core[0] == 'N') && core[1] == '/' && (core[2] == 'a' || core[2] == 'A');
}

NumberText notNumber() { return {NumberTextKind::NotNumber, {}}; }

}  // namespace

// --- Decimal ----------------------------------------------------------------------------------

Decimal Decimal::fromInteger(int64_t value) { return fromParts(value, 0); }

Decimal Decimal::fromParts(Int128 coefficient, int32_t places) {
    Decimal d;
    d.m_coefficient = coefficient;
    d.m_places = coefficient == 0 ? 0 : places;
    return d;
}

std::optional<Decimal> Decimal::fromDouble(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    // to_chars without a precision writes the shortest text that reads back as the same double:
    // digits, an optional point, an optional exponent ("1e-07", "1.5e+20").
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc()) return std::nullopt;
    const char* p = buffer;
    const bool negative = *p == '-';
    if (negative) ++p;
    DigitAccumulator digits;
    int64_t fraction = 0;
    bool inFraction = false;
    for (; p != end && *p != 'e'; ++p) {
        if (*p == '.') {
            inFraction = true;
            continue;
        }
        digits.push(static_cast<unsigned>(*p - '0'));
        if (inFraction) ++fraction;
    }
    int exponent = 0;
    if (p != end) {
        ++p;  // 'e'
        if (*p == '+') ++p;
        const auto [expEnd, expError] = std::from_chars(p, end, exponent);
        if (expError != std::errc() || expEnd != end) return std::nullopt;
    }
    // A positive exponent beyond the written fraction appends zeros to the whole number.
    const int64_t places = fraction - exponent;
    if (places < 0) digits.appendZeros(-places);
    UInt128 mag = 0;
    int64_t resultPlaces = 0;
    if (!digits.finish(std::max<int64_t>(places, 0), false, mag, resultPlaces)) return std::nullopt;
    const auto coefficient = toSigned(mag, negative);
    if (!coefficient) return std::nullopt;
    return fromParts(*coefficient, static_cast<int32_t>(resultPlaces));
}

std::optional<Decimal> Decimal::fromPlainText(std::string_view text) {
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) ++i;
    DigitAccumulator digits;
    const size_t intStart = i;
    while (i < text.size() && isAsciiDigit(text[i])) digits.push(static_cast<unsigned>(text[i++] - '0'));
    if (i == intStart) return std::nullopt;
    int64_t fraction = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        const size_t fracStart = i;
        while (i < text.size() && isAsciiDigit(text[i])) digits.push(static_cast<unsigned>(text[i++] - '0'));
        if (i == fracStart) return std::nullopt;
        fraction = static_cast<int64_t>(i - fracStart);
    }
    if (i != text.size()) return std::nullopt;
    UInt128 mag = 0;
    int64_t places = 0;
    if (!digits.finish(fraction, true, mag, places)) return std::nullopt;
    const auto coefficient = toSigned(mag, negative);
    if (!coefficient) return std::nullopt;
    return fromParts(*coefficient, static_cast<int32_t>(places));
}

bool Decimal::add(const Decimal& other) {
    // The common case: a column whose cells all have the same places.
    if (m_places == other.m_places) {
        Int128 sum;
        if (__builtin_add_overflow(m_coefficient, other.m_coefficient, &sum)) return false;
        m_coefficient = sum;
        return true;
    }
    if (other.m_coefficient == 0) return true;
    if (m_coefficient == 0) {
        *this = other;
        return true;
    }
    // Rescales the one with fewer places to the other's places.
    const bool scaleThis = m_places < other.m_places;
    const int64_t shift = scaleThis ? int64_t(other.m_places) - m_places : int64_t(m_places) - other.m_places;
    if (shift > kMaxPow10) return false;  // a non-zero coefficient times 10^39 never fits
    const auto factor = static_cast<Int128>(kPow10[shift]);
    Int128 a = m_coefficient;
    Int128 b = other.m_coefficient;
    if (__builtin_mul_overflow(scaleThis ? a : b, factor, scaleThis ? &a : &b)) return false;
    Int128 sum;
    if (__builtin_add_overflow(a, b, &sum)) return false;
    m_coefficient = sum;
    m_places = std::max(m_places, other.m_places);
    return true;
}

std::string Decimal::toString() const {
    if (m_coefficient == 0) return "0";
    // The magnitude's digits, 19 at a time.
    UInt128 mag = magnitude(m_coefficient);
    char buffer[48];
    char* end = buffer + sizeof buffer;
    char* begin = end;
    const auto chunk = static_cast<uint64_t>(kPow10[19]);
    while (mag != 0) {
        auto part = static_cast<uint64_t>(mag % chunk);
        mag /= chunk;
        for (int k = 0; k < 19 && (part != 0 || mag != 0); ++k) {
            *--begin = static_cast<char>('0' + part % 10);
            part /= 10;
        }
    }
    std::string_view digits(begin, static_cast<size_t>(end - begin));
    int64_t places = m_places;
    while (places > 0 && digits.back() == '0') {
        digits.remove_suffix(1);
        --places;
    }
    std::string out;
    if (m_coefficient < 0) out += '-';
    if (places <= 0) {
        out += digits;
        out.append(static_cast<size_t>(-places), '0');
    } else if (static_cast<int64_t>(digits.size()) > places) {
        const size_t point = digits.size() - static_cast<size_t>(places);
        out += digits.substr(0, point);
        out += '.';
        out += digits.substr(point);
    } else {
        out += "0.";
        out.append(static_cast<size_t>(places) - digits.size(), '0');
        out += digits;
    }
    return out;
}

// The quotient's coefficient at `places` is round(|a| * 10^(b.places + places - a.places) / |b|).
// When the scaled operands fit 128 bits one native division does; otherwise a long division over
// 384 bits, after the digit counts have ruled out quotients too large to hold (nothing is
// returned) or so small that they round to zero. A quotient whose coefficient outgrows an Int128
// at the asked places cannot be held and gives nothing, like a zero divisor.
std::optional<Decimal> Decimal::ratio(const Decimal& a, const Decimal& b, int places) {
    if (b.m_coefficient == 0) return std::nullopt;
    Decimal result;
    result.m_places = places;
    if (a.m_coefficient == 0) return result;
    const bool negative = (a.m_coefficient < 0) != (b.m_coefficient < 0);
    const UInt128 aMag = magnitude(a.m_coefficient);
    const UInt128 bMag = magnitude(b.m_coefficient);
    const int64_t shift = int64_t(b.m_places) + places - a.m_places;
    const int64_t numeratorShift = std::max<int64_t>(shift, 0);
    const int64_t denominatorShift = std::max<int64_t>(-shift, 0);

    UInt128 n = aMag;
    UInt128 d = bMag;
    std::optional<UInt128> quotient;
    if (numeratorShift <= kMaxPow10 && denominatorShift <= kMaxPow10 &&
        !__builtin_mul_overflow(aMag, kPow10[numeratorShift], &n) &&
        !__builtin_mul_overflow(bMag, kPow10[denominatorShift], &d)) {
        quotient = divideRounded(n, d);
    } else {
        const int64_t numeratorDigits = digitCount(aMag) + numeratorShift;
        const int64_t denominatorDigits = digitCount(bMag) + denominatorShift;
        // n / d > 10^(nd - 1) / 10^dd, at least 10^40 here: more than an Int128 holds.
        if (numeratorDigits - denominatorDigits > 40) return std::nullopt;
        // n / d < 10^nd / 10^(dd - 1), at most 0.1 here: rounds to zero.
        if (denominatorDigits - numeratorDigits >= 2) return result;
        // Both now have at most 80 digits (one of the shifts is 0), under 2^266.
        Wide wn = Wide::from(aMag);
        wn.multiplyByPowerOfTen(numeratorShift);
        Wide wd = Wide::from(bMag);
        wd.multiplyByPowerOfTen(denominatorShift);
        quotient = divideRounded(wn, wd);
    }
    if (!quotient) return std::nullopt;
    const auto coefficient = toSigned(*quotient, negative);
    if (!coefficient) return std::nullopt;
    result.m_coefficient = *coefficient;
    return result;
}

int Decimal::compare(const Decimal& other) const {
    const int sign = (m_coefficient > 0) - (m_coefficient < 0);
    const int otherSign = (other.m_coefficient > 0) - (other.m_coefficient < 0);
    if (sign != otherSign) return sign < otherSign ? -1 : 1;
    if (sign == 0) return 0;
    const UInt128 mag = magnitude(m_coefficient);
    const UInt128 otherMag = magnitude(other.m_coefficient);
    int magnitudeOrder;
    if (m_places == other.m_places) {
        magnitudeOrder = mag < otherMag ? -1 : mag > otherMag ? 1 : 0;
    } else {
        // The position of the leading digit decides, unless it is the same for both; then the
        // one with fewer places, scaled up, has as many digits as the other (at most 39), so the
        // shift is at most 38 and only an overflow past 2^128 can occur, which means larger.
        const int64_t lead = digitCount(mag) - int64_t(m_places);
        const int64_t otherLead = digitCount(otherMag) - int64_t(other.m_places);
        if (lead != otherLead) {
            magnitudeOrder = lead < otherLead ? -1 : 1;
        } else {
            const bool scaleThis = m_places < other.m_places;
            const int64_t shift = scaleThis ? int64_t(other.m_places) - m_places : int64_t(m_places) - other.m_places;
            UInt128 scaled;
            const bool overflow = __builtin_mul_overflow(scaleThis ? mag : otherMag, kPow10[shift], &scaled);
            const UInt128 fixed = scaleThis ? otherMag : mag;
            int order = overflow ? 1 : scaled < fixed ? -1 : scaled > fixed ? 1 : 0;  // scaled vs fixed
            magnitudeOrder = scaleThis ? order : -order;
        }
    }
    return sign > 0 ? magnitudeOrder : -magnitudeOrder;
}

// --- readNumberText ---------------------------------------------------------------------------
//
// The text is read as: a prefix of spaces, at most one sign ('+', '-' or U+2212), at most one '('
// and at most one currency sign in any order (a sign and a parenthesis together are refused);
// the number; then a suffix of spaces, at most one '%', the ')' that closes a '(' and the currency
// sign if the prefix had none. In the number, ',' groups thousands (or '.' and spaces, with
// `decimalComma`): only between groups of three digits after a first group of one to three that
// does not start with 0, one kind of separator per number; the point needs a digit after it, may
// go without one before it (".5"), and no separator follows it.
//
// Exponents ("1E+05") are refused: report exports write plain digits, and a text with an
// exponent is most often a spreadsheet's display of a long number cut to a few digits
// ("1.23457E+15"), whose sum would silently drop what the file no longer holds. Refusing it
// shows the cell in the errors instead.
NumberText readNumberText(std::string_view text, bool decimalComma) {
    const char point = decimalComma ? ',' : '.';
    bool negative = false;
    bool sign = false;
    bool openParen = false;
    bool currency = false;
    size_t i = 0;
    // The prefix; any failure here may still be a blank text ("-", "--", "N/A", "$ -").
    for (;;) {
        if (i == text.size()) return {isBlankText(text) ? NumberTextKind::Blank : NumberTextKind::NotNumber, {}};
        const char byte = text[i];
        if (isAsciiDigit(byte) || byte == point) break;
        const Char c = charAt(text, i);
        bool ok = c.length != 0;
        if (!ok || isSpace(c.cp)) {
            // an invalid byte fails below; a space goes by
        } else if (c.cp == '+' || c.cp == '-' || c.cp == kMinusSign) {
            ok = !sign && !openParen;
            sign = true;
            negative = c.cp != '+';
        } else if (c.cp == '(') {
            ok = !sign && !openParen;
            openParen = true;
        } else if (isCurrency(c.cp)) {
            ok = !currency;
            currency = true;
        } else {
            ok = false;
        }
        if (!ok) return {isBlankText(text) ? NumberTextKind::Blank : NumberTextKind::NotNumber, {}};
        i += c.length;
    }

    // The number.
    DigitAccumulator digits;
    auto readDigitRun = [&]() {
        const size_t start = i;
        while (i < text.size() && isAsciiDigit(text[i])) digits.push(static_cast<unsigned>(text[i++] - '0'));
        return i - start;
    };
    // Three digits at `at`, then no digit.
    auto isGroupAt = [&](size_t at) {
        return at + 3 <= text.size() && isAsciiDigit(text[at]) && isAsciiDigit(text[at + 1]) &&
               isAsciiDigit(text[at + 2]) && (at + 3 == text.size() || !isAsciiDigit(text[at + 3]));
    };
    const size_t intStart = i;
    const size_t intDigits = readDigitRun();
    // The thousands separator met first: ',' or '.', or ' ' for any space; 0 when none yet.
    char groupKind = 0;
    for (;;) {
        if (i == text.size()) break;
        char kind = 0;
        size_t length = 1;
        if (!decimalComma && text[i] == ',') {
            kind = ',';
        } else if (decimalComma && text[i] == '.') {
            kind = '.';
        } else if (decimalComma) {
            const Char c = charAt(text, i);
            if (c.length != 0 && isSpace(c.cp) && isGroupAt(i + c.length)) {
                kind = ' ';
                length = c.length;
            }
        }
        if (kind == 0) break;
        const bool firstGroupOk = intDigits >= 1 && intDigits <= 3 && text[intStart] != '0';
        if (!firstGroupOk || (groupKind != 0 && groupKind != kind) || !isGroupAt(i + length)) return notNumber();
        groupKind = kind;
        i += length;
        readDigitRun();
    }
    int64_t fraction = 0;
    if (i < text.size() && text[i] == point) {
        ++i;
        fraction = static_cast<int64_t>(readDigitRun());
        if (fraction == 0) return notNumber();
    }
    if (intDigits == 0 && fraction == 0) return notNumber();

    // The suffix.
    bool percent = false;
    bool closeParen = false;
    while (i < text.size()) {
        const Char c = charAt(text, i);
        bool ok = c.length != 0;
        if (!ok || isSpace(c.cp)) {
            // an invalid byte fails below; a space goes by
        } else if (c.cp == '%') {
            ok = !percent;
            percent = true;
        } else if (c.cp == ')') {
            ok = openParen && !closeParen;
            closeParen = true;
        } else if (isCurrency(c.cp)) {
            ok = !currency;
            currency = true;
        } else {
            ok = false;
        }
        if (!ok) return notNumber();
        i += c.length;
    }
    if (openParen != closeParen) return notNumber();

    UInt128 mag = 0;
    int64_t places = 0;
    if (!digits.finish(fraction, false, mag, places)) return {NumberTextKind::TooLarge, {}};
    const auto coefficient = toSigned(mag, negative || openParen);
    if (!coefficient) return {NumberTextKind::TooLarge, {}};
    // The places stay as written ("12.50" has two), so that a column's cells add at one scale.
    return {NumberTextKind::Number, Decimal::fromParts(*coefficient, static_cast<int32_t>(places + (percent ? 2 : 0)))};
}

}  // namespace kestrium
