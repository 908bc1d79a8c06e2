// Keyness: how strongly a phrase sets one group of rows (the target) apart from the others (the
// reference), as corpus linguistics measures it: log-likelihood G2 (Rayson and Garside's form)
// and Hardie's log ratio, each against all the occurrences of phrases of the same length in the
// target and in the reference.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "phrase_tally.h"

namespace kestrium {

struct KeyPhrase {
    std::string phrase;
    int words = 0;
    uint64_t frequency = 0;  // in the target
    uint64_t reference = 0;  // in the reference
    double g2 = 0;           // negative where the phrase is rarer in the target
    double logRatio = 0;     // base 2, with 0.5 in place of a zero count
};

// G2 and log ratio of a phrase met `a` times in the target and `b` times in the reference, of
// `c` and `d` occurrences of phrases of its length. E1 = c(a+b)/(c+d), E2 = d(a+b)/(c+d),
// G2 = 2(a ln(a/E1) + b ln(b/E2)), a term with a zero count being 0.
void measureKeyness(uint64_t a, uint64_t b, uint64_t c, uint64_t d, double& g2, double& logRatio);

// Every phrase of either tally met at least `minFrequency` times in both together, sorted by G2,
// highest first, ties by frequency in the target (highest first), then phrase. A million phrases
// are measured and sorted on two threads unless `threads` is 1.
std::vector<KeyPhrase> keyPhrases(const PhraseTally& target, const PhraseTally& reference,
                                  uint64_t minFrequency, unsigned threads = 0);

// Sorts key phrases as keyPhrases() lists them; a million of them on two threads unless
// `threads` is 1.
void sortKeyPhrases(std::vector<KeyPhrase>& keyed, unsigned threads = 0);

// A measure as it is printed: rounded half to even to 4 places, trailing zeros dropped; nothing
// where it is not defined (a length the target or the reference has no phrase of).
std::optional<std::string> keynessText(double value);

}  // namespace kestrium
