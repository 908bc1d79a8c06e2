// The shared strings of a workbook, filled by one thread while another reads them. A sheet refers
// to its strings by number; with the table filling alongside, the sheet can be read (and counted)
// from the start instead of after the whole table, and a reader that asks for a string not yet
// there waits for it. Strings never move once added, so a string handed out stays valid for the
// table's life.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace kestrium::sheets {

class SharedStringTable {
public:
    // Thrown by get() when the filling failed before it reached the string asked for; the
    // filling's own error is what wait() returns.
    struct Unavailable : std::runtime_error {
        Unavailable() : std::runtime_error("a shared string could not be read") {}
    };

    // The most strings a table holds; past it append() throws std::length_error.
    static constexpr size_t kMaxStrings = size_t{1} << 30;

    SharedStringTable();
    SharedStringTable(const SharedStringTable&) = delete;
    SharedStringTable& operator=(const SharedStringTable&) = delete;

    // The filling thread's side. Strings added are seen by readers once published; finish()
    // publishes the rest and ends the table, with the error that stopped the filling, if any.
    void append(std::string_view text);
    // In place of a string longer than a cell may be read whole: a mark, which get() hands out
    // like any string and isTooLong() tells apart, so that only a cell showing it fails (naming
    // the cell) while the other strings still read.
    void appendTooLong();
    static bool isTooLong(std::string_view text) { return text.data() == kTooLongMark; }
    void publish();
    void finish(std::exception_ptr error = nullptr);

    // The reading thread's side. String `index`, waiting while the table fills; empty when the
    // table ended before it. Throws Unavailable when the filling failed before reaching it.
    std::string_view get(size_t index) const;
    // Waits for the table to end; returns the filling's error, or null when it read to the end.
    std::exception_ptr wait() const;
    // Strings published so far.
    size_t size() const { return m_ready.load(std::memory_order_acquire); }

private:
    static constexpr unsigned kSegmentBits = 16;
    static constexpr size_t kSegmentSize = size_t{1} << kSegmentBits;
    static constexpr size_t kBlockBytes = size_t{1} << 20;
    static constexpr char kTooLongMark[1] = {};

    std::string_view waitFor(size_t index) const;
    // A published string: the caller has seen m_ready past `index`.
    std::string_view entry(size_t index) const {
        return m_segments[index >> kSegmentBits][index & (kSegmentSize - 1)];
    }

    // The filling thread's own state.
    size_t m_count = 0;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    size_t m_blockUsed = 0, m_blockSize = 0;

    // Sized once and never grown, so a reader may look up a segment while strings are added;
    // the release of m_ready orders a segment's writing before its reading.
    std::vector<std::unique_ptr<std::string_view[]>> m_segments;
    std::atomic<size_t> m_ready{0};

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    mutable size_t m_waiting = 0;  // readers asleep in waitFor()
    bool m_done = false;           // guarded by m_mutex
    std::exception_ptr m_error;    // guarded by m_mutex
};

}  // namespace kestrium::sheets
