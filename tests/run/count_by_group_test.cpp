#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "run/count_files.h"

namespace kestrium::run {
namespace {

using Listed = std::vector<std::pair<std::string, uint64_t>>;

Listed listed(const PhraseTally& tally) {
    Listed out;
    for (const ResultRow& row : tally.resultRows(1)) out.emplace_back(row.phrase, row.frequency);
    return out;
}

// A count against the rest (what --keyness counts) holds the group's rows and every other row in
// two tallies: the same phrases as the group's own tally and as the other groups' tallies merged,
// and the names of every group met, on one thread or two, one file or several, groups by column or
// by file. A group no row is of is an empty tally beside the rest.
TEST(CountByGroup, AgainstTheRestHoldsTheGroupAndTheOthersMerged) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kestrium-rest-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::vector<std::filesystem::path> files = {dir / "a.csv", dir / "b.csv"};
    std::ofstream(files[0], std::ios::binary) << "text,grp\n"
                                                 "good value for money,A\n"
                                                 "slow delivery,B\n"
                                                 "good value,10\n"
                                                 "slow slow delivery,\n";
    std::ofstream(files[1], std::ios::binary) << "grp,text\n"
                                                 "B,good delivery\n"
                                                 "A,value for money\n"
                                                 "9,slow value\n";
    struct Case {
        std::vector<std::filesystem::path> files;
        bool byFile;
        unsigned threads;
        std::string target;
    };
    const std::string fileA = files[0].string();
    const Case cases[] = {
        {{files[0]}, false, 2, "A"}, {{files[0]}, false, 1, "A"}, {files, false, 2, "B"},
        {files, false, 1, "10"},     {files, false, 2, ""},       {files, true, 2, fileA},
        {{files[0]}, false, 2, "Z"},
    };
    for (const Case& c : cases) {
        const std::string context = std::to_string(c.files.size()) + " files, threads " +
                                    std::to_string(c.threads) + ", group '" + c.target + "'";
        CountOptions options;
        options.threads = c.threads;
        if (c.byFile) {
            for (const auto& file : c.files) options.fileGroups.push_back(file.string());
        } else {
            options.columns.count = {"text"};
            options.columns.groupBy = "grp";
        }
        const GroupedTally groups = countFilesByGroup(c.files, {1, 2}, options);
        options.againstRest = c.target;
        const GroupedTally rest = countFilesByGroup(c.files, {1, 2}, options);
        EXPECT_EQ(rest.names, groups.names) << context;
        ASSERT_EQ(rest.tallies.size(), 2u) << context;
        PhraseTally target({1, 2}), others({1, 2});
        for (size_t g = 0; g < groups.names.size(); ++g) {
            (groups.names[g] == c.target ? target : others).merge(groups.tallies[g]);
        }
        EXPECT_EQ(listed(rest.tallies[0]), listed(target)) << context;
        EXPECT_EQ(listed(rest.tallies[1]), listed(others)) << context;
        EXPECT_EQ(rest.tallies[0].occurrences(2), target.occurrences(2)) << context;
        EXPECT_EQ(rest.tallies[1].occurrences(2), others.occurrences(2)) << context;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kestrium::run
