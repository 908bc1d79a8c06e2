// CleanLine: the cleaning every row goes through before its words are counted.
#include "counting/clean_line.h"
#include "counting/phrase_tally.h"
#include "counting/word_separator.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

struct Case {
    const char* input;
    const char* expected;
};

TEST(CleanLine, CleansAsTheRowsArrive) {
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {"\t\t\t", ""},
        {"The cat\tsat", "The cat sat"},
        {"big\t\tdog", "big dog"},              // an empty cell between two filled ones
        {"  leading and trailing  ", "leading and trailing"},
        {"many     spaces", "many spaces"},
        {"one\r\ntwo", "one two"},              // a CR LF pair is a space
        {"lone\rcr", "lone\rcr"},               // a lone CR is part of the word
        {"lone\nlf", "lone\nlf"},               // so is a lone LF
        {"a\r\r\nb", "a\r b"},                  // pairs are found left to right
        {"a\r\t\nb", "a\r \nb"},                // tabs first: CR TAB LF holds no pair
        {"\xC2\xA0nbsp\xC2\xA0", "\xC2\xA0nbsp\xC2\xA0"},  // only U+0020 is trimmed
        {"tab\t \t mixed", "tab mixed"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kestrium::CleanLine(c.input), c.expected) << "input: " << c.input;
    }
}

TEST(WordSeparator, IsASpaceATabOrACrLfPair) {
    const struct {
        std::string_view text;
        size_t width;
    } cases[] = {
        {" x", 1}, {"\tx", 1}, {"\r\n", 2}, {"\r\nx", 2}, {"\r", 0}, {"\rx", 0}, {"\r\r\n", 0},
        {"\n", 0}, {"x ", 0}, {"\xC2\xA0", 0}, {std::string_view("\0", 1), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kestrium::separatorWidth(c.text.data(), c.text.data() + c.text.size()), c.width)
            << "text: " << c.text;
    }
}

// The tally reads words straight from the rows, eight bytes at a time where it can; it must find
// the words that cleaning leaves, wherever a separator falls among those eight bytes.
TEST(WordSeparator, TheTallyFindsTheWordsCleaningLeaves) {
    const std::string lines[] = {
        "The cat\tsat", "one\r\ntwo", "lone\rcr and\nlf", "a\r\r\nb", "a\r\t\nb",
        "abcdefg\r\nhijklmnop\rqrstuvw\r\n\r\n  xyz\t\tlong-word-past-eight-bytes\r",
        "\r\n\r\nlead  \t trail \r\n", "1234567 12345678\t123456789\r\n1234567\r",
    };
    for (const std::string& line : lines) {
        kestrium::PhraseTally raw({1, 2});
        kestrium::PhraseTally cleaned({1, 2});
        raw.addLine(line);
        cleaned.addLine(kestrium::CleanLine(line));
        EXPECT_EQ(raw.resultRows(1), cleaned.resultRows(1)) << "line: " << line;
        EXPECT_EQ(raw.phraseUpdates(), cleaned.phraseUpdates()) << "line: " << line;
    }
}

}  // namespace
