// Number formats: turns a cell's number and its format code into the text a spreadsheet shows.
// A code is parsed once into sections of tokens (kept in a small per-thread cache, since a sheet
// uses few codes for many cells) and each value is then laid out by walking the tokens.
#include "number_format.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kestrium::numfmt {

namespace {

// ---------------------------------------------------------------------------------------------
// Decimal digits of a double, rounded the way spreadsheets round: to 15 significant digits first,
// then half away from zero at the shown decimal place.

struct Digits {
    std::string digits;  // significant digits, no leading zeros ("" for zero)
    int pointPos = 0;    // how many of them stand before the decimal point (may be <= 0 or > size)
};

// Prints abs with 15 significant digits in scientific form, so 1234.5 becomes
// "1.23450000000000e+03". It keeps the mantissa digits without the point ("12345" once trailing
// zeros go) and sets pointPos to the exponent plus one (4). Zero returns empty digits with
// pointPos 0. Callers pass a finite magnitude, never a negative value.
Digits significantDigits(double abs) {
    Digits d;
    if (abs == 0) return d;
    char buf[40];
    // Precision 14 after the point gives the 15 significant digits that spreadsheet rounding
    // starts from. 40 bytes hold any double in this form.
    const auto res = std::to_chars(buf, buf + sizeof buf, abs, std::chars_format::scientific, 14);
    const std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
    const size_t e = s.find('e');
    d.digits.reserve(15);
    for (size_t i = 0; i < e; ++i) {
        if (s[i] != '.') d.digits.push_back(s[i]);
    }
    int exp = 0;
    // from_chars rejects a leading '+', so that sign is stepped over before the exponent is read.
    // A '-' is left for from_chars to parse.
    std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), exp);
    d.pointPos = exp + 1;
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    return d;
}

// Splits `d` into integer digits (no leading zeros, "" for zero) and exactly `decimals` fraction
// digits, rounding half away from zero.
void roundDigits(Digits d, int decimals, std::string& intPart, std::string& fracPart) {
    intPart.clear();
    fracPart.clear();
    // keep is how many digits stay: those before the point plus the decimals shown. Example: 9.996
    // is {"9996", 1}. With 2 decimals keep is 3, so the '6' rounds up and the nines carry to
    // "1000" with pointPos 2. That gives intPart "10" and fracPart "00".
    const int keep = d.pointPos + decimals;
    // When even the first digit lies past the last shown decimal (0.0004 with 2 decimals gives
    // keep -1), the value rounds to zero.
    if (keep < 0 || d.digits.empty()) {
        d.digits.clear();
    } else if (keep < static_cast<int>(d.digits.size())) {
        // Only the first dropped digit decides, so rounding is half away from zero on the
        // magnitude. keep 0 still works: 0.05 to 1 decimal sees the '5', carries past the start
        // and becomes {"1", 0}, that is 0.1.
        const bool up = d.digits[static_cast<size_t>(keep)] >= '5';
        d.digits.resize(static_cast<size_t>(keep));
        if (up) {
            int i = keep - 1;
            while (i >= 0 && d.digits[static_cast<size_t>(i)] == '9') {
                d.digits[static_cast<size_t>(i)] = '0';
                --i;
            }
            if (i >= 0) {
                ++d.digits[static_cast<size_t>(i)];
            } else {
                // A carry out of the leading digit adds a new digit and moves the point one place
                // right.
                d.digits.insert(d.digits.begin(), '1');
                ++d.pointPos;
            }
        }
    }
    const int n = static_cast<int>(d.digits.size());
    // Positions past the stored digits are zeros, so {"12", 4} gives intPart "1200".
    for (int i = 0; i < d.pointPos; ++i)
        intPart.push_back(i < n ? d.digits[static_cast<size_t>(i)] : '0');
    for (int i = 0; i < decimals; ++i) {
        const int at = d.pointPos + i;
        // Fraction positions before the first digit (negative at) or past the last one are zeros.
        // {"5", -1} with 3 decimals gives "050".
        fracPart.push_back(at >= 0 && at < n ? d.digits[static_cast<size_t>(at)] : '0');
    }
    // Keeps intPart free of leading zeros, so a value below one has an empty integer part and each
    // caller decides whether to show a 0.
    const size_t nz = intPart.find_first_not_of('0');
    intPart.erase(0, nz == std::string::npos ? intPart.size() : nz);
}

// Writes 'E', then the sign (a minus always, a plus only when showPlus), then the magnitude padded
// with zeros to minDigits. exp -5 with minDigits 2 gives "E-05"; exp 123 stays "E+123".
void appendExponent(std::string& out, int exp, bool showPlus, int minDigits) {
    out.push_back('E');
    if (exp < 0) {
        out.push_back('-');
    } else if (showPlus) {
        out.push_back('+');
    }
    const std::string n = std::to_string(exp < 0 ? -exp : exp);
    for (int i = static_cast<int>(n.size()); i < minDigits; ++i) out.push_back('0');
    out += n;
}

// ---------------------------------------------------------------------------------------------
// Parsed format codes.

enum class Kind : uint8_t {
    Literal,
    Digit,  // 0 # ? ; `ch` holds which
    Point,
    Comma,
    Percent,
    Exponent,  // E+ / E-; `flag` true when '+' (sign always shown)
    Slash,
    General,
    At,
    Year,
    Month,
    // parseSection turns every MonthOrMinute into Month or Minute before it returns, so formatDate
    // never sees this kind.
    MonthOrMinute,  // resolved after the section is read
    Day,
    Hour,
    Minute,
    Second,
    SubSecond,  // .0 .00 .000 after seconds; `count` digits
    AmPm,       // `text` holds the code ("AM/PM", "am/pm", "A/P", ...)
    // Bracketed [h], [mm] and [ss] show totals that include whole days. Their count is the
    // bracket's inner length and sets the minimum width.
    ElapsedHour,
    ElapsedMinute,
    ElapsedSecond,
    Era,      // g, gg, ggg; `count` letters
    EraYear,  // e, ee; `count` letters
};

// One parsed piece of a section. Only the fields its kind uses are set: ch for Digit, flag for
// Exponent, count for date, time, era and sub-second runs, and text for Literal and AmPm.
struct Token {
    Kind kind;
    char ch = 0;
    bool flag = false;
    int count = 0;
    std::string text;
};

// The comparison from a condition such as [<100]. None means the section takes any value.
enum class Op : uint8_t { None, Lt, Le, Gt, Ge, Eq, Ne };

// One ';'-separated part of a code. It carries the layout facts that the formatting routines read,
// so they do not rescan the tokens.
struct Section {
    std::vector<Token> tokens;
    Op op = Op::None;
    // The number after the condition's operator, read with strtod; it is 0 when no number can be
    // read.
    double operand = 0;
    // Set by looksLikeDate before tokenizing; it decides whether letters are read as date codes.
    bool isDate = false;
    bool isTextOnly = false;  // only literals and '@'
    // Set by any 0, # or ? placeholder outside date sections. Without one the number's digits are
    // not laid out, and only literals and General/@ appear.
    bool hasDigits = false;
    // Number layout, worked out once.
    bool thousands = false;
    // Commas after the last placeholder; each one divides the value by 1000 before layout.
    int scaleCommas = 0;
    // Each % multiplies the value by 100 before layout.
    int percents = 0;
    // Set when an E+ or E- token exists. fraction is set only when a slash follows a digit and
    // there is no exponent.
    bool scientific = false;
    bool fraction = false;
    bool twelveHour = false;
    // The most sub-second digits any .0 run asks for, capped at 3; formatDate rounds the time to
    // that precision.
    int subSecondDigits = 0;
    // A Japanese locale ([$-411], [$-ja-JP]): the era codes count years from the emperor's era;
    // "gannen" writes its first year as 元.
    bool japaneseEras = false;
    // Only set together with japaneseEras, from an x-gannen part of the locale name.
    bool gannen = false;
};

// A parsed code whose sections are kept in code order. anyCondition is set when any section has a
// bracket condition. isGeneral is set when the whole code is a lone General or @; formatNumber
// hands such codes straight to formatGeneral.
struct Format {
    std::vector<Section> sections;
    bool anyCondition = false;
    bool isGeneral = false;
};

// Op::None accepts every value, so a section without a condition matches anything.
bool matches(Op op, double v, double operand) {
    switch (op) {
        case Op::Lt:
            return v < operand;
        case Op::Le:
            return v <= operand;
        case Op::Gt:
            return v > operand;
        case Op::Ge:
            return v >= operand;
        case Op::Eq:
            return v == operand;
        case Op::Ne:
            return v != operand;
        case Op::None:
            return true;
    }
    return true;
}

