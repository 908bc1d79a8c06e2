// The option list and the suggestion for a mistyped option: the list is the usage text's and the
// parser's, and the nearest option is suggested only when it is near.
#include "cli/option_names.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "cli/options.h"

namespace kestrium::cli {
namespace {

TEST(OptionNames, SuggestsTheNearestOptionOnlyWhenItIsNear) {
    const struct {
        const char* typed;
        const char* meant;  // "" for no suggestion
    } cases[] = {
        {"--lenghts", "--lengths"},  // two letters swapped
        {"--lenghts=2,3", "--lengths"},
        {"--fromat", "--format"},
        {"-lengths", "--lengths"},  // a dash missing
        {"--verison", "--version"},
        {"--min-row", "--min-rows"},
        {"--punctation", "--punctuation"},
        {"--edge-stopword", "--edge-stopwords"},
        {"--decimal-coma", "--decimal-comma"},
        {"--sun", "--sum"},
        {"--frobnicate", ""},
        {"--x", ""},
        {"-x", ""},
        {"--", ""},
        // Known as typed: a value where none goes is not a misspelling.
        {"--quiet=yes", ""},
        {"--lengths", ""},
    };
    for (const auto& c : cases) {
        const auto meant = closestOption(c.typed);
        EXPECT_EQ(meant.value_or(""), std::string_view(c.meant)) << c.typed;
    }
}

TEST(OptionNames, TheParsersMessageNamesTheOptionAndTheOneMeant) {
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"a", "--lenghts", "2"}, "unknown option '--lenghts' (did you mean --lengths?)"},
        {{"--formt=csv", "a"}, "unknown option '--formt=csv' (did you mean --format?)"},
        {{"--frobnicate", "a"}, "unknown option '--frobnicate'"},
    };
    for (const auto& c : cases) {
        const ParsedOptions result = parseOptions(c.args);
        const auto* error = std::get_if<UsageError>(&result);
        ASSERT_NE(error, nullptr) << c.message;
        EXPECT_EQ(error->message, c.message);
        EXPECT_EQ(error->exitCode, 2);
    }
    EXPECT_TRUE(std::holds_alternative<VersionRequested>(parseOptions({"--version", "--bogus"})));
}

// The usage text and the list name the same options, so that an option added to one and not the
// other fails here rather than go unsuggested (or be suggested while --help does not know it).
TEST(OptionNames, TheListIsTheUsageTextsOptions) {
    std::set<std::string> inUsage;
    const std::string usage = kUsage;
    const std::regex option("(^|[^a-z0-9-])(--[a-z][a-z0-9-]*[a-z0-9])");
    for (auto it = std::sregex_iterator(usage.begin(), usage.end(), option);
         it != std::sregex_iterator(); ++it) {
        inUsage.insert((*it)[2]);
    }
    std::set<std::string> listed;
    for (const std::string_view name : knownOptions()) {
        EXPECT_TRUE(listed.insert(std::string(name)).second) << name << " listed twice";
    }
    for (const std::string& name : inUsage) EXPECT_TRUE(listed.count(name)) << name;
    for (const std::string& name : listed) EXPECT_TRUE(inUsage.count(name)) << name;
}

// Every listed option is one the parser takes: a value after it may be refused, the option not.
TEST(OptionNames, TheParserTakesEveryListedOption) {
    for (const std::string_view name : knownOptions()) {
        const ParsedOptions result = parseOptions({std::string(name), "1", "a"});
        if (const auto* error = std::get_if<UsageError>(&result)) {
            EXPECT_FALSE(error->message.starts_with("unknown option")) << error->message;
        }
    }
}

}  // namespace
}  // namespace kestrium::cli
