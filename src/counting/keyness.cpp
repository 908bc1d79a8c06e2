#include "keyness.h"

#include <algorithm>
#include <cmath>

#include "decimal.h"
#include "unicode_text.h"

namespace kestrium {

void measureKeyness(uint64_t a, uint64_t b, uint64_t c, uint64_t d, double& g2, double& logRatio) {
    const double fa = static_cast<double>(a), fb = static_cast<double>(b);
    const double fc = static_cast<double>(c), fd = static_cast<double>(d);
    const double e1 = fc * (fa + fb) / (fc + fd);
    const double e2 = fd * (fa + fb) / (fc + fd);
    g2 = 2.0 * ((a ? fa * std::log(fa / e1) : 0.0) + (b ? fb * std::log(fb / e2) : 0.0));
    // Rarer in the target (a/c < b/d, compared exactly): the sign says so.
    if (static_cast<Int128>(a) * static_cast<Int128>(d) < static_cast<Int128>(b) * static_cast<Int128>(c))
        g2 = -std::abs(g2);
    logRatio = std::log2(((a ? fa : 0.5) / fc) / ((b ? fb : 0.5) / fd));
}

std::vector<KeyPhrase> keyPhrases(const PhraseTally& target, const PhraseTally& reference,
                                  uint64_t minFrequency, unsigned threads) {
    std::vector<KeyPhrase> keyed;
    auto add = [&](std::string_view phrase, int words, uint64_t a, uint64_t b) {
        if (a + b < minFrequency) return;
        KeyPhrase k{std::string(phrase), words, a, b, 0, 0};
        measureKeyness(a, b, target.occurrences(words), reference.occurrences(words), k.g2,
                       k.logRatio);
        keyed.push_back(std::move(k));
    };
    target.visitResults(
        [&](std::string_view phrase, int words, uint64_t a) {
            add(phrase, words, a, reference.frequency(phrase));
        },
        1, ResultOrder::Descending, threads);
    reference.visitResults(
        [&](std::string_view phrase, int words, uint64_t b) {
            if (target.frequency(phrase) == 0) add(phrase, words, 0, b);
        },
        1, ResultOrder::Descending, threads);
    sortKeyPhrases(keyed);
    return keyed;
}

void sortKeyPhrases(std::vector<KeyPhrase>& keyed) {
    std::sort(keyed.begin(), keyed.end(), [](const KeyPhrase& x, const KeyPhrase& y) {
        // NaN (a length one side lacks) last.
        if (std::isnan(x.g2) != std::isnan(y.g2)) return std::isnan(y.g2);
        if (x.g2 != y.g2) return x.g2 > y.g2;
        if (x.frequency != y.frequency) return x.frequency > y.frequency;
        return compareUtf16(x.phrase, y.phrase) < 0;
    });
}

std::optional<std::string> keynessText(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double scaled = std::nearbyint(value * 10000.0);  // the default rounding: half to even
    return Decimal::fromParts(static_cast<Int128>(scaled), 4).toString();
}

}  // namespace kestrium