// Lowers ASCII letters only, without the C locale, so bytes of UTF-8 text pass through unchanged.
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case-insensitive prefix test at position at. It needs at <= s.size(), as every caller keeps,
// because the length check subtracts.
bool startsWithNoCase(std::string_view s, size_t at, std::string_view word) {
    if (s.size() - at < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
        if (lower(s[at + i]) != lower(word[i])) return false;
    }
    return true;
}

// Length of the UTF-8 sequence starting at s[at] (1 for stray bytes).
size_t codepointLength(std::string_view s, size_t at) {
    // The length comes from the lead byte alone: below 0x80 one byte, below 0xE0 two, below 0xF0
    // three, otherwise four. A sequence cut off by the end of s shrinks to the bytes left.
    const auto c = static_cast<unsigned char>(s[at]);
    size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (at + n > s.size()) n = s.size() - at;
    // The result is at least 1, so callers always advance and their loops end.
    return n == 0 ? 1 : n;
}

// Appends to the previous literal when there is one, so a run such as " units" or a fixed
// denominator "8" ends up as one token. formatFraction and the comma and slash passes then inspect
// it as a single neighbour. Empty text adds nothing.
void addLiteral(std::vector<Token>& tokens, std::string_view text) {
    if (text.empty()) return;
    if (!tokens.empty() && tokens.back().kind == Kind::Literal) {
        tokens.back().text += text;
    } else {
        tokens.push_back(Token{Kind::Literal, 0, false, 0, std::string(text)});
    }
}

// Whether an unquoted section uses date or time codes.
bool looksLikeDate(std::string_view s) {
    // Quoted text, escaped characters and the characters after _ and * are skipped, because
    // letters there are shown rather than read as codes.
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = lower(s[i]);
        if (c == '"') {
            const size_t end = s.find('"', i + 1);
            i = end == std::string_view::npos ? s.size() : end;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i;
        } else if (c == '[') {
            // A bracket starting with h, m or s is an elapsed-time code. Other brackets (colours,
            // [$...], conditions) are jumped over whole. An unclosed bracket yields an empty inner
            // view, so the scan ends with false.
            const size_t end = s.find(']', i);
            const std::string_view inner =
                s.substr(i + 1, end == std::string_view::npos ? 0 : end - i - 1);
            if (!inner.empty() &&
                (lower(inner[0]) == 'h' || lower(inner[0]) == 'm' || lower(inner[0]) == 's')) {
                return true;
            }
            if (end == std::string_view::npos) return false;
            i = end;
        } else if (startsWithNoCase(s, i, "general")) {
            i += 6;
        } else if (c == 'y' || c == 'd' || c == 'h' || c == 's' || c == 'm' || c == 'g') {
            return true;
        } else if (c == 'e' && !(i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-'))) {
            return true;  // the era's year; E+ and E- are exponents
        } else if (startsWithNoCase(s, i, "am/pm") || startsWithNoCase(s, i, "a/p")) {
            return true;
        }
    }
    return false;
}

// The locale after the dash of [$...-...]: a hexadecimal locale id, whose low 16 bits name the
// language (0411 Japanese; higher bits choose a calendar or digits), or a locale name.
void readLocale(std::string_view locale, Section& sec) {
    if (locale.empty()) return;
    // A locale starting with a hex digit is read as an id of up to 8 hex digits, and it counts
    // only when the whole text is hex. "411" is 0x0411, while "ja" takes the name path because 'j'
    // is not a hex digit.
    if (std::isxdigit(static_cast<unsigned char>(locale[0]))) {
        uint32_t id = 0;
        size_t k = 0;
        for (; k < locale.size() && k < 8 && std::isxdigit(static_cast<unsigned char>(locale[k]));
             ++k) {
            const char x = lower(locale[k]);
            id = id * 16 + static_cast<uint32_t>(x <= '9' ? x - '0' : x - 'a' + 10);
        }
        // Only the low 16 bits are compared, so an id with higher bits set, such as 0x30411, still
        // counts as Japanese.
        if (k == locale.size()) sec.japaneseEras = (id & 0xFFFF) == 0x0411;
        return;
    }
    // Names count as Japanese when they are exactly "ja" or "JA", or start with "ja-" in any case.
    // gannen needs "x-gannen" somewhere in the name as well as a Japanese name.
    sec.japaneseEras = startsWithNoCase(locale, 0, "ja-") || locale == "ja" || locale == "JA";
    for (size_t k = 0; k + 8 <= locale.size(); ++k) {
        if (startsWithNoCase(locale, k, "x-gannen")) sec.gannen = sec.japaneseEras;
    }
}

