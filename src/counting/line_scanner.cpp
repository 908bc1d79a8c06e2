#include "line_scanner.h"

namespace kestrium {
namespace {

// Where the scan puts a line's words: each by its offset, in the line or in the lowered text
// (which may move as it grows, and goes to the counting thread with the words).
template <typename Word, uint32_t InLowered>
struct ScanSink {
    std::vector<Word>& words;
    std::vector<uint32_t>& runEnds;
    const std::string& lowered;
    const char* line;
    size_t first;  // the line's first word among `words`

    void word(const char* text, size_t length, uint64_t, uint64_t hash, bool isLowered) {
        const auto at = isLowered ? static_cast<uint32_t>(text - lowered.data()) | InLowered
                                  : static_cast<uint32_t>(text - line);
        words.push_back(Word{hash, at, static_cast<uint32_t>(length)});
    }
    void runEnd() { runEnds.push_back(static_cast<uint32_t>(words.size() - first)); }
    void cut(const char*, size_t) {}
};

}  // namespace

void LineScanner::scan(const std::string_view* lines, size_t count, ScannedLines& out) const {
    out.clear();
    out.m_lineWords.reserve(count);
    if (m_split) out.m_lineRuns.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const std::string_view line = lines[i];
        // A line longer than the tally reads at once is left to the tally, as are lines past
        // what 31-bit offsets place in the lowered text (never in batches of a few hundred KB).
        if (line.size() > m_partBytes ||
            out.m_lowered.size() + 2 * line.size() >= ScannedLines::kInLowered) {
            out.m_lineWords.push_back(ScannedLines::kUnscanned);
            if (m_split) out.m_lineRuns.push_back(0);
            continue;
        }
        const size_t first = out.m_words.size();
        const size_t runs = out.m_runEnds.size();
        ScanSink<ScannedLines::Word, ScannedLines::kInLowered> sink{
            out.m_words, out.m_runEnds, out.m_lowered, line.data(), first};
        const char* const end = line.data() + line.size();
        if (m_split) {
            scanWords<true, false>(line.data(), end, end, out.m_lowered, sink);
            out.m_lineRuns.push_back(static_cast<uint32_t>(out.m_runEnds.size() - runs));
        } else {
            scanWords<false, false>(line.data(), end, end, out.m_lowered, sink);
        }
        out.m_lineWords.push_back(static_cast<uint32_t>(out.m_words.size() - first));
    }
    out.m_lowered.append(8, '\0');
}

}  // namespace kestrium
