// The writer of the command line's list: rows formatted by a following writer, at the same time
// as the lead's, join them as if one writer had written every row.
#include "cli/result_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using kestrium::cli::OutputFormat;
using kestrium::cli::ResultWriter;

struct Listed {
    std::string phrase;
    uint64_t frequency;
};

std::vector<Listed> rowsFrom(int first, int count) {
    std::vector<Listed> rows;
    for (int i = first; i < first + count; ++i) {
        rows.push_back({"phrase \"" + std::to_string(i) + "\"\twith, a tab", uint64_t(100000 - i)});
    }
    return rows;
}

void add(ResultWriter& writer, const Listed& row, bool extra) {
    const std::optional<std::string> values[2] = {std::string("1.50"), std::nullopt};
    writer.add(row.phrase, 2, row.frequency, 3, 1, extra ? values : nullptr);
}

// Every format, with and without range and extra columns, grouped or not; lead and later each
// with no rows, a few, or enough to fill several of the writer's megabyte buffers (the later's
// held in memory until joined). The lead's sink is handed its bytes as the rows come.
TEST(ResultWriter, RowsOfAFollowingWriterJoinTheLeadsAsOneWritersWould) {
    struct Shape {
        OutputFormat format;
        bool range;
        bool extra;
        bool grouped;
    };
    const Shape shapes[] = {
        {OutputFormat::Tsv, false, false, false},  {OutputFormat::Tsv, true, true, true},
        {OutputFormat::Csv, true, false, false},   {OutputFormat::Csv, false, true, true},
        {OutputFormat::Json, false, false, false}, {OutputFormat::Json, true, true, true}};
    const int counts[] = {0, 1, 3, 40000};
    for (const Shape& shape : shapes) {
        const std::vector<std::string> names =
            shape.extra ? std::vector<std::string>{"Cost", "ratio"} : std::vector<std::string>{};
        for (const int leading : counts) {
            for (const int following : counts) {
                const std::vector<Listed> lead = rowsFrom(0, leading);
                const std::vector<Listed> later = rowsFrom(leading, following);
                std::string whole;
                {
                    ResultWriter one([&](std::string_view b) { whole += b; }, shape.format,
                                     shape.range, names, shape.grouped);
                    one.setGroup("Group \"A\"");
                    for (const Listed& row : lead) add(one, row, shape.extra);
                    for (const Listed& row : later) add(one, row, shape.extra);
                    one.finish();
                }
                std::string joined;
                ResultWriter first([&](std::string_view b) { joined += b; }, shape.format,
                                   shape.range, names, shape.grouped);
                first.setGroup("Group \"A\"");
                ResultWriter second = first.following();
                for (const Listed& row : later) add(second, row, shape.extra);
                const size_t beforeLead = joined.size();
                for (const Listed& row : lead) add(first, row, shape.extra);
                EXPECT_EQ(joined.size() > beforeLead, leading == 40000);
                first.append(second);
                first.finish();
                // Compared whole, told by where they part (megabytes of a diff would drown it).
                const size_t at = static_cast<size_t>(
                    std::mismatch(joined.begin(), joined.end(), whole.begin(), whole.end()).first -
                    joined.begin());
                EXPECT_TRUE(joined == whole)
                    << "parting at byte " << at << ": " << joined.substr(at, 40) << " | "
                    << whole.substr(at, 40) << "; format " << static_cast<int>(shape.format)
                    << " range " << shape.range << " extra " << shape.extra << " lead " << leading
                    << " later " << following;
            }
        }
    }
}

// Joined groups: a following writer is used once a group, the lead's rows going on between.
TEST(ResultWriter, AFollowingWriterForEachGroupKeepsTheGroupsInOrder) {
    std::string whole;
    {
        ResultWriter one([&](std::string_view b) { whole += b; }, OutputFormat::Json, false, {},
                         true);
        for (const char* group : {"a", "b"}) {
            one.setGroup(group);
            for (const Listed& row : rowsFrom(0, 4)) add(one, row, false);
        }
        one.finish();
    }
    std::string joined;
    ResultWriter lead([&](std::string_view b) { joined += b; }, OutputFormat::Json, false, {},
                      true);
    for (const char* group : {"a", "b"}) {
        lead.setGroup(group);
        ResultWriter later = lead.following();
        for (const Listed& row : rowsFrom(2, 2)) add(later, row, false);
        for (const Listed& row : rowsFrom(0, 2)) add(lead, row, false);
        lead.append(later);
    }
    lead.finish();
    EXPECT_EQ(joined, whole);
}

}  // namespace