// Tokenizes one section from left to right. It then settles each m as month or minute for dates;
// for numbers it classifies commas and slashes and notes whether the section is text only.
Section parseSection(std::string_view s) {
    Section sec;
    sec.isDate = looksLikeDate(s);
    std::vector<Token>& t = sec.tokens;
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        const char lc = lower(c);
        // An unclosed quote takes the rest of the section as text.
        if (c == '"') {
            const size_t end = s.find('"', i + 1);
            const size_t stop = end == std::string_view::npos ? s.size() : end;
            addLiteral(t, s.substr(i + 1, stop - i - 1));
            i = stop + 1;
        } else if (c == '\\') {
            if (i + 1 < s.size()) {
                const size_t n = codepointLength(s, i + 1);
                addLiteral(t, s.substr(i + 1, n));
                i += 1 + n;
            } else {
                ++i;
            }
        } else if (c == '_') {
            // Room the width of the next character: a cell shows it as a space.
            addLiteral(t, " ");
            // The character after _ is consumed with it and always gives one space here.
            // formatText instead widens the blank to that character's width.
            i += 1 + (i + 1 < s.size() ? codepointLength(s, i + 1) : 0);
        } else if (c == '*') {
            // Repeat-to-fill: a cell wide enough for its text shows no fill.
            i += 1 + (i + 1 < s.size() ? codepointLength(s, i + 1) : 0);
        } else if (c == '[') {
            // The bracket's contents are read and i moves past ']' before they are classified. An
            // unclosed bracket takes the rest of the section.
            const size_t end = s.find(']', i);
            const size_t stop = end == std::string_view::npos ? s.size() : end;
            const std::string_view inner = s.substr(i + 1, stop - i - 1);
            i = stop + 1;
            if (inner.empty()) continue;
            const char first = lower(inner[0]);
            if (first == 'h' || first == 'm' || first == 's') {
                bool same = true;
                // Only a run of one letter ([h], [hh], [mm], [ss]) is elapsed time. Mixed contents
                // such as [hm] fall through and are ignored.
                for (const char x : inner) same = same && lower(x) == first;
                if (same) {
                    const Kind k = first == 'h'   ? Kind::ElapsedHour
                                   : first == 'm' ? Kind::ElapsedMinute
                                                  : Kind::ElapsedSecond;
                    t.push_back(Token{k, 0, false, static_cast<int>(inner.size()), {}});
                    continue;
                }
            }
            if (first == '$') {
                // [$€-407]: a currency symbol, then a locale; [$-409]: only a locale.
                const size_t dash = inner.find('-');
                // The symbol is everything between '$' and the first dash, or the rest when there
                // is no dash. [$-409] gives an empty symbol, which addLiteral drops.
                addLiteral(t, inner.substr(
                                  1, dash == std::string_view::npos ? inner.size() - 1 : dash - 1));
                if (dash != std::string_view::npos) readLocale(inner.substr(dash + 1), sec);
                continue;
            }
            // Two-character operators are tested first. Otherwise "<" alone would leave "=100" as
            // the operand, which strtod reads as 0.
            if (first == '<' || first == '>' || first == '=') {
                size_t p = 0;
                if (inner.starts_with("<=")) {
                    sec.op = Op::Le, p = 2;
                } else if (inner.starts_with(">=")) {
                    sec.op = Op::Ge, p = 2;
                } else if (inner.starts_with("<>")) {
                    sec.op = Op::Ne, p = 2;
                } else if (first == '<') {
                    sec.op = Op::Lt, p = 1;
                } else if (first == '>') {
                    sec.op = Op::Gt, p = 1;
                } else {
                    sec.op = Op::Eq, p = 1;
                }
                std::string num(inner.substr(p));
                sec.operand = std::strtod(num.c_str(), nullptr);
                continue;
            }
            // Colours, [DBNum1], [NatNum1] and the like change nothing in the text.
        } else if (startsWithNoCase(s, i, "general")) {
            t.push_back(Token{Kind::General, 0, false, 0, {}});
            i += 7;
        } else if (c == '@') {
            t.push_back(Token{Kind::At, 0, false, 0, {}});
            ++i;
        } else if (sec.isDate) {
            // AM/PM and A/P are matched before single letters, because their 'm' would otherwise
            // start a month-or-minute run. Either marker switches hours to the 12-hour clock.
            if (startsWithNoCase(s, i, "am/pm")) {
                // The code's own spelling is kept so formatDate can copy its case.
                t.push_back(Token{Kind::AmPm, 0, false, 0, std::string(s.substr(i, 5))});
                sec.twelveHour = true;
                i += 5;
                continue;
            }
            if (startsWithNoCase(s, i, "a/p")) {
                t.push_back(Token{Kind::AmPm, 0, false, 0, std::string(s.substr(i, 3))});
                sec.twelveHour = true;
                i += 3;
                continue;
            }
            // A run of one letter becomes a single token carrying its length, so "ggg" is Era with
            // count 3.
            if (lc == 'g' || lc == 'e') {
                size_t j = i;
                while (j < s.size() && lower(s[j]) == lc) ++j;
                const int n = static_cast<int>(j - i);
                t.push_back(Token{lc == 'g' ? Kind::Era : Kind::EraYear, 0, false, n, {}});
                i = j;
                continue;
            }
            // Letters are counted case-insensitively, so "MM" and "mm" are the same run. An m
            // stays undecided until the whole section has been read.
            if (lc == 'y' || lc == 'm' || lc == 'd' || lc == 'h' || lc == 's') {
                size_t j = i;
                while (j < s.size() && lower(s[j]) == lc) ++j;
                const int n = static_cast<int>(j - i);
                const Kind k = lc == 'y'   ? Kind::Year
                               : lc == 'm' ? Kind::MonthOrMinute
                               : lc == 'd' ? Kind::Day
                               : lc == 'h' ? Kind::Hour
                                           : Kind::Second;
                t.push_back(Token{k, 0, false, n, {}});
                i = j;
                continue;
            }
            // A point followed by zeros is a sub-second field only right after seconds. Elsewhere
            // in a date, the point and the zeros become literal text.
            if (c == '.' && i + 1 < s.size() && s[i + 1] == '0' && !t.empty() &&
                (t.back().kind == Kind::Second || t.back().kind == Kind::ElapsedSecond)) {
                size_t j = i + 1;
                while (j < s.size() && s[j] == '0') ++j;
                const int n = static_cast<int>(j - i - 1);
                t.push_back(Token{Kind::SubSecond, 0, false, n, {}});
                // Each run keeps its own count for display, but the rounding precision is the
                // largest run capped at 3. So ss.0000 shows its fourth digit as 0.
                sec.subSecondDigits = std::max(sec.subSecondDigits, std::min(n, 3));
                i = j;
                continue;
            }
            if (lc == 'b') {  // Buddhist-year codes: not shown here
                ++i;
                continue;
            }
            // Any other character in a date section is copied as text, digits and number symbols
            // included.
            const size_t n = codepointLength(s, i);
            addLiteral(t, s.substr(i, n));
            i += n;
        } else {
            // Outside dates, 0 shows a digit or a zero, # a digit or nothing, and ? a digit or a
            // space; which one is kept in ch.
            if (c == '0' || c == '#' || c == '?') {
                t.push_back(Token{Kind::Digit, c, false, 0, {}});
                sec.hasDigits = true;
                ++i;
            } else if (c == '.') {
                t.push_back(Token{Kind::Point, 0, false, 0, {}});
                ++i;
            } else if (c == ',') {
                t.push_back(Token{Kind::Comma, 0, false, 0, {}});
                ++i;
            } else if (c == '%') {
                t.push_back(Token{Kind::Percent, 0, false, 0, {}});
                ++i;
            } else if ((c == 'E' || c == 'e') && i + 1 < s.size() &&
                       (s[i + 1] == '+' || s[i + 1] == '-')) {
                // The sign is consumed together with the E; flag records whether positive
                // exponents show a plus.
                t.push_back(Token{Kind::Exponent, 0, s[i + 1] == '+', 0, {}});
                i += 2;
            } else if (c == '/') {
                t.push_back(Token{Kind::Slash, 0, false, 0, {}});
                ++i;
            } else {
                // Any other character, one whole UTF-8 sequence at a time, becomes literal text
                // that merges with its neighbours.
                const size_t n = codepointLength(s, i);
                addLiteral(t, s.substr(i, n));
                i += n;
            }
        }
    }

    if (sec.isDate) {
        // An m right after hours or right before seconds means minutes.
        for (size_t k = 0; k < t.size(); ++k) {
            if (t[k].kind != Kind::MonthOrMinute) continue;
            // Looks back past literals to the nearest code, then forward likewise, so separators
            // such as ':' do not break the link. "h:mm" and "mm:ss" give minutes, while "m/d/yyyy"
            // gives a month.
            bool minute = false;
            for (size_t b = k; b-- > 0;) {
                const Kind bk = t[b].kind;
                if (bk == Kind::Literal) continue;
                minute = bk == Kind::Hour || bk == Kind::ElapsedHour;
                break;
            }
            for (size_t a = k + 1; !minute && a < t.size(); ++a) {
                const Kind ak = t[a].kind;
                if (ak == Kind::Literal) continue;
                minute = ak == Kind::Second || ak == Kind::ElapsedSecond;
                break;
            }
            // Runs of three or more m letters are always months, even beside hours, so "h mmm"
            // shows a month name.
            t[k].kind = minute && t[k].count <= 2 ? Kind::Minute : Kind::Month;
        }
        return sec;
    }

    // Commas: between digit placeholders they group thousands; after the last placeholder of the
    // integer or fraction digits each one divides by a thousand.
    for (size_t k = 0; k < t.size(); ++k) {
        // Percents and exponents are counted in the same pass. The skip below passes over commas
        // only, so none of them are missed.
        if (t[k].kind == Kind::Percent) ++sec.percents;
        if (t[k].kind == Kind::Exponent) sec.scientific = true;
        if (t[k].kind != Kind::Comma) continue;
        // A comma after a placeholder or after another comma counts as following digits, so a run
        // of commas is judged as a whole from its first member.
        const bool digitBefore =
            k > 0 && (t[k - 1].kind == Kind::Digit || t[k - 1].kind == Kind::Comma);
        size_t a = k + 1;
        while (a < t.size() && t[a].kind == Kind::Comma) ++a;
        const bool digitAfter = a < t.size() && t[a].kind == Kind::Digit;
        // Example: "#,##0," has a comma between # and # that groups thousands, and a trailing
        // comma after 0 that scales by 1000. "0,," scales by a million.
        if (digitBefore && digitAfter) {
            sec.thousands = true;
        } else if (digitBefore) {
            sec.scaleCommas += static_cast<int>(a - k);
            k = a - 1;
        } else {
            // A comma with no placeholder before it, such as a leading one, is shown as text.
            t[k] = Token{Kind::Literal, 0, false, 0, ","};
        }
    }
    // A slash with digits before it makes a fraction; otherwise it is plain text.
    for (size_t k = 0; k < t.size(); ++k) {
        if (t[k].kind != Kind::Slash) continue;
        // Only the first slash after a placeholder starts a fraction, and never in a scientific
        // section. Every other slash is shown as text.
        if (!sec.fraction && !sec.scientific && k > 0 && t[k - 1].kind == Kind::Digit) {
            sec.fraction = true;
        } else {
            t[k] = Token{Kind::Literal, 0, false, 0, "/"};
        }
    }
    // An empty section also counts as text only.
    bool onlyText = true;
    for (const Token& tok : t) {
        if (tok.kind != Kind::Literal && tok.kind != Kind::At) onlyText = false;
    }
    sec.isTextOnly = onlyText;
    return sec;
}

