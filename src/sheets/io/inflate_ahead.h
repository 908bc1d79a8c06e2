// Streams one part of a zip package with the inflation on a thread of its own, a few buffers
// ahead of the thread that parses it, so that on two cores inflating and parsing overlap.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <thread>

#include "zip_archive.h"

namespace kestrium::sheets {

struct InflateAheadOptions {
    // The most one handed-out piece holds; rounded up to a multiple of 64 KiB, the plain stream's
    // chunk, so that an error ends the bytes at the same place.
    size_t bufferBytes = size_t{512} << 10;
    // Buffers filled, being filled or held by the reader once it has asked for data.
    size_t buffersInFlight = 4;
    // The same before the reader's first call, so a part can be inflated well ahead of the
    // moment it is needed; the extra buffers are freed as the reader drains them.
    size_t buffersAhead = 4;
};

class InflateAheadReader {
public:
    // Opens `part` of the archive through a handle of its own (one archive handle must not be
    // read from two threads), then starts inflating. Throws ReadError as
    // ZipArchive::openPart() does.
    InflateAheadReader(const ZipArchive& archive, std::string_view part,
                       InflateAheadOptions options = {});
    // Stops the inflating thread and waits for it, wherever either side is.
    ~InflateAheadReader();
    InflateAheadReader(const InflateAheadReader&) = delete;
    InflateAheadReader& operator=(const InflateAheadReader&) = delete;

    // The next piece of the part, valid until the next call; empty at the end. Every byte
    // inflated before damage or a passed limit is handed out first, then the ReadError the
    // inflation met is thrown (the same one ZipPartReader::read() throws).
    std::string_view next();

    struct State;

private:
    std::unique_ptr<State> m_state;
    std::thread m_thread;
};

}  // namespace kestrium::sheets
