// Fuzz target: cell texts read as numbers, the plain decimals of saved result files, and the
// decimals of stored doubles. Besides not crashing, what is read must write back as a plain
// decimal that reads as the same value, a double's decimal must read back as that double, and two
// values read from the halves of the input must add, compare and divide consistently.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "counting/decimal.h"

namespace {

using kestrium::Decimal;

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "fuzz_number_text: %s\n", what);
    std::abort();
}

// The value a text gives in every reader that takes it; the plain reader's when it takes it.
std::optional<Decimal> readAll(std::string_view text) {
    std::optional<Decimal> result;
    for (const bool decimalComma : {false, true}) {
        const kestrium::NumberText read = kestrium::readNumberText(text, decimalComma);
        if (read.kind != kestrium::NumberTextKind::Number) continue;
        const std::string written = read.value.toString();
        const auto back = Decimal::fromPlainText(written);
        check(back.has_value(), "a number's text does not read back as a plain decimal");
        check(*back == read.value, "a number's text reads back as another value");
        result = read.value;
    }
    if (const auto plain = Decimal::fromPlainText(text)) {
        const std::string written = plain->toString();
        const auto back = Decimal::fromPlainText(written);
        check(back.has_value() && *back == *plain, "a plain decimal does not round-trip");
        check(back->toString() == written, "a plain decimal's text is not canonical");
        result = plain;
    }
    return result;
}

void checkPair(const Decimal& a, const Decimal& b) {
    check(a.compare(b) == -b.compare(a), "compare is not antisymmetric");
    Decimal ab = a;
    Decimal ba = b;
    const bool abOk = ab.add(b);
    const bool baOk = ba.add(a);
    check(abOk == baOk, "adding in the other order changes whether the sum fits");
    if (abOk) {
        check(ab == ba, "adding in the other order changes the sum");
        // The sum lies on the side of a that b's sign says.
        check(ab.compare(a) == b.compare(Decimal()), "a sum is not ordered by what was added");
    } else {
        check(ab == a && ba == b, "a refused sum changed the value");
    }
    if (const auto r = Decimal::ratio(a, b)) {
        const auto back = Decimal::fromPlainText(r->toString());
        check(back && *back == *r, "a ratio's text does not read back");
        if (a == b) check(*r == Decimal::fromInteger(1), "a value divided by itself is not 1");
    } else {
        check(b.isZero() || !a.isZero(), "a zero numerator gave no ratio");
    }
}

// The first eight bytes as a double: its decimal reads back as the same double.
void checkDouble(const uint8_t* data) {
    double value;
    std::memcpy(&value, data, sizeof value);
    const auto d = Decimal::fromDouble(value);
    check(d.has_value() == std::isfinite(value), "a finite double gave no decimal, or another did");
    if (!d) return;
    const std::string written = d->toString();
    check(std::strtod(written.c_str(), nullptr) == value,
          "a double's decimal reads back as another double");
    const auto back = Decimal::fromPlainText(written);
    check(back && *back == *d, "a double's decimal does not read back as a plain decimal");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= sizeof(double)) checkDouble(data);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto whole = readAll(text);
    if (whole) checkPair(*whole, *whole);
    // Two values from the halves, split at the first newline.
    const size_t split = text.find('\n');
    if (split != std::string_view::npos) {
        const auto a = readAll(text.substr(0, split));
        const auto b = readAll(text.substr(split + 1));
        if (a && b) checkPair(*a, *b);
    }
    return 0;
}
