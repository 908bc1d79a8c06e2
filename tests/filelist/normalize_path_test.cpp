// NormalizePath with both separators: one pass over pairs, and the network-path rule for "\".
#include "filelist/normalize_path.h"

#include <gtest/gtest.h>

namespace kestrium::filelist {
namespace {

// One input path and the exact string NormalizePath must return for it.
struct Case {
    const char* in;
    const char* out;
};

TEST(NormalizePath, BackslashCollapsesPairsAndKeepsTwoLeadingOnNetworkPaths) {
    const Case cases[] = {
        {R"(C:\\Data\\Book1.xls)", R"(C:\Data\Book1.xls)"},
        {R"(\\\server\share\Book1.xls)", R"(\\server\share\Book1.xls)"},
        {R"(\\server\share\Book1.xls)", R"(\\server\share\Book1.xls)"},
        {R"(\Book1.xls)", R"(\\Book1.xls)"},
        {R"(C:\a\\\b.xls)", R"(C:\a\\b.xls)"},  // one pass replaces one pair
        {R"(C:\a\\\\b.xls)", R"(C:\a\\b.xls)"},
        {R"(\\\\\srv\\x)", R"(\\srv\x)"},
        {R"(\\\)", R"(\\)"},
        {R"(C:\Data\Book1.xls)", R"(C:\Data\Book1.xls)"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(NormalizePath(c.in, '\\'), c.out) << c.in;
}

// With '/', pairs collapse in the same single pass, but no two leading separators are kept:
// //Book1.xlsx becomes /Book1.xlsx. Backslashes are left as they are.
TEST(NormalizePath, SlashCollapsesPairsInOnePassWithoutNetworkRule) {
    const Case cases[] = {
        {"/home/ann//Book1.xlsx", "/home/ann/Book1.xlsx"},
        {"//Book1.xlsx", "/Book1.xlsx"},  // the root joined with a name
        {"///srv/x", "//srv/x"},
        {"/a///b", "/a//b"},
        {"/a////b", "/a//b"},
        {"relative//x", "relative/x"},
        {"/plain/path.xls", "/plain/path.xls"},
        {R"(/back\\slashes\\stay)", R"(/back\\slashes\\stay)"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NormalizePath(c.in, '/'), c.out) << c.in;
        // The default separator must give exactly the '/' results.
        EXPECT_EQ(NormalizePath(c.in), c.out) << c.in;
    }
}

}  // namespace
}  // namespace kestrium::filelist