// Splits the code at each ';' that is outside quotes and brackets and not escaped, and parses each
// piece. The loop runs one step past the end to flush the last piece, so "0;" yields two sections,
// the second one empty.
std::unique_ptr<Format> parseFormat(std::string_view code) {
    auto f = std::make_unique<Format>();
    size_t start = 0;
    bool inQuote = false;
    bool inBracket = false;
    for (size_t i = 0; i <= code.size(); ++i) {
        if (i < code.size()) {
            const char c = code[i];
            if (inQuote) {
                if (c == '"') inQuote = false;
                continue;
            }
            if (inBracket) {
                if (c == ']') inBracket = false;
                continue;
            }
            if (c == '"') {
                inQuote = true;
                continue;
            }
            if (c == '[') {
                inBracket = true;
                continue;
            }
            // The character after \, _ or * is skipped, so an escaped ';' or '"' neither splits
            // the code nor opens a quote.
            if (c == '\\' || c == '_' || c == '*') {
                ++i;
                continue;
            }
            if (c != ';') continue;
        }
        f->sections.push_back(parseSection(code.substr(start, i - start)));
        start = i + 1;
    }
    for (const Section& s : f->sections) f->anyCondition = f->anyCondition || s.op != Op::None;
    // isGeneral lets formatNumber skip choosing a section for "General" and "@"; both show the
    // number as General.
    f->isGeneral = f->sections.size() == 1 && f->sections[0].tokens.size() == 1 &&
                   (f->sections[0].tokens[0].kind == Kind::General ||
                    f->sections[0].tokens[0].kind == Kind::At);
    return f;
}

// Looks the code up in a per-thread map and parses it on a miss, so no lock is needed. The
// reference points into the cache and lasts only until a later call clears it, so callers use it
// within one formatNumber call.
const Format& cachedFormat(std::string_view code) {
    thread_local std::unordered_map<std::string, std::unique_ptr<Format>> cache;
    thread_local std::string key;
    key.assign(code);
    auto it = cache.find(key);
    if (it != cache.end()) return *it->second;
    if (cache.size() > 4096) cache.clear();  // files with endless distinct codes stay bounded
    return *cache.emplace(key, parseFormat(code)).first->second;
}

// ---------------------------------------------------------------------------------------------
// Laying out numbers.

void emitInteger(std::string& out, const std::vector<Token>& t, size_t from, size_t to,
                 const std::string& digits, bool thousands) {
    // n counts the placeholders in the range. Each placeholder's pos counts from the right, 0 for
    // units, and digits fill them from the right of the digit string.
    int n = 0;
    for (size_t k = from; k < to; ++k) n += t[k].kind == Kind::Digit;
    const int len = static_cast<int>(digits.size());
    auto sep = [&](int pos) {
        if (thousands && pos > 0 && pos % 3 == 0) out.push_back(',');
    };
    int seen = 0;
    for (size_t k = from; k < to; ++k) {
        const Token& tok = t[k];
        if (tok.kind == Kind::Literal) {
            out += tok.text;
            continue;
        }
        if (tok.kind != Kind::Digit) continue;
        const int pos = n - 1 - seen;
        // The first placeholder also takes every digit beyond the placeholder count, so "0" shows
        // 1234 whole. With "#,##0" and "1234567", it has pos 3 and writes "1", a comma, "23", then
        // "4" and a comma. Then come "5", "6" and "7", giving "1,234,567".
        if (seen == 0) {
            for (int p = len - 1; p > pos; --p) {
                out.push_back(digits[static_cast<size_t>(len - 1 - p)]);
                sep(p);
            }
        }
        ++seen;
        // Beyond the digits' length a placeholder pads: 0 gives a zero (grouped like a digit), ? a
        // space and # nothing. So 5 with "000" shows "005".
        if (pos < len) {
            out.push_back(digits[static_cast<size_t>(len - 1 - pos)]);
            sep(pos);
        } else if (tok.ch == '0') {
            out.push_back('0');
            sep(pos);
        } else if (tok.ch == '?') {
            out.push_back(' ');
        }
    }
    // A range without placeholders still shows the digits, after any literals it holds.
    if (n == 0) out += digits;
}

// Fraction digits: placeholders past the last significant digit show 0, a space or nothing.
void emitFraction(std::string& out, const std::vector<Token>& t, size_t from, size_t to,
                  const std::string& frac) {
    // last is the index of the last nonzero fraction digit, and placeholders up to it always show
    // their digit. "0.0#" with fracPart "50" shows "5" and then nothing, so one decimal appears.
    const size_t nz = frac.find_last_not_of('0');
    const int last = nz == std::string::npos ? -1 : static_cast<int>(nz);
    int j = 0;
    for (size_t k = from; k < to; ++k) {
        const Token& tok = t[k];
        if (tok.kind == Kind::Literal) {
            out += tok.text;
            continue;
        }
        if (tok.kind != Kind::Digit) continue;
        if (j <= last) {
            out.push_back(frac[static_cast<size_t>(j)]);
        } else if (tok.ch == '0') {
            out.push_back('0');
        } else if (tok.ch == '?') {
            out.push_back(' ');
        }
        ++j;
    }
}

// Copies the tokens that are neither digits nor number structure (literals, %, General, @).
void emitOther(std::string& out, const Token& tok, double value) {
    switch (tok.kind) {
        case Kind::Literal:
            out += tok.text;
            break;
        case Kind::Percent:
            out.push_back('%');
            break;
        case Kind::General:
        case Kind::At:
            // Inside a number section this prints the value as formatNumber passes it: already
            // positive and scaled for % and trailing commas.
            out += formatGeneral(value);
            break;
        default:
            break;
    }
}

// Lays out a section with no exponent or fraction. It finds the first point, rounds to as many
// decimals as there are placeholders after it, then walks the tokens in code order. The integer
// run, the fraction run and everything else are emitted as they come.
void formatPlain(std::string& out, const Section& sec, double v) {
    const auto& t = sec.tokens;
    size_t point = t.size();
    for (size_t k = 0; k < t.size(); ++k) {
        if (t[k].kind == Kind::Point) {
            point = k;
            break;
        }
    }
    int nFrac = 0;
    // Every placeholder after the point counts, including ones that sit after later literals.
    for (size_t k = point; k < t.size(); ++k) nFrac += t[k].kind == Kind::Digit;
    std::string intDigits, fracDigits;
    roundDigits(significantDigits(v), nFrac, intDigits, fracDigits);

    // Integer placeholders run from the first digit to the point; text around them is copied.
    size_t firstDigit = t.size(), lastIntDigit = 0;
    for (size_t k = 0; k < point; ++k) {
        if (t[k].kind == Kind::Digit) {
            firstDigit = std::min(firstDigit, k);
            lastIntDigit = k;
        }
    }
    bool intDone = false;
    for (size_t k = 0; k < t.size(); ++k) {
        // The integer run is emitted in one call, which also copies literals between its
        // placeholders; the walk then resumes after it.
        if (k == firstDigit && !intDone) {
            emitInteger(out, t, firstDigit, lastIntDigit + 1, intDigits, sec.thousands);
            k = lastIntDigit;
            intDone = true;
            continue;
        }
        if (k == point) {
            // With no integer placeholders, as in ".00", the integer digits are written bare
            // before the point. Below one they are empty, so 0.5 shows ".50" and 12.5 shows
            // "12.50".
            if (!intDone) {
                out += intDigits;
                intDone = true;
            }
            // The fraction run ends at the last placeholder after the point; literals after it are
            // left to the main walk.
            size_t end = point + 1;
            size_t lastFrac = point;
            for (size_t a = point + 1; a < t.size(); ++a) {
                if (t[a].kind == Kind::Digit) lastFrac = a;
            }
            end = lastFrac + 1;
            const size_t before = out.size();
            out.push_back('.');
            emitFraction(out, t, point + 1, end, fracDigits);
            // With nothing after it (all '#' and no digits to show) the point is dropped.
            if (out.size() == before + 1 && sec.hasDigits) {
                bool anyZeroOrQ = false;
                for (size_t a = point + 1; a < end; ++a) {
                    anyZeroOrQ = anyZeroOrQ || (t[a].kind == Kind::Digit && t[a].ch != '#');
                }
                if (!anyZeroOrQ) out.pop_back();
            }
            // k jumps to the last fraction placeholder, so the loop continues with whatever
            // follows it.
            k = end - 1;
            continue;
        }
        emitOther(out, t[k], v);
    }
    if (!intDone && firstDigit == t.size() && point == t.size() && sec.hasDigits) out += intDigits;
}

