// The application title cut from the product name.
#include "app/desktop/application_title.h"

#include <gtest/gtest.h>

namespace kestrium::app {
namespace {

TEST(ApplicationTitle, CutsWordsFromTheEnd) {
    struct Case {
        const char* name;
        const char* title;
    };
    const Case cases[] = {
        // Always one word cut, even when the name is short enough already.
        {"Orvan Kelmo Vastrelion Ulst Tolvane Kestrium", "Orvan Kelmo Vastrelion Ulst Tolvane"},
        {"Short Name", "Short"},
        // More words go while the text is longer than 40 characters.
        {"aaaaaaaaaa bbbbbbbbbb cccccccccc dddddddddd eeeeeeeeee ffff",
         "aaaaaaaaaa bbbbbbbbbb cccccccccc"},
        {"aaaaaaaaaa bbbbbbbbbb cccccccccc ddddddd e", "aaaaaaaaaa bbbbbbbbbb cccccccccc ddddddd"},
        {"Single", "Single"},
    };
    for (const Case& c : cases) EXPECT_EQ(shortenTitle(c.name), c.title) << c.name;
    EXPECT_EQ(applicationTitle(), "Orvan Kelmo Vastrelion Ulst Tolvane");
}

}  // namespace
}  // namespace kestrium::app
