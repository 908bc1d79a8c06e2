// What the program prints for --help, --version and a bad option, run as a process: the help on
// standard output, the version from the build, and one line naming a bad option, with status 2.
#include "cli_fixture.h"

namespace {

TEST_F(KestriumCount, HelpAndVersionGoToStandardOutputWithStatusZero) {
    const CliRun help = run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("usage: kestrium-count ")) << help.out;
    EXPECT_EQ(help.err, "");
    const CliRun version = run("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "kestrium-count " KESTRIUM_VERSION "\n");
    EXPECT_EQ(version.err, "");
}

TEST_F(KestriumCount, ABadOptionOrValueIsOneLineWithAHint) {
    const std::string file = write("a.txt", "a b\na b\n");
    const struct {
        std::string args;
        std::string err;
    } cases[] = {
        {"--lenghts 2",
         "kestrium-count: unknown option '--lenghts' (did you mean --lengths?); "
         "see kestrium-count --help\n"},
        {"--format xml",
         "kestrium-count: --format is tsv, csv or json; see kestrium-count --help\n"},
        {"--frobnicate",
         "kestrium-count: unknown option '--frobnicate'; see kestrium-count --help\n"},
        // Lengths are read when the count starts, and told the same way.
        {"--lengths x",
         "kestrium-count: --lengths names no phrase length of at least one word; see "
         "kestrium-count --help\n"},
    };
    for (const auto& c : cases) {
        const CliRun r = run(c.args + " " + quote(file));
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "") << c.args;
    }
    EXPECT_EQ(run("").err, "kestrium-count: no files given; see kestrium-count --help\n");
}

}  // namespace
