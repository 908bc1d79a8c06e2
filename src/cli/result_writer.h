// Writing the results as TSV, CSV or JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrium::cli {

enum class OutputFormat { Tsv, Csv, Json };

// Writes rows one at a time, as the tally hands them on: the header first, then each row.
// Millions of rows are gathered in a buffer and handed to `sink` a megabyte at a time.
class ResultWriter {
public:
    using Sink = std::function<void(std::string_view bytes)>;
    // `range`: each row also has the phrase's rows and files. `extra`: the names of columns that
    // follow them (summed columns, ratios), whose values each row brings as plain decimals.
    // `grouped`: each row starts with its group (setGroup()).
    ResultWriter(Sink sink, OutputFormat format, bool range = false,
                 std::vector<std::string> extra = {}, bool grouped = false);
    // The group of the rows added from now on.
    void setGroup(std::string_view group) { m_group = group; }
    ResultWriter(const ResultWriter&) = delete;
    ResultWriter& operator=(const ResultWriter&) = delete;

    void add(std::string_view phrase, int words, uint64_t frequency);
    void add(std::string_view phrase, int words, uint64_t frequency, uint64_t rows, uint64_t files);
    // The same with the extra columns' values, one per name (nothing: an empty field, null in
    // JSON).
    void add(std::string_view phrase, int words, uint64_t frequency, uint64_t rows, uint64_t files,
             const std::optional<std::string>* extra);
    // Writes what is still buffered and the end of the list.
    void finish();

    // A writer for the rows that come after this writer's, formatted at the same time (on another
    // thread) and joined to them by append(): the same columns and group, no header, and its
    // rows held in memory until then.
    ResultWriter following() const;
    // Writes the rows `later` (from following()) holds after this writer's own; `later` is left
    // with none.
    void append(ResultWriter& later);

private:
    // Rows are handed on (or held) a buffer of about this many bytes at a time.
    static constexpr size_t kChunkBytes = size_t{1} << 20;
    struct Following {};
    ResultWriter(Following, const ResultWriter& lead);
    void appendNumber(uint64_t n);
    // Hands a full buffer on: to the sink, or, for a following writer, to m_held.
    void handOn();

    Sink m_sink;
    OutputFormat m_format;
    bool m_range = false;
    bool m_grouped = false;
    std::string m_group;
    std::vector<std::string> m_extra;
    std::string m_buffer;
    uint64_t m_rows = 0;
    // A following writer's rows: each is written as if rows came before it (a JSON row with
    // its comma), and its full buffers are held here instead of sunk.
    bool m_follows = false;
    std::vector<std::string> m_held;
};


std::string jsonString(std::string_view text);

}  // namespace kestrium::cli
