// Sizing the tally's short-phrase tables ahead. A table that grows one doubling at a time copies
// itself again and again; told how much input is coming (in bytes, or in lines for a sheet that
// declares its extent before its rows), the tally instead sizes its tables early, from how many
// distinct phrases the first parts of that input brought.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace kestrium {

class TablePlan {
public:
    // The phrases of one, two and three words held so far, one number for each table.
    using Sizes = std::array<uint64_t, 3>;

    // An input of `length` bytes (or lines, if `byLines`) starts after `bytesSeen` bytes and
    // `lines` lines, with the tables at `sizes`. A new announcement replaces the last.
    void start(uint64_t length, bool byLines, uint64_t bytesSeen, uint64_t lines, Sizes sizes);

    // The reader of an input announced in bytes (an estimate, as for a workbook whose text is
    // packed in markup) has read `done` of `total` of it by its own measure (bytes of markup)
    // after the tally counted `bytesSeen` bytes: the announced length becomes the bytes counted
    // since the start scaled to the whole, so that the plan's points fall where they should and
    // its estimates extrapolate from the share truly read. Ignored for an input announced in
    // lines (its rows were declared) and before any of it was counted.
    void revise(uint64_t done, uint64_t total, uint64_t bytesSeen);

    // Whether the tables are to be sized now, having counted `bytesSeen` bytes in `lines` lines.
    bool due(uint64_t bytesSeen, uint64_t lines) const {
        return progress(bytesSeen, lines) >= m_next;
    }
    // The room each table should have for the rest of the announced input, from the sizes they
    // have now; nullopt when the input has been read past its announced end (or not at all).
    // Moves the plan on to its next point.
    std::optional<Sizes> next(uint64_t bytesSeen, uint64_t lines, Sizes sizes);

private:
    // How far into the announced input the tally has read, in the unit it was announced in.
    uint64_t progress(uint64_t bytesSeen, uint64_t lines) const {
        return m_byLines ? lines - m_startLines : bytesSeen - m_startBytes;
    }

    bool m_byLines = false;
    uint64_t m_startBytes = 0;
    uint64_t m_startLines = 0;
    uint64_t m_length = 0;
    Sizes m_startSizes{};
    uint64_t m_next = UINT64_MAX;  // when to size the tables next, in the announced unit
    bool m_sized = false;          // the tables were sized for this input at least once
};

}  // namespace kestrium
