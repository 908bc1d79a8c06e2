// Per phrase, the exact totals of the numbers of the rows that hold it (clicks, cost, ...): the
// tally's side table when a count sums columns, and nothing at all when it does not.
//
// A phrase is found by its word ids. Phrases of up to three words, most of what is counted, are
// keys of one open-addressing table of 16-byte keys; longer ones go to a map of their ids' bytes.
// Each phrase found has a block of `columns` decimals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "decimal.h"

namespace kestrium {

// A sum that cannot be held exactly: the count stops rather than print a wrong digit.
class SumOverflow : public std::overflow_error {
public:
    explicit SumOverflow(size_t column)
        : std::overflow_error("a sum is too large to be held exactly"), m_column(column) {}
    // Which summed column, from 0.
    size_t column() const { return m_column; }

private:
    size_t m_column;
};

class PhraseSums {
public:
    explicit PhraseSums(size_t columns) : m_columns(columns) {}

    size_t columns() const { return m_columns; }

    // Adds `values` (one per column) to the phrase's totals. Throws SumOverflow when a total
    // cannot be held.
    void add(const uint32_t* ids, int length, const Decimal* values);
    // The phrase's totals, or nullptr when no row holding it had a number.
    const Decimal* find(const uint32_t* ids, int length) const;

    // Every phrase with totals: visit(ids, length, totals).
    template <typename F>
    void forEach(F&& visit) const {
        for (const Slot& slot : m_slots) {
            if (slot.block == kEmpty) continue;
            const uint32_t ids[3] = {static_cast<uint32_t>(slot.a), static_cast<uint32_t>(slot.a >> 32),
                                     static_cast<uint32_t>(slot.b)};
            visit(ids, static_cast<int>(slot.b >> 32), &m_values[slot.block]);
        }
        for (const auto& [key, block] : m_long) {
            visit(reinterpret_cast<const uint32_t*>(key.data()),
                  static_cast<int>(key.size() / sizeof(uint32_t)), &m_values[block]);
        }
    }

    size_t size() const { return m_used + m_long.size(); }
    uint64_t memoryBytes() const;

private:
    static constexpr uint32_t kEmpty = UINT32_MAX;
    struct Slot {
        uint64_t a = 0;  // ids 0 and 1
        uint64_t b = 0;  // id 2, and the length in the high half
        uint32_t block = kEmpty;
    };

    // The block of the phrase's totals, made (zero) when it has none yet.
    size_t blockOf(const uint32_t* ids, int length);
    void grow();
    size_t newBlock();

    size_t m_columns;
    std::vector<Slot> m_slots;
    size_t m_used = 0;
    std::unordered_map<std::string, uint32_t> m_long;
    std::vector<Decimal> m_values;
};

}  // namespace kestrium
