// The inflating thread of InflateAheadReader and the small queue of buffers it shares with the
// reading thread.
#include "inflate_ahead.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <vector>

namespace kestrium::sheets {

namespace {

// A buffer is filled by reads of this size, the plain stream's chunk, and holds a whole number of
// them. The part reader hands out nothing of a read that fails, so the bytes that reach the parser
// before an error are the same as with the plain stream; and a cancelled reader is noticed between
// two reads.
constexpr size_t kReadStep = size_t{64} << 10;

struct Piece {
    std::unique_ptr<char[]> data;
    size_t size = 0;
};

}  // namespace

struct InflateAheadReader::State {
    // Declared in this order so the part is closed before its archive.
    std::unique_ptr<ZipArchive> archive;
    std::unique_ptr<ZipPartReader> part;
    size_t bufferBytes = 0;
    size_t steadyBuffers = 0;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Piece> filled;  // in part order
    std::vector<Piece> spare;
    size_t allocated = 0;  // buffers that exist: filled, spare, being filled or held
    size_t limit = 0;      // the most that may exist now
    bool done = false;     // the inflating thread has finished (end, error or cancel)
    std::exception_ptr error;
    std::atomic<bool> cancel{false};
    Piece held;  // the piece the reader holds now

    void run();
    bool fill(Piece& piece);
};

// Fills one buffer; returns true at the end of the part. Throws what the part reader throws.
bool InflateAheadReader::State::fill(Piece& piece) {
    piece.size = 0;
    while (piece.size < bufferBytes) {
        if (cancel.load(std::memory_order_relaxed)) return false;
        const size_t got = part->read(piece.data.get() + piece.size, kReadStep);
        if (got == 0) return true;
        piece.size += got;
    }
    return false;
}

void InflateAheadReader::State::run() {
    for (;;) {
        Piece piece;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] {
                return cancel.load(std::memory_order_relaxed) || !spare.empty() ||
                       allocated < limit;
            });
            if (cancel.load(std::memory_order_relaxed)) break;
            if (!spare.empty()) {
                piece = std::move(spare.back());
                spare.pop_back();
            } else {
                ++allocated;
            }
        }
        bool end = false;
        std::exception_ptr failure;
        try {
            if (!piece.data) piece.data = std::make_unique_for_overwrite<char[]>(bufferBytes);
            end = fill(piece);
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard lock(mutex);
        if (piece.size > 0) {
            filled.push_back(std::move(piece));
        } else if (piece.data) {
            spare.push_back(std::move(piece));
        } else {
            --allocated;
        }
        if (failure || end) {
            error = failure;
            done = true;
            changed.notify_all();
            return;
        }
        changed.notify_all();
    }
    std::lock_guard lock(mutex);
    done = true;
    changed.notify_all();
}

InflateAheadReader::InflateAheadReader(const ZipArchive& archive, std::string_view part,
                                       InflateAheadOptions options)
    : m_state(std::make_unique<State>()) {
    State& s = *m_state;
    s.archive = archive.reopen();
    s.part = s.archive->openPart(part);
    s.bufferBytes =
        std::max<size_t>((options.bufferBytes + kReadStep - 1) / kReadStep, 1) * kReadStep;
    s.steadyBuffers = std::max<size_t>(options.buffersInFlight, 1);
    s.limit = std::max(s.steadyBuffers, options.buffersAhead);
    m_thread = std::thread([&s] { s.run(); });
}

InflateAheadReader::~InflateAheadReader() {
    if (m_thread.joinable()) {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->cancel.store(true, std::memory_order_relaxed);
        }
        m_state->changed.notify_all();
        m_thread.join();
    }
}

std::string_view InflateAheadReader::next() {
    State& s = *m_state;
    std::unique_lock lock(s.mutex);
    // From the first call on, only the steady number of buffers may be in flight.
    s.limit = s.steadyBuffers;
    if (s.held.data) {
        if (s.allocated > s.limit) {
            s.held.data.reset();
            --s.allocated;
        } else {
            s.spare.push_back(std::move(s.held));
        }
        s.held = {};
        s.changed.notify_all();
    }
    s.changed.wait(lock, [&] { return !s.filled.empty() || s.done; });
    if (!s.filled.empty()) {
        s.held = std::move(s.filled.front());
        s.filled.pop_front();
        return {s.held.data.get(), s.held.size};
    }
    if (s.error) std::rethrow_exception(s.error);
    return {};
}

}  // namespace kestrium::sheets
