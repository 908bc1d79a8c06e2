// When a reader whose file does not say how much text it holds tells its sink how far through
// the markup it is (SheetSink::progress).
#pragma once

#include <cstdint>

#include "sheets/workbook.h"

namespace kestrium::sheets {

// Told at a 32nd of the markup, then at each doubling up to a half: early enough for a count's
// first sizing, and again while its estimate can still use it.
class ReadProgress {
public:
    // Starts over for markup of `total` bytes (0: never told).
    void start(uint64_t total) {
        m_total = total;
        m_read = 0;
        m_tellAt = total / 32;
    }
    // `bytes` more of the markup have been read.
    void read(uint64_t bytes, SheetSink& sink) {
        m_read += bytes;
        if (m_tellAt > 0 && m_read >= m_tellAt && m_read < m_total && m_tellAt <= m_total / 2) {
            sink.progress(m_read, m_total);
            while (m_tellAt <= m_read) m_tellAt *= 2;
        }
    }

private:
    uint64_t m_total = 0;
    uint64_t m_read = 0;
    uint64_t m_tellAt = 0;
};

}  // namespace kestrium::sheets
