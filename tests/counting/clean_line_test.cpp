// CleanLine: the cleaning every row goes through before its words are counted.
#include "counting/clean_line.h"

#include <gtest/gtest.h>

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

}  // namespace
