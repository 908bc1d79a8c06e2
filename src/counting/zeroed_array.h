// A fixed-size array that starts out all zero bytes, for the tally's hash tables. Large arrays come
// straight from the kernel, already zeroed, so nothing is written twice (the allocator would clear
// a block it hands out again).
//
// Only arrays of more than kHugePagesAbove (256 MiB) ask for huge pages. A huge page saves
// address-translation misses once a table is in use, but it must be found whole and cleared at its
// first touch, which on a virtual machine that hands freed memory back to its host is several
// times slower than for ordinary pages. Below that size the first touch costs more than the
// misses saved; above it nearly every read of the table would miss the translation cache, and
// huge pages pay for themselves (bench/RESULTS.md has the measurements).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace kestrium {

// Arrays larger than this are put on huge pages.
inline constexpr size_t kHugePagesAbove = size_t{256} << 20;

template <typename T>
class ZeroedArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    ZeroedArray() = default;
    explicit ZeroedArray(size_t size) : m_size(size) {
        if (size == 0) return;
        m_bytes = size * sizeof(T);
#if defined(__linux__)
        if (m_bytes >= kMapThreshold) {
            // Arrays on ordinary pages are filled in by the kernel in one go: a table is written
            // all over within moments of being made (it is made to be filled), and faulting its
            // pages in one at a time takes a trap each, slower still while a reading thread of the
            // same process maps and unmaps its own memory.
            const int populate = m_bytes > kHugePagesAbove ? 0 : MAP_POPULATE;
            void* map = mmap(nullptr, m_bytes, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | populate, -1, 0);
            if (map == MAP_FAILED) throw std::bad_alloc();
            m_data = static_cast<T*>(map);
            m_mapped = true;
#if defined(MADV_HUGEPAGE)
            if (m_bytes > kHugePagesAbove) madvise(m_data, m_bytes, MADV_HUGEPAGE);
#endif
            return;
        }
#endif
        m_data = static_cast<T*>(std::calloc(size, sizeof(T)));
        if (!m_data) throw std::bad_alloc();
    }
    ~ZeroedArray() { release(); }

    ZeroedArray(ZeroedArray&& other) noexcept { *this = std::move(other); }
    ZeroedArray& operator=(ZeroedArray&& other) noexcept {
        if (this != &other) {
            release();
            m_data = std::exchange(other.m_data, nullptr);
            m_size = std::exchange(other.m_size, 0);
            m_bytes = std::exchange(other.m_bytes, 0);
            m_mapped = std::exchange(other.m_mapped, false);
        }
        return *this;
    }
    ZeroedArray(const ZeroedArray&) = delete;
    ZeroedArray& operator=(const ZeroedArray&) = delete;

    T& operator[](size_t i) { return m_data[i]; }
    const T& operator[](size_t i) const { return m_data[i]; }
    T* data() { return m_data; }
    const T* data() const { return m_data; }
    size_t size() const { return m_size; }
    size_t bytes() const { return m_bytes; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_size; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_size; }

private:
    // From the size at which the allocator would map fresh memory for the block anyway. Such a
    // block from calloc is not populated, and a table is read before it is written (a probe
    // looks at a slot before filling it), so each of its pages was first mapped to the shared
    // page of zeros and then copied on the write; replacing that mapping makes every core drop
    // its address translations, a signal to each (the reading thread's among them) and a wait.
    // The tables of a count grow through these sizes on their way to the planned one.
    static constexpr size_t kMapThreshold = size_t{128} << 10;

    void release() {
#if defined(__linux__)
        if (m_mapped) {
            munmap(m_data, m_bytes);
            m_data = nullptr;
            m_mapped = false;
            return;
        }
#endif
        std::free(m_data);
        m_data = nullptr;
    }

    T* m_data = nullptr;
    size_t m_size = 0;
    size_t m_bytes = 0;
    bool m_mapped = false;  // m_data came from mmap, not the allocator
};

}  // namespace kestrium