// Lays out a mantissa and an exponent. It counts the integer, fraction and exponent placeholders,
// picks the exponent and rounds the mantissa. It then walks the tokens as formatPlain does,
// writing the exponent where E+ or E- stands.
void formatScientific(std::string& out, const Section& sec, double v) {
    const auto& t = sec.tokens;
    size_t expAt = 0, point = t.size();
    for (size_t k = 0; k < t.size(); ++k) {
        if (t[k].kind == Kind::Exponent) {
            expAt = k;
            break;
        }
        // Only a point before the exponent separates mantissa digits. The scientific flag
        // guarantees that an exponent token exists.
        if (t[k].kind == Kind::Point && point == t.size()) point = k;
    }
    int nInt = 0, nFrac = 0, nExp = 0;
    bool hashInt = false;
    for (size_t k = 0; k < expAt; ++k) {
        if (t[k].kind != Kind::Digit) continue;
        if (k < point) {
            ++nInt;
            hashInt = hashInt || t[k].ch == '#';
        } else {
            ++nFrac;
        }
    }
    for (size_t k = expAt + 1; k < t.size(); ++k) nExp += t[k].kind == Kind::Digit;
    // group is how many integer places the mantissa fills, at least one.
    const int group = nInt < 1 ? 1 : nInt;

    Digits d = significantDigits(v);
    int exp = 0;
    std::string intDigits, fracDigits;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (d.digits.empty()) {
            exp = 0;
        } else {
            const int e10 = d.pointPos - 1;
            // When a # is among several integer places, the exponent is a multiple of group,
            // floored for negative exponents too. "##0.0E+0" shows 12345 as 12.3E+3 and 0.5 as
            // 500.0E-3.
            if (hashInt && group > 1) {
                exp = e10 >= 0 ? (e10 / group) * group : -(((-e10) + group - 1) / group) * group;
            } else {
                // Otherwise every integer place is filled: "00.0E+0" shows 12345 as 12.3E+3, and
                // "0.00E+00" shows it as 1.23E+04.
                exp = e10 - (group - 1);
            }
        }
        Digits m = d;
        m.pointPos = d.pointPos - exp;
        roundDigits(m, nFrac, intDigits, fracDigits);
        // Example: 9.999 with "0.00E+00" rounds to intDigits "10", longer than its one integer
        // place. The second pass starts from 10 and writes 1.00E+01.
        if (static_cast<int>(intDigits.size()) <= group || d.digits.empty()) break;
        // Rounding carried into a new digit (9.99 -> 10.0): take the next exponent.
        d.digits = "1";
        d.pointPos += 1;
    }

    bool intDone = false;
    for (size_t k = 0; k < t.size(); ++k) {
        const Token& tok = t[k];
        // The integer run is the placeholders before both the point and the exponent. A zero
        // mantissa with "0" placeholders shows 0 through emitInteger's padding.
        if (k < expAt && tok.kind == Kind::Digit && !intDone && k < point) {
            size_t last = k;
            for (size_t a = k; a < point && a < expAt; ++a) {
                if (t[a].kind == Kind::Digit) last = a;
            }
            emitInteger(out, t, k, last + 1, intDigits, sec.thousands);
            intDone = true;
            k = last;
            continue;
        }
        if (k == point && k < expAt) {
            out.push_back('.');
            emitFraction(out, t, point + 1, expAt, fracDigits);
            k = expAt - 1;
            continue;
        }
        if (k == expAt) {
            // The placeholders after E+ only set the exponent's minimum width, and they are
            // consumed here.
            appendExponent(out, exp, tok.flag, nExp);
            while (k + 1 < t.size() && t[k + 1].kind == Kind::Digit) ++k;
            continue;
        }
        // Structure tokens were handled above and are skipped; literals, % and General/@ go
        // through emitOther.
        if (tok.kind == Kind::Digit || tok.kind == Kind::Comma || tok.kind == Kind::Point) continue;
        emitOther(out, tok, v);
    }
}

// Shows v as an optional whole part followed by num/den. It locates the numerator placeholders
// just before the first slash and reads the denominator as fixed digits or as placeholders. It
// then finds num and den and walks the tokens.
void formatFraction(std::string& out, const Section& sec, double v) {
    const auto& t = sec.tokens;
    size_t slash = 0;
    while (t[slash].kind != Kind::Slash) ++slash;
    size_t numStart = slash;
    while (numStart > 0 && t[numStart - 1].kind == Kind::Digit) --numStart;
    bool hasInt = false;
    for (size_t k = 0; k < numStart; ++k) hasInt = hasInt || t[k].kind == Kind::Digit;
    // The denominator: placeholders, or a fixed number written in the code ("# ?/8").
    size_t denEnd = slash + 1;
    int denDigits = 0;
    char denPad = 0;
    int64_t fixedDen = 0;
    std::string_view afterFixed;
    // A literal starting with 1 to 9 right after the slash is a fixed denominator. Up to 6 of its
    // digits are read, and the rest of that literal (" units" from "8 units") is shown after the
    // fraction.
    if (denEnd < t.size() && t[denEnd].kind == Kind::Literal && t[denEnd].text[0] >= '1' &&
        t[denEnd].text[0] <= '9') {
        const std::string& lit = t[denEnd].text;
        size_t p = 0;
        while (p < lit.size() && p < 6 && lit[p] >= '0' && lit[p] <= '9')
            fixedDen = fixedDen * 10 + (lit[p++] - '0');
        afterFixed = std::string_view(lit).substr(p);
        ++denEnd;
    } else {
        // Otherwise the first token after the slash sets the denominator's padding, and the count
        // of placeholders caps its digits.
        if (denEnd < t.size()) denPad = t[denEnd].ch;
        while (denEnd < t.size() && t[denEnd].kind == Kind::Digit) {
            ++denDigits;
            ++denEnd;
        }
    }

    if (v >= 1e15) {  // past exact whole numbers a fraction means nothing
        out += formatGeneral(v);
        return;
    }
    // Without a whole part the fraction is improper, so 1.5 with "?/?" shows 3/2.
    double whole = hasInt ? std::floor(v) : 0;
    const double frac = v - whole;
    int64_t num = 0, den = 1;
    if (fixedDen > 0) {
        den = fixedDen;
        // A fixed denominator rounds the numerator: 0.3 over 8 is 2.4, so the result is 2/8.
        num = std::llround(frac * static_cast<double>(den));
    } else {
        // The number of placeholders sets the largest denominator: one gives 9, two 99, three 999,
        // four or more 9999. With none, 9 is used.
        const int64_t maxDen = denDigits >= 4   ? 9999
                               : denDigits == 3 ? 999
                               : denDigits == 2 ? 99
                                                : 9;
        double best = 2;
        for (int64_t q = 1; q <= maxDen; ++q) {
            const int64_t p = std::llround(frac * static_cast<double>(q));
            const double err = std::fabs(frac - static_cast<double>(p) / static_cast<double>(q));
            // A later q must beat the best error by more than 1e-12, so among equally close
            // fractions the smallest denominator wins. For 0.34, 1/3 is found first and 2/6, at
            // the same distance, does not replace it. An exact match stops the search.
            if (err < best - 1e-12) {
                best = err;
                num = p;
                den = q;
                if (err == 0) break;
            }
        }
    }
    // Rounding up to a whole carries into the whole part: 2.97 with "# ?/?" finds 1/1 and becomes
    // 3.
    if (hasInt && num == den) {
        whole += 1;
        num = 0;
    }
    // The result is then the General text of the whole number only, without any of the section's
    // literals or padding.
    if (hasInt && num == 0) {
        // A whole number: its digits, and the fraction left blank.
        out += formatGeneral(whole);
        return;
    }
    std::string wholeDigits;
    // A whole part of zero leaves wholeDigits empty, so the # shows nothing. 0.75 with "# ?/?"
    // gives " 3/4", keeping the literal space.
    if (hasInt && whole > 0) wholeDigits = formatGeneral(whole);

    for (size_t k = 0; k < t.size(); ++k) {
        const Token& tok = t[k];
        if (k < numStart && tok.kind == Kind::Digit) {
            size_t last = k;
            for (size_t a = k; a < numStart; ++a) {
                if (t[a].kind == Kind::Digit) last = a;
            }
            emitInteger(out, t, k, last + 1, wholeDigits, sec.thousands);
            k = last;
            continue;
        }
        if (k == numStart) {
            const std::string n = std::to_string(num);
            const char numPad = t[numStart].ch;
            for (size_t p = n.size(); p < slash - numStart; ++p) {
                if (numPad == '?') out.push_back(' ');
                if (numPad == '0') out.push_back('0');
            }
            out += n;
            out.push_back('/');
            const std::string dn = std::to_string(den);
            out += dn;
            for (int p = static_cast<int>(dn.size()); p < denDigits; ++p) {
                if (denPad == '?') out.push_back(' ');
            }
            out += afterFixed;
            // The walk resumes after the denominator's last token, so its placeholders or
            // fixed-number literal are not shown again.
            k = denEnd - 1;
            continue;
        }
        if (tok.kind == Kind::Digit || tok.kind == Kind::Comma || tok.kind == Kind::Point) continue;
        emitOther(out, tok, v);
    }
}

// ---------------------------------------------------------------------------------------------
// Dates and times.

