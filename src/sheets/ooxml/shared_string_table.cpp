// The shared-string table's filling and waiting.
#include "shared_string_table.h"

#include <algorithm>
#include <cstring>

namespace kestrium::sheets {

// Makes kMaxStrings / kSegmentSize = 2^30 / 2^16 = 16384 null segment slots up front; append()
// fills them and nothing ever resizes the vector.
SharedStringTable::SharedStringTable() : m_segments(kMaxStrings / kSegmentSize) {}

void SharedStringTable::append(std::string_view text) {
    if (m_count >= kMaxStrings) throw std::length_error("the workbook has too many shared strings");
    // Both counters start at 0, so the first non-empty string allocates a block; empty text never
    // does.
    if (m_blockSize - m_blockUsed < text.size()) {
        // Text goes into blocks that never move; a string longer than a block gets its own.
        m_blockSize = std::max(kBlockBytes, text.size());
        m_blocks.push_back(std::make_unique_for_overwrite<char[]>(m_blockSize));
        m_blockUsed = 0;
    }
    // `at` is null only when no block exists yet, which happens only for empty text, so memcpy is
    // skipped there.
    char* at = m_blocks.empty() ? nullptr : m_blocks.back().get() + m_blockUsed;
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    m_blockUsed += text.size();

    // For example, index 70000 goes to segment 1, slot 70000 - 65536 = 4464; each segment is
    // allocated on its first string.
    auto& segment = m_segments[m_count >> kSegmentBits];
    if (!segment) segment = std::make_unique<std::string_view[]>(kSegmentSize);
    segment[m_count & (kSegmentSize - 1)] = std::string_view(at, text.size());
    ++m_count;
}

void SharedStringTable::appendTooLong() {
    if (m_count >= kMaxStrings) throw std::length_error("the workbook has too many shared strings");
    auto& segment = m_segments[m_count >> kSegmentBits];
    if (!segment) segment = std::make_unique<std::string_view[]>(kSegmentSize);
    // The mark is recognised by its pointer, not its contents: it has length 0, so it reads like
    // an empty string to anything other than isTooLong().
    segment[m_count & (kSegmentSize - 1)] = std::string_view(kTooLongMark, 0);
    ++m_count;
}

void SharedStringTable::publish() {
    std::lock_guard lock(m_mutex);
    // The store is made under the mutex, so a reader cannot check the predicate, miss this store,
    // and then sleep past the notify; m_waiting changes under the same lock.
    m_ready.store(m_count, std::memory_order_release);
    if (m_waiting) m_changed.notify_all();
}

void SharedStringTable::finish(std::exception_ptr error) {
    std::lock_guard lock(m_mutex);
    m_ready.store(m_count, std::memory_order_release);
    m_error = std::move(error);
    m_done = true;
    m_changed.notify_all();
}

std::string_view SharedStringTable::get(size_t index) const {
    // This path takes no lock: the acquire pairs with publish()'s release, so the segment slot and
    // the text bytes are visible.
    if (index < m_ready.load(std::memory_order_acquire)) [[likely]]
        return entry(index);
    return waitFor(index);
}

std::string_view SharedStringTable::waitFor(size_t index) const {
    std::unique_lock lock(m_mutex);
    ++m_waiting;
    // A relaxed load is enough here because every store to m_ready is made while holding this
    // mutex.
    m_changed.wait(lock, [&] { return m_done || index < m_ready.load(std::memory_order_relaxed); });
    --m_waiting;
    // A published index wins even after a failure; a failed fill throws; a table that ended
    // without error before `index` gives an empty view.
    if (index < m_ready.load(std::memory_order_relaxed)) return entry(index);
    if (m_error) throw Unavailable();
    return {};
}

std::exception_ptr SharedStringTable::wait() const {
    std::unique_lock lock(m_mutex);
    ++m_waiting;
    m_changed.wait(lock, [&] { return m_done; });
    --m_waiting;
    return m_error;
}

}  // namespace kestrium::sheets
