// A fixed-size array that starts out all zero bytes, for the tally's hash tables. Large arrays come
// straight from the kernel (already zeroed, so nothing is written twice) and, on Linux, ask for
// huge pages: a table of hundreds of megabytes is read at random, and with 4 KiB pages nearly every
// read would also miss the address-translation cache.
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

template <typename T>
class ZeroedArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    ZeroedArray() = default;
    explicit ZeroedArray(size_t size) : m_size(size) {
        if (size == 0) return;
        m_bytes = size * sizeof(T);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        if (m_bytes >= kHugeThreshold) {
            // Over-allocate by one huge page so that the array can start on a huge-page boundary.
            m_mapped = m_bytes + kHugePage;
            void* map = mmap(nullptr, m_mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (map == MAP_FAILED) throw std::bad_alloc();
            m_map = static_cast<char*>(map);
            const auto address = reinterpret_cast<uintptr_t>(m_map);
            const uintptr_t aligned = (address + kHugePage - 1) & ~(uintptr_t{kHugePage} - 1);
            m_data = reinterpret_cast<T*>(aligned);
            madvise(m_data, m_bytes, MADV_HUGEPAGE);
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
            m_map = std::exchange(other.m_map, nullptr);
            m_size = std::exchange(other.m_size, 0);
            m_bytes = std::exchange(other.m_bytes, 0);
            m_mapped = std::exchange(other.m_mapped, 0);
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
    static constexpr size_t kHugePage = size_t{2} << 20;
    static constexpr size_t kHugeThreshold = size_t{4} << 20;

    void release() {
#if defined(__linux__)
        if (m_map) {
            munmap(m_map, m_mapped);
            m_map = nullptr;
            m_data = nullptr;
            return;
        }
#endif
        std::free(m_data);
        m_data = nullptr;
    }

    T* m_data = nullptr;
    char* m_map = nullptr;  // the mapping behind m_data, when it came from mmap
    size_t m_size = 0;
    size_t m_bytes = 0;
    size_t m_mapped = 0;
};

}  // namespace kestrium
