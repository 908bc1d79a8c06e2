#include "keyness.h"

#include <algorithm>
#include <cmath>

#include "decimal.h"
#include "result_order.h"
#include "unicode_text.h"

namespace kestrium {

void measureKeyness(uint64_t a, uint64_t b, uint64_t c, uint64_t d, double& g2, double& logRatio) {
    const double fa = static_cast<double>(a), fb = static_cast<double>(b);
    const double fc = static_cast<double>(c), fd = static_cast<double>(d);
    const double e1 = fc * (fa + fb) / (fc + fd);
    const double e2 = fd * (fa + fb) / (fc + fd);
    g2 = 2.0 * ((a ? fa * std::log(fa / e1) : 0.0) + (b ? fb * std::log(fb / e2) : 0.0));
    // Rarer in the target (a/c < b/d, compared exactly): the sign says so.
    if (static_cast<Int128>(a) * static_cast<Int128>(d) <
        static_cast<Int128>(b) * static_cast<Int128>(c))
        g2 = -std::abs(g2);
    logRatio = std::log2(((a ? fa : 0.5) / fc) / ((b ? fb : 0.5) / fd));
}

std::vector<KeyPhrase> keyPhrases(const PhraseTally& target, const PhraseTally& reference,
                                  uint64_t minFrequency, unsigned threads) {
    const uint64_t phrases = target.distinctPhrases() + reference.distinctPhrases();
    const size_t parts = threads != 1 && phrases >= kParallelRows ? 2 : 1;
    std::vector<KeyPhrase> found[2];
    target.visitBeside(
        reference,
        [&](size_t part, std::string_view phrase, int words, uint64_t a, uint64_t b) {
            if (a + b < minFrequency) return;
            KeyPhrase k{std::string(phrase), words, a, b, 0, 0};
            measureKeyness(a, b, target.occurrences(words), reference.occurrences(words), k.g2,
                           k.logRatio);
            found[part].push_back(std::move(k));
        },
        parts);
    std::vector<KeyPhrase> keyed = std::move(found[0]);
    keyed.insert(keyed.end(), std::make_move_iterator(found[1].begin()),
                 std::make_move_iterator(found[1].end()));
    sortKeyPhrases(keyed, threads);
    return keyed;
}

void sortKeyPhrases(std::vector<KeyPhrase>& keyed, unsigned threads) {
    // Sorted as small entries that carry the phrase's first bytes, so that most ties (many
    // phrases share a G2 and a frequency: all those met once in the reference only, say) are
    // settled without reading the texts, and what moves is 40 bytes, not a string.
    struct Entry {
        double g2;
        uint64_t frequency;
        uint64_t head[2];  // the first sixteen bytes
        uint32_t index;
        bool undefined;
    };
    std::vector<Entry> entries(keyed.size());
    for (size_t i = 0; i < keyed.size(); ++i) {
        const KeyPhrase& k = keyed[i];
        entries[i] = {k.g2,
                      k.frequency,
                      {orderedBytes(k.phrase, 0), orderedBytes(k.phrase, 8)},
                      static_cast<uint32_t>(i),
                      std::isnan(k.g2)};
    }
    auto before = [&keyed](const Entry& x, const Entry& y) {
        // NaN (a length one side lacks) last, and among themselves by frequency and phrase as
        // the others are: NaN equals nothing, so comparing it would leave their order to chance.
        if (x.undefined != y.undefined) return y.undefined;
        if (!x.undefined && x.g2 != y.g2) return x.g2 > y.g2;
        if (x.frequency != y.frequency) return x.frequency > y.frequency;
        if (x.head[0] != y.head[0]) return x.head[0] < y.head[0];
        if (x.head[1] != y.head[1]) return x.head[1] < y.head[1];
        return compareUtf16(keyed[x.index].phrase, keyed[y.index].phrase) < 0;
    };
    if (threads == 1 || entries.size() < kParallelRows) {
        std::sort(entries.begin(), entries.end(), before);
    } else {
        // Each half sorted on a core of its own, then the halves merged.
        const auto middle = entries.begin() + static_cast<std::ptrdiff_t>(entries.size() / 2);
        inParallel([&] { std::sort(entries.begin(), middle, before); },
                   [&] { std::sort(middle, entries.end(), before); });
        std::inplace_merge(entries.begin(), middle, entries.end(), before);
    }
    std::vector<KeyPhrase> sorted;
    sorted.reserve(keyed.size());
    for (const Entry& e : entries) sorted.push_back(std::move(keyed[e.index]));
    keyed = std::move(sorted);
}

std::optional<std::string> keynessText(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double scaled = std::nearbyint(value * 10000.0);  // the default rounding: half to even
    return Decimal::fromParts(static_cast<Int128>(scaled), 4).toString();
}

}  // namespace kestrium
