#include "table_plan.h"

#include <algorithm>
#include <cmath>

namespace kestrium {

void TablePlan::start(uint64_t length, bool byLines, uint64_t bytesSeen, uint64_t lines,
                      Sizes sizes) {
    m_byLines = byLines;
    m_startBytes = bytesSeen;
    m_startLines = lines;
    m_length = length;
    m_startSizes = sizes;
    m_next = length >= 16 ? length / 16 : UINT64_MAX;
    m_sized = false;
}

void TablePlan::revise(uint64_t done, uint64_t total, uint64_t bytesSeen) {
    if (m_byLines || m_length == 0 || done == 0 || total == 0 || done > total) return;
    const uint64_t read = bytesSeen - m_startBytes;
    if (read == 0) return;
    const double length =
        static_cast<double>(read) * static_cast<double>(total) / static_cast<double>(done);
    m_length = length < 1.8e19 ? static_cast<uint64_t>(length) : UINT64_MAX / 2;
    // Before the first estimate its point moves with the length; after it, the second comes at
    // four times the first's reading, as planned, and takes its share from the revised length.
    if (!m_sized) m_next = m_length >= 16 ? m_length / 16 : UINT64_MAX;
}

std::optional<TablePlan::Sizes> TablePlan::next(uint64_t bytesSeen, uint64_t lines, Sizes sizes) {
    // Done at 1/16 and 1/4 of the input. New phrases keep coming as the input goes on, more
    // slowly than at its start, and the more slowly the shorter the phrase (fewer two-word
    // phrases than three-word ones are left to meet), hence an exponent for each length,
    // fitted to generated survey text (see bench/RESULTS.md). The first estimate is given a
    // tenth more room and the second a twentieth, so that a second estimate near the first
    // leaves the table as it is rather than copying it. No more: every slot of a new table costs
    // the time to clear it, which for a large table is a good part of the count, while a table
    // sized a little too small only grows once near the end. Never more room than a phrase per
    // four bytes of the input (for an input announced in lines, of its bytes so far scaled to
    // the whole).
    constexpr double kNewPhraseExponent[] = {0.7, 0.8, 0.9};  // one, two, three words
    const uint64_t read = progress(bytesSeen, lines);
    const double share = static_cast<double>(read) / static_cast<double>(m_length);
    const bool first = !m_sized && share * 4 < 1;
    m_next = first ? read * 4 : UINT64_MAX;
    if (!(share > 0 && share < 1)) return std::nullopt;
    m_sized = true;
    const double margin = first ? 1.1 : 1.05;
    const double bytesRead = static_cast<double>(bytesSeen - m_startBytes);
    const uint64_t bytes = m_byLines ? static_cast<uint64_t>(bytesRead / share) : m_length;
    Sizes room{};
    for (size_t k = 0; k < room.size(); ++k) {
        const uint64_t before = m_startSizes[k];
        const double scale = std::pow(1 / share, kNewPhraseExponent[k]);
        const double fresh = static_cast<double>(sizes[k] - before) * scale * margin;
        const uint64_t expected = before + static_cast<uint64_t>(fresh);
        room[k] = std::min(expected, before + bytes / 4);
    }
    return room;
}

}  // namespace kestrium