// The eras of the Japanese calendar since dates have serial numbers, latest first, with the day
// each began.
struct JapaneseEra {
    int64_t firstYear;
    unsigned month, day;
    std::string_view letter, initial, name;
};
constexpr std::array<JapaneseEra, 5> kJapaneseEras = {{
    {2019, 5, 1, "R", "令", "令和"},
    {1989, 1, 8, "H", "平", "平成"},
    {1926, 12, 25, "S", "昭", "昭和"},
    {1912, 7, 30, "T", "大", "大正"},
    {1868, 1, 1, "M", "明", "明治"},
}};

// Scanning latest first, returns the first era whose start date is on or before the given date. A
// date one day before an era's first day therefore still counts in the era before it.
const JapaneseEra& japaneseEraOf(int64_t year, unsigned month, unsigned day) {
    for (const JapaneseEra& era : kJapaneseEras) {
        if (year > era.firstYear || (year == era.firstYear &&
                                     (month > era.month || (month == era.month && day >= era.day))))
            return era;
    }
    return kJapaneseEras.back();  // before Meiji: counted on from it
}

constexpr std::array<std::string_view, 12> kMonths = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<std::string_view, 7> kDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                   "Thursday", "Friday", "Saturday"};

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    // Shifts the count so that day 0 is 0000-03-01; each computed year then ends with February and
    // its leap day.
    z += 719468;
    // era is the 400-year cycle of 146097 days, floored for negative counts so that doe stays
    // between 0 and 146096.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // yoe is the year within the cycle, 0 to 399, found after taking out the leap days counted so
    // far.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp numbers months from March as 0 to February as 11; the 153-day step spans five months of
    // alternating lengths.
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the next civil year. For z 0, the March-based year is 1969
    // with month 1, so the result is 1970-01-01.
    if (m <= 2) ++y;
}

// The width counts digits only, and a minus sign goes before the padding: -5 at width 2 gives
// "-05". Numbers longer than the width are not cut.
void appendPadded(std::string& out, int64_t n, int width) {
    const std::string s = std::to_string(n < 0 ? -n : n);
    if (n < 0) out.push_back('-');
    for (int i = static_cast<int>(s.size()); i < width; ++i) out.push_back('0');
    out += s;
}

// Returns false for serials outside the range, so formatNumber falls back to General. Otherwise it
// splits v into a day number and a time of day, converts the day to a calendar date and walks the
// tokens.
bool formatDate(std::string& out, const Section& sec, double v, bool date1904) {
    // Beyond these the serial is no date a spreadsheet shows.
    if (!std::isfinite(v) || v < -700000 || v > 3000000) return false;
    bool elapsed = false;
    for (const Token& tok : sec.tokens) {
        elapsed = elapsed || tok.kind == Kind::ElapsedHour || tok.kind == Kind::ElapsedMinute ||
                  tok.kind == Kind::ElapsedSecond;
    }
    // Elapsed formats show a negative duration as '-' followed by its magnitude. Other date
    // formats keep v negative and count back from serial 0.
    const bool negativeElapsed = elapsed && v < 0;
    if (negativeElapsed) v = -v;
    int64_t scale = 1;
    for (int i = 0; i < sec.subSecondDigits; ++i) scale *= 10;
    const int64_t perDay = 86400 * scale;
    // The range check above keeps v times perDay within int64. Rounding to whole units happens
    // before the split, so a time a hair below a full second shows as that second and may carry
    // into the next day.
    const auto units = static_cast<int64_t>(std::llround(v * static_cast<double>(perDay)));
    int64_t day = units / perDay;
    int64_t rem = units % perDay;
    // C++ division truncates toward zero, so a negative remainder is moved into the previous day.
    // v -0.25 gives day -1 and rem 64800 seconds, that is 18:00.
    if (rem < 0) {
        rem += perDay;
        --day;
    }
    const int64_t subSecond = rem % scale;
    const int64_t secOfDay = rem / scale;
    const int64_t hour = secOfDay / 3600, minute = secOfDay / 60 % 60, second = secOfDay % 60;

    int64_t year = 0;
    unsigned month = 0, dayOfMonth = 0;
    // Serial 0 is 1899-12-30 (25569 days before 1970-01-01); in the 1904 system, 1904-01-01.
    const int64_t unixDays = day - 25569 + (date1904 ? 1462 : 0);
    civilFromDays(unixDays, year, month, dayOfMonth);
    // unixDays % 7 can be negative, so 7 is added before the shift by 4 that maps day 0 to
    // Thursday in kDays.
    const int64_t weekday = ((unixDays % 7) + 7 + 4) % 7;  // 1970-01-01 was a Thursday

    if (negativeElapsed) out.push_back('-');
    for (const Token& tok : sec.tokens) {
        switch (tok.kind) {
            case Kind::Literal:
                out += tok.text;
                break;
            case Kind::Year:
                if (tok.count <= 2) {
                    // Two-letter years show the last two digits, made non-negative for years
                    // before 0. Three or more letters show at least four digits.
                    appendPadded(out, ((year % 100) + 100) % 100, 2);
                } else {
                    appendPadded(out, year, 4);
                }
                break;
            case Kind::Era:
                if (sec.japaneseEras) {
                    const JapaneseEra& era = japaneseEraOf(year, month, dayOfMonth);
                    // g shows the era's letter, gg its initial, and ggg or more its full name.
                    // Without a Japanese locale, era codes show nothing.
                    out += tok.count == 1 ? era.letter : tok.count == 2 ? era.initial : era.name;
                }
                break;
            case Kind::EraYear:
                if (sec.japaneseEras) {
                    // The era's first calendar year counts as year 1.
                    const int64_t eraYear =
                        year - japaneseEraOf(year, month, dayOfMonth).firstYear + 1;
                    // Gannen applies only to a single e; ee still shows "01".
                    if (sec.gannen && tok.count == 1 && eraYear == 1) {
                        out += "元";
                    } else {
                        appendPadded(out, eraYear, tok.count >= 2 ? 2 : 1);
                    }
                } else {
                    appendPadded(out, year, 4);  // without eras, the year itself
                }
                break;
            case Kind::Month:
                // m and mm are numbers, mmm the abbreviation and mmmmm the first letter. mmmm and
                // runs of six or more give the full name.
                if (tok.count <= 2) {
                    appendPadded(out, month, tok.count);
                } else if (tok.count == 3) {
                    out += kMonths[month - 1].substr(0, 3);
                } else if (tok.count == 5) {
                    out += kMonths[month - 1].substr(0, 1);
                } else {
                    out += kMonths[month - 1];
                }
                break;
            case Kind::Day:
                // d and dd give the day of the month. ddd gives the weekday's abbreviation, and
                // dddd or longer its full name.
                if (tok.count <= 2) {
                    appendPadded(out, dayOfMonth, tok.count);
                } else if (tok.count == 3) {
                    out += kDays[static_cast<size_t>(weekday)].substr(0, 3);
                } else {
                    out += kDays[static_cast<size_t>(weekday)];
                }
                break;
            case Kind::Hour: {
                int64_t h = hour;
                if (sec.twelveHour) {
                    // On the 12-hour clock, midnight and noon both show as 12.
                    h %= 12;
                    if (h == 0) h = 12;
                }
                // Widths above 2 are capped, so hhh pads like hh.
                appendPadded(out, h, std::min(tok.count, 2));
                break;
            }
            case Kind::Minute:
                appendPadded(out, minute, std::min(tok.count, 2));
                break;
            case Kind::Second:
                appendPadded(out, second, std::min(tok.count, 2));
                break;
            case Kind::ElapsedHour:
                // Elapsed codes show totals that include whole days, with the bracket length as
                // the minimum width. 1.5 with "[h]" shows 36, and in "[h]:mm" the mm shows the
                // minutes within the hour.
                appendPadded(out, day * 24 + hour, tok.count);
                break;
            case Kind::ElapsedMinute:
                appendPadded(out, (day * 24 + hour) * 60 + minute, tok.count);
                break;
            case Kind::ElapsedSecond:
                appendPadded(out, ((day * 24 + hour) * 60 + minute) * 60 + second, tok.count);
                break;
            case Kind::SubSecond: {
                out.push_back('.');
                std::string digits;
                // The rounded sub-second count is written at subSecondDigits width, then cut or
                // zero-extended to this run's length. Half a second with ".00" gives ".50", and
                // with ".0000" gives ".5000".
                appendPadded(digits, subSecond, sec.subSecondDigits);
                for (int i = 0; i < tok.count; ++i) {
                    out.push_back(
                        i < static_cast<int>(digits.size()) ? digits[static_cast<size_t>(i)] : '0');
                }
                break;
            }
            case Kind::AmPm: {
                // Hour 12 and later is PM. The first letter of the code chooses lower or upper
                // case for the whole marker.
                const bool pm = hour >= 12;
                if (tok.text.size() == 5) {
                    const bool lowerCase = tok.text[0] == 'a' || tok.text[0] == 'p';
                    out += pm ? (lowerCase ? "pm" : "PM") : (lowerCase ? "am" : "AM");
                } else {
                    const bool lowerCase = tok.text[0] == 'a' || tok.text[0] == 'p';
                    out.push_back(pm ? (lowerCase ? 'p' : 'P') : (lowerCase ? 'a' : 'A'));
                }
                break;
            }
            case Kind::General:
            case Kind::At:
                // General and @ in a date section show the serial itself, made positive for a
                // negative elapsed value.
                out += formatGeneral(v);
                break;
            default:
                break;
        }
    }
    return true;
}

