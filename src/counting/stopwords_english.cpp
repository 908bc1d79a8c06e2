// The built-in English stop words of --edge-stopwords english: function words that leave a phrase
// unfinished when they stand at its start or end ("for money", "value for"). Articles and
// demonstratives, prepositions, pronouns and their common contractions, auxiliary and modal
// verbs, conjunctions. Left out on purpose: the negations (not, no, nor, never, and words such
// as without, unless, none, nothing), since a phrase that starts or ends with one says something
// ("not worth", "never again"). Lower case, one entry per word, sorted byte by byte (a test keeps
// it so): add a word where it sorts.
#include "phrase_filters.h"

namespace kestrium {

namespace {

// clang-format off
constexpr std::string_view kEnglishStopWords[] = {
    "a", "about", "above", "across", "after", "against", "along", "although", "am", "amid", "among",
    "an", "and", "any", "anybody", "anyone", "anything", "are", "around", "as", "at", "be",
    "because", "been", "before", "behind", "being", "below", "beneath", "beside", "besides",
    "between", "beyond", "both", "but", "by", "can", "could", "despite", "did", "do", "does",
    "down", "during", "each", "either", "everybody", "everyone", "everything", "except", "for",
    "from", "had", "has", "have", "having", "he", "he'd", "he'll", "he's", "her", "hers", "herself",
    "him", "himself", "his", "i", "i'd", "i'll", "i'm", "i've", "if", "in", "inside", "into", "is",
    "it", "it'll", "it's", "its", "itself", "may", "me", "might", "mine", "must", "my", "myself",
    "near", "of", "off", "on", "once", "onto", "or", "our", "ours", "ourselves", "out", "outside",
    "over", "past", "per", "shall", "she", "she'd", "she'll", "she's", "should", "since", "so",
    "some", "somebody", "someone", "something", "than", "that", "that's", "the", "their", "theirs",
    "them", "themselves", "then", "there", "there's", "these", "they", "they'd", "they'll",
    "they're", "they've", "this", "those", "though", "through", "throughout", "till", "to",
    "toward", "towards", "under", "underneath", "until", "up", "upon", "us", "via", "was", "we",
    "we'd", "we'll", "we're", "we've", "were", "what", "what's", "whatever", "when", "whenever",
    "where", "whereas", "wherever", "whether", "which", "whichever", "while", "who", "who's",
    "whoever", "whom", "whose", "will", "with", "within", "would", "yet", "you", "you'd", "you'll",
    "you're", "you've", "your", "yours", "yourself", "yourselves",
};
// clang-format on

}  // namespace

std::span<const std::string_view> englishStopWordList() {
    return kEnglishStopWords;
}

}  // namespace kestrium
