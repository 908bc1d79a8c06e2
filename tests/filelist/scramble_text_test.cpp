// ScrambleText and UnscrambleText: the byte shift, its inverse, and the stored form.
#include "filelist/scramble_text.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "filelist/sample_files.h"

namespace kestrium::filelist {
namespace {

// Every character of the stored form is U+0001 to U+00FF: one byte below 0x80, or C2/C3 and one
// continuation byte.
bool isLatin1Text(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == 0) return false;
        if (c < 0x80) continue;
        if ((c != 0xC2 && c != 0xC3) || i + 1 >= text.size()) return false;
        if ((static_cast<unsigned char>(text[++i]) & 0xC0) != 0x80) return false;
    }
    return true;
}

TEST(ScrambleText, ShiftsEachByteByTheRepeatingKey) {
    EXPECT_EQ(ScrambleText("", SampleListKey), "");
    EXPECT_EQ(UnscrambleText("", SampleListKey), "");
    // 'a' (97) + 'l' (108) = 205, 'b' + 'a' = 195, 'c' + 'n' = 209: characters U+00CD, U+00C3,
    // U+00D1.
    EXPECT_EQ(ScrambleText("abc", SampleListKey), "\u00cd\u00c3\u00d1");
    EXPECT_EQ(UnscrambleText("\u00cd\u00c3\u00d1", SampleListKey), "abc");
    // 255 + 'l' = 363, less 255 gives 108; the key repeats after eight bytes.
    EXPECT_EQ(ScrambleText("\xff", "l"), "l");
    EXPECT_EQ(ScrambleText("AAAAAAAAA", "ab"),
              ScrambleText("A", "a") + ScrambleText("A", "b") + ScrambleText("A", "a") +
                  ScrambleText("A", "b") + ScrambleText("A", "a") + ScrambleText("A", "b") +
                  ScrambleText("A", "a") + ScrambleText("A", "b") + ScrambleText("A", "a"));
}

TEST(ScrambleText, EveryPathRoundTrips) {
    const std::string texts[] = {
        "abc",
        "/opt/kestrium/bin/Samples/Product Reviews.xlsx|/opt/kestrium/bin/Samples/Survey "
        "Answers.xls",
        "/home/аня/Документы/Отчёт за 2024.xlsx",
        "/home/ユーザー/サンプル/売上.xls|/home/user/数据/表格.ods",
        "/srv/Ελληνικά/ملف.xlsx|/tmp/emoji 📊.xlsx",
        "C:\\Program Files\\Tool\\Samples\\Book1.xls",
        "a|b||c|",
    };
    for (const std::string& text : texts) {
        const std::string stored = ScrambleText(text, SampleListKey);
        EXPECT_TRUE(isLatin1Text(stored)) << text;
        EXPECT_EQ(UnscrambleText(stored, SampleListKey), text);
    }
    std::string everyByte;
    for (int c = 1; c <= 255; ++c) everyByte.push_back(static_cast<char>(c));
    for (const char* key : {"lanterns", "k", "\xff\x01"}) {
        const std::string stored = ScrambleText(everyByte, key);
        EXPECT_TRUE(isLatin1Text(stored));
        EXPECT_EQ(UnscrambleText(stored, key), everyByte) << key;
    }
}

TEST(ScrambleText, ForeignStoredTextDoesNotBreakUnscrambling) {
    // A character beyond U+00FF or a stray byte stands for "?" (63): 63 - 'l' + 255 = 210.
    EXPECT_EQ(UnscrambleText("\u4e2d", SampleListKey), "\xd2");
    EXPECT_EQ(UnscrambleText("\xff", SampleListKey), "\xd2");
    EXPECT_EQ(UnscrambleText("\xc3", SampleListKey), "\xd2");  // truncated
    EXPECT_THROW(ScrambleText("abc", ""), std::invalid_argument);
    EXPECT_THROW(UnscrambleText("abc", ""), std::invalid_argument);
}

}  // namespace
}  // namespace kestrium::filelist