// Which section a value takes, and whether its sign is shown by the section itself.
const Section* chooseSection(const Format& f, double v, bool& dropSign) {
    // dropSign tells formatNumber not to prefix '-'. It is set when the value lands in a section
    // for negatives, which shows the sign itself, for example with parentheses.
    dropSign = false;
    const auto& s = f.sections;
    // A trailing text section never applies to numbers.
    size_t n = s.size();
    // A fourth section is for text, and so is a last section ending in @ after another section.
    // Either one is set aside before a number picks a section.
    if (n == 4 || (n > 1 && s[n - 1].isTextOnly && !s[n - 1].tokens.empty() &&
                   s[n - 1].tokens.back().kind == Kind::At)) {
        --n;
    }
    if (n == 0) return nullptr;
    // With conditions, the first two sections are tried in order, and one without a condition
    // takes any value that reaches it. With "[>100]0;[<=-100]0;0", 150 takes the first section,
    // -150 the second without a minus, and 5 the third.
    if (f.anyCondition) {
        for (size_t i = 0; i < n && i < 2; ++i) {
            if (s[i].op == Op::None) {
                dropSign = i > 0;
                return &s[i];
            }
            if (matches(s[i].op, v, s[i].operand)) {
                // The sign is dropped only when the second section's condition admits nothing but
                // values at or below a non-positive bound, so it is a negative-number section.
                dropSign = i > 0 && (s[i].op == Op::Lt || s[i].op == Op::Le) && s[i].operand <= 0;
                return &s[i];
            }
        }
        if (n >= 3) return &s[2];
        // With no match and no third section, formatNumber falls back to General.
        return nullptr;
    }
    // Without conditions, positives use the first section and negatives the second, with the sign
    // dropped. Zero uses the third when present and otherwise the first. A lone section takes
    // every value and gets a '-' for negatives.
    if (n == 1 || v > 0) return &s[0];
    if (v < 0) {
        dropSign = true;
        return &s[1];
    }
    return n >= 3 ? &s[2] : &s[0];
}

// ---------------------------------------------------------------------------------------------
// Text sections.

// The raw code of the section that applies to text cells: the fourth section, or a sole section
// holding an unquoted '@'. A first or second section with '@' in a code of two or three sections
// leaves text as it is.
std::optional<std::string_view> textSection(std::string_view code) {
    // Splits the code like parseFormat, but keeps only the first four raw pieces and notes any '@'
    // outside quotes and brackets.
    std::array<std::string_view, 4> sections;
    size_t count = 0;
    size_t start = 0;
    bool inQuote = false;
    bool inBracket = false;
    bool at = false;
    for (size_t i = 0; i <= code.size(); ++i) {
        if (i < code.size()) {
            const char c = code[i];
            if (inQuote) {
                // A quote closes at the next '"' and a bracket at the next ']'; nothing inside
                // either one counts.
                inQuote = c != '"';
                continue;
            }
            if (inBracket) {
                inBracket = c != ']';
                continue;
            }
            if (c == '"') {
                inQuote = true;
            } else if (c == '[') {
                inBracket = true;
            } else if (c == '\\' || c == '_' || c == '*') {
                // The escaped character is skipped, so "\@" does not count as the text
                // placeholder.
                ++i;
            } else if (c == '@') {
                at = true;
            }
            if (c != ';') continue;
        }
        // Sections past the fourth are counted but not stored.
        if (count < sections.size()) sections[count] = code.substr(start, i - start);
        ++count;
        start = i + 1;
    }
    // "0;-0;0;@" returns "@". "0;@" returns nothing, because only a sole section uses its '@'.
    if (count >= 4) return sections[3];
    if (count == 1 && at) return sections[0];
    return std::nullopt;
}

// Blanks a `_x` stands for: x's width in a proportional font, in units of a space, as the
// spreadsheet application we compare with lays it out (two for anything past ASCII).
int blankWidth(unsigned char c) {
    static constexpr std::array<uint8_t, 95> widths = {
        1, 1, 1, 2, 2, 3, 2, 1, 1, 1, 1, 2, 1, 1, 1, 1,  // ' ' .. '/'
        2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 2, 2, 2, 2,  // '0' .. '?'
        3, 2, 2, 2, 2, 2, 2, 3, 2, 1, 2, 2, 2, 3, 3, 3,  // '@' .. 'O'
        2, 3, 2, 2, 2, 2, 2, 3, 2, 2, 2, 1, 1, 1, 2, 2,  // 'P' .. '_'
        1, 2, 2, 2, 2, 2, 1, 2, 2, 1, 1, 2, 1, 3, 2, 2,  // '`' .. 'o'
        2, 2, 1, 2, 1, 2, 2, 3, 2, 2, 2, 1, 1, 1, 2,     // 'p' .. '~'
    };
    // Control bytes take no room. Every byte from 0x7F up takes two, so the lead byte of any
    // non-ASCII character gives two. Printable ASCII is looked up with ' ' at index 0.
    if (c < 0x20) return 0;
    if (c >= 0x7F) return 2;
    return widths[c - 0x20];
}

}  // namespace

// True when a text section exists and is anything but a bare "@". "0;0;0;@" leaves text unchanged,
// while a sole section such as @" kg" changes it.
bool formatChangesText(std::string_view formatCode) {
    const auto sec = textSection(formatCode);
    return sec && *sec != "@";
}

// Without a text section the text is returned unchanged. Otherwise the section is rendered with
// each @ or General replaced by the text and every other unquoted byte copied as it is.
std::string formatText(std::string_view text, std::string_view formatCode) {
    const auto found = textSection(formatCode);
    if (!found) return std::string(text);
    const std::string_view s = *found;
    std::string out;
    out.reserve(text.size() + s.size());
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '"') {
            const size_t end = s.find('"', i + 1);
            const size_t stop = end == std::string_view::npos ? s.size() : end;
            out += s.substr(i + 1, stop - i - 1);
            i = stop + 1;
        } else if (c == '\\' || c == '_' || c == '*') {
            const size_t n = i + 1 < s.size() ? codepointLength(s, i + 1) : 0;
            // \x shows x, _x adds as many spaces as blankWidth gives for x's first byte, and *x
            // shows nothing. A lone trailing \, _ or * is dropped.
            if (c == '\\') out += s.substr(i + 1, n);
            if (c == '_' && n > 0) {
                out.append(static_cast<size_t>(blankWidth(static_cast<unsigned char>(s[i + 1]))),
                           ' ');
            }
            i += 1 + n;
        } else if (c == '[') {
            // Colours and conditions change nothing; [$€-407] shows its currency symbol.
            const size_t end = s.find(']', i);
            const size_t stop = end == std::string_view::npos ? s.size() : end;
            const std::string_view inner = s.substr(i + 1, stop - i - 1);
            // The currency symbol is the text between '$' and the first dash, or the rest of the
            // bracket when there is no dash.
            if (inner.starts_with('$')) out += inner.substr(1, inner.find('-') - 1);
            i = stop + 1;
        } else if (c == '@') {
            out += text;
            ++i;
        } else if (startsWithNoCase(s, i, "general")) {
            out += text;
            i += 7;
        } else {
            // Digit placeholders and other number symbols mean nothing for text, so they are shown
            // as written.
            out.push_back(c);
            ++i;
        }
    }
    return out;
}

