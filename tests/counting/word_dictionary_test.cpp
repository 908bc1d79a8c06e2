// The word dictionary: one id for each distinct word, in the order the words were first met.
#include "counting/word_dictionary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using kestrium::WordDictionary;

// Words told apart by the slot alone (up to sixteen bytes) and by the rest of their text, the
// difference in their first, middle or last byte, among enough words to make the table grow.
TEST(WordDictionary, GivesEachDistinctWordOneIdThroughGrowth) {
    std::vector<std::string> words;
    for (const size_t length : {1, 7, 8, 9, 15, 16, 17, 23, 24, 25, 40}) {
        for (const size_t at : {size_t{0}, length / 2, length - 1}) {
            for (const char c : {'a', 'b'}) {
                std::string word(length, 'w');
                word[at] = c;
                words.push_back(word);
            }
        }
    }
    for (int i = 0; i < 5000; ++i) words.push_back("word" + std::to_string(i) + "\xC3\xA9");
    {
        // Duplicates from the loops above (a word of one byte has one middle), kept once.
        std::vector<std::string> once;
        for (const std::string& w : words) {
            if (std::find(once.begin(), once.end(), w) == once.end()) once.push_back(w);
        }
        words = once;
    }

    WordDictionary dictionary;
    for (size_t i = 0; i < words.size(); ++i) {
        ASSERT_EQ(dictionary.intern(words[i]), i) << words[i];
    }
    ASSERT_EQ(dictionary.size(), words.size());
    for (size_t i = 0; i < words.size(); ++i) {
        const auto id = static_cast<uint32_t>(i);
        EXPECT_EQ(dictionary.intern(words[i]), id) << words[i];
        EXPECT_EQ(dictionary.find(words[i]), static_cast<int64_t>(i)) << words[i];
        EXPECT_EQ(dictionary.text(id), words[i]);
        const uint64_t head = kestrium::wordHead(words[i].data(), words[i].size());
        EXPECT_EQ(dictionary.hashOf(id),
                  kestrium::wordHash(head, words[i].data(), words[i].size()));
    }
    EXPECT_EQ(dictionary.size(), words.size());
}

TEST(WordDictionary, FindsNoWordItWasNeverGiven) {
    WordDictionary dictionary;
    dictionary.intern("sixteen-byte-key");
    dictionary.intern("a word longer than sixteen bytes");
    for (const char* word :
         {"", "sixteen-byte-ke", "sixteen-byte-key!", "a word longer than sixteen bytez",
          "a word longer than sixteen byte"}) {
        EXPECT_EQ(dictionary.find(word), -1) << word;
    }
    EXPECT_EQ(dictionary.size(), 2u);
}

}  // namespace