namespace {

// Plain notation shows at most this many decimals.
constexpr int kMaxPlainDecimals = 20;

// Whether General shows a magnitude below 1E-04 in scientific notation: always from 1E-10 down,
// and above that when plain notation would need more than 16 decimals (1.23456789012E-05 shows
// as 0.0000123456789012, 1.234567890123E-05 as 1.234567890123E-05). The magnitude is judged from
// the logarithm rounded to 15 significant digits, as spreadsheet applications judge it, so that a
// value a hair below a power of ten (9.99999999999999E-06) counts as that power and shows plainly.
bool smallNeedsScientific(const Digits& d, double abs) {
    // log10 is printed to 15 significant digits and read back, and the magnitude is taken from
    // that rounded logarithm.
    char buf[40];
    const auto res =
        std::to_chars(buf, buf + sizeof buf, std::log10(abs), std::chars_format::scientific, 14);
    double rounded = 0;
    std::from_chars(buf, res.ptr, rounded);
    // magnitude is the power of ten of the leading digit, -5 for 1.23E-05.
    const int magnitude = static_cast<int>(std::floor(rounded));
    if (magnitude <= -10) return true;
    if (magnitude >= -4) return false;
    // The digits that count: 15 significant ones from that magnitude on.
    std::string intPart, fracPart;
    // 14 - magnitude decimals keep 15 significant places from that power down, so magnitude -5
    // gives 19 decimals.
    roundDigits(d, 14 - magnitude, intPart, fracPart);
    while (!fracPart.empty() && fracPart.back() == '0') fracPart.pop_back();
    // Once trailing zeros are gone, more than 16 decimals means the plain form is too long.
    return fracPart.size() > 16;
}

}  // namespace

std::string formatGeneral(double value) {
    // NaN and both infinities show as the #NUM! error, with a minus for negative infinity.
    if (std::isnan(value)) return "#NUM!";
    if (std::isinf(value)) return value > 0 ? "#NUM!" : "-#NUM!";
    if (value == 0) return "0";
    char buf[48];
    const double abs = std::fabs(value);
    // Whole numbers of up to 15 digits print as they are.
    if (abs < 1e15 && value == std::trunc(value)) {
        // The int64 conversion is exact here because the magnitude is below 1e15, so -42.0 prints
        // "-42".
        const auto res = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(value));
        return std::string(buf, res.ptr);
    }
    // Other values use their 15 significant digits; pointPos gives both the exponent e10 and the
    // decimals that plain notation needs.
    const Digits d = significantDigits(abs);
    std::string out;
    if (value < 0) out.push_back('-');
    const int e10 = d.pointPos - 1;
    const int n = static_cast<int>(d.digits.size());
    const int decimals = n - d.pointPos;  // digits after the point in plain notation
    // Scientific notation is used when the leading digit's power is 16 or more, or below 1E-04
    // when smallNeedsScientific agrees. 1.5E+20 shows "1.5E+20" and 1.5E-11 shows "1.5E-11", while
    // 2E15 has e10 15 and stays plain.
    if (e10 >= 16 || (e10 < -4 && smallNeedsScientific(d, abs))) {
        out.push_back(d.digits[0]);
        if (n > 1) {
            out.push_back('.');
            out.append(d.digits, 1, std::string::npos);
        }
        appendExponent(out, e10, true, 2);
        return out;
    }
    if (decimals > kMaxPlainDecimals) {
        // A hair below a power of ten (9.99999999999999E-07) shows plainly, rounded to the
        // decimals a cell has.
        std::string intPart, fracPart;
        roundDigits(d, kMaxPlainDecimals, intPart, fracPart);
        while (!fracPart.empty() && fracPart.back() == '0') fracPart.pop_back();
        out += intPart.empty() ? "0" : intPart;
        if (!fracPart.empty()) out += "." + fracPart;
    } else if (d.pointPos <= 0) {
        // Below one, the text is "0." followed by -pointPos zeros and the digits; 0.00123 is
        // {"123", -2} and shows "0.00123".
        out += "0.";
        out.append(static_cast<size_t>(-d.pointPos), '0');
        out += d.digits;
    } else if (d.pointPos >= n) {
        // With no fraction digits, the significant digits are padded with zeros, so 2E15 shows
        // 2000000000000000.
        out += d.digits;
        out.append(static_cast<size_t>(d.pointPos - n), '0');
    } else {
        // Otherwise the point goes inside the digits: {"125", 2} shows "12.5".
        out.append(d.digits, 0, static_cast<size_t>(d.pointPos));
        out.push_back('.');
        out.append(d.digits, static_cast<size_t>(d.pointPos), std::string::npos);
    }
    return out;
}

// Empty codes, General-only codes, NaN and infinities, and values no section takes all go to
// formatGeneral. Date sections go to formatDate. Any other section is laid out from the magnitude,
// with '-' added unless the chosen section shows the sign itself.
std::string formatNumber(double value, std::string_view formatCode, bool date1904) {
    if (formatCode.empty()) return formatGeneral(value);
    const Format& f = cachedFormat(formatCode);
    if (f.isGeneral || !std::isfinite(value)) return formatGeneral(value);
    bool dropSign = false;
    const Section* sec = chooseSection(f, value, dropSign);
    if (!sec) return formatGeneral(value);
    std::string out;
    if (sec->isDate) {
        if (!formatDate(out, *sec, value, date1904)) return formatGeneral(value);
        return out;
    }
    // Layout works on the magnitude, scaled by 100 per % and divided by 1000 per trailing comma.
    // "0.0%" shows 0.125 as "12.5%", and "#,##0," shows 1234567 as "1,235".
    double v = std::fabs(value);
    for (int i = 0; i < sec->percents; ++i) v *= 100;
    for (int i = 0; i < sec->scaleCommas; ++i) v /= 1000;
    if (value < 0 && !dropSign) out.push_back('-');
    // Without placeholders only literals and General/@ appear, so a section that is just quoted
    // text shows that text for any value it takes.
    if (!sec->hasDigits) {
        for (const Token& tok : sec->tokens) emitOther(out, tok, v);
    } else if (sec->fraction) {
        formatFraction(out, *sec, v);
    } else if (sec->scientific) {
        formatScientific(out, *sec, v);
    } else {
        formatPlain(out, *sec, v);
    }
    return out;
}

// Maps a built-in number-format id to its code. Unknown ids give an empty view, which formatNumber
// treats as General.
std::string_view builtinFormatCode(int id) {
    switch (id) {
        case 0:
            return "General";
        case 1:
            return "0";
        case 2:
            return "0.00";
        case 3:
            return "#,##0";
        case 4:
            return "#,##0.00";
        case 5:
            return "$#,##0_);($#,##0)";
        case 6:
            return "$#,##0_);[Red]($#,##0)";
        case 7:
            return "$#,##0.00_);($#,##0.00)";
        case 8:
            return "$#,##0.00_);[Red]($#,##0.00)";
        case 9:
            return "0%";
        case 10:
            return "0.00%";
        case 11:
            return "0.00E+00";
        case 12:
            return "# ?/?";
        case 13:
            return "# ?\?/??";
        // 14 and 22 follow the reader's short date; an English-language machine shows m/d/yyyy.
        case 14:
            return "m/d/yyyy";
        case 15:
            return "d-mmm-yy";
        case 16:
            return "d-mmm";
        case 17:
            return "mmm-yy";
        case 18:
            return "h:mm AM/PM";
        case 19:
            return "h:mm:ss AM/PM";
        case 20:
            return "h:mm";
        case 21:
            return "h:mm:ss";
        case 22:
            return "m/d/yyyy h:mm";
        case 37:
            return "#,##0 ;(#,##0)";
        case 38:
            return "#,##0 ;[Red](#,##0)";
        case 39:
            return "#,##0.00;(#,##0.00)";
        case 40:
            return "#,##0.00;[Red](#,##0.00)";
        case 41:
            // The four sections are positive, negative, zero and text. "_(" and "_)" each give one
            // space in numbers, and "* " is a fill that parseSection drops.
            return "_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)";
        case 42:
            return "_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)";
        case 43:
            return "_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)";
        case 44:
            return "_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)";
        case 45:
            return "mm:ss";
        case 46:
            return "[h]:mm:ss";
        case 47:
            return "mm:ss.0";
        case 48:
            return "##0.0E+0";
        case 49:
            return "@";
        default:
            break;
    }
    // East Asian locale ids (dates and times in the writer's locale) read as the short date or
    // time of an English-language machine.
    if ((id >= 27 && id <= 31) || (id >= 50 && id <= 58) || (id >= 71 && id <= 75))
        return "m/d/yyyy";
    // Ids in these ranges read as h:mm:ss; any other id reaching here gives the empty view.
    if ((id >= 32 && id <= 36) || (id >= 76 && id <= 81)) return "h:mm:ss";
    return {};
}

}  // namespace kestrium::numfmt
