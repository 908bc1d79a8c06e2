// The results' order: ascending (or descending) frequency, ties by phrase in UTF-16 code-unit
// order, as the results list has always shown them. Millions of rows are common, and sorting them
// by comparison takes seconds, so the order is reached by radix sorts on a key made of the
// frequency and the phrase's first bytes, with whole texts compared only where keys tie; past
// kParallelRows, two threads sort a half each and merge the halves at once.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "result_row.h"

namespace kestrium {

// Sorts rows by frequency (in `order`), ties by phrase in UTF-16 code-unit order; millions of
// rows on two threads unless `threads` is 1.
void sortResultRows(std::vector<ResultRow>& rows, ResultOrder order, unsigned threads = 0);

// Below this many rows a second thread is not worth starting.
inline constexpr uint64_t kParallelRows = uint64_t{1} << 16;

// A phrase's bytes from `from` on (up to eight) as one number that orders phrases as UTF-16 does:
// bytes renumbered by utf16OrderByte, zero-padded, first byte most significant.
uint64_t orderedBytes(std::string_view text, size_t from);

// Runs `first` here and `second` on a thread of its own; an exception from either reaches the
// caller once both are done.
template <typename A, typename B>
void inParallel(A&& first, B&& second) {
    std::exception_ptr failure;
    std::thread helper([&] {
        try {
            second();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    try {
        first();
    } catch (...) {
        helper.join();
        throw;
    }
    helper.join();
    if (failure) std::rethrow_exception(failure);
}

// Stable LSD radix sort of entries by their `frequency` and then their `head` (both uint64_t
// members), a byte at a time. One pass counts every byte of both fields; bytes that are the
// same in every entry (the high bytes of small frequencies) cost no pass.
template <typename Entry>
void radixSort(std::vector<Entry>& entries) {
    std::vector<std::array<size_t, 256>> counts(16, std::array<size_t, 256>{});
    for (const Entry& e : entries) {
        for (int k = 0; k < 8; ++k) {
            ++counts[k][(e.head >> (8 * k)) & 0xFF];
            ++counts[8 + k][(e.frequency >> (8 * k)) & 0xFF];
        }
    }
    std::vector<Entry> scratch(entries.size());
    for (int digit = 0; digit < 16; ++digit) {
        const uint64_t Entry::*field = digit < 8 ? &Entry::head : &Entry::frequency;
        const int shift = 8 * (digit % 8);
        auto& count = counts[digit];
        if (count[(entries.front().*field >> shift) & 0xFF] == entries.size()) continue;
        size_t at = 0;
        for (size_t& c : count) at += std::exchange(c, at);
        for (const Entry& e : entries) scratch[count[(e.*field >> shift) & 0xFF]++] = e;
        entries.swap(scratch);
    }
}

// Orders entries by frequency and then by phrase in UTF-16 order. Entries carry `frequency`
// (complemented for descending order), `head` and `next` (orderedBytes from 0 and from 8):
// a radix sort orders them by frequency and head, and only entries that tie on both are compared
// further, by next and, when those tie too, as whole texts. lessText(a, b) compares two entries'
// texts.
template <typename Entry, typename LessText>
void sortEntries(std::vector<Entry>& entries, LessText&& lessText) {
    if (entries.size() < 2) return;
    radixSort(entries);
    for (size_t begin = 0; begin < entries.size();) {
        size_t end = begin + 1;
        while (end < entries.size() && entries[end].head == entries[begin].head &&
               entries[end].frequency == entries[begin].frequency) {
            ++end;
        }
        if (end - begin > 1) {
            std::sort(entries.begin() + static_cast<std::ptrdiff_t>(begin),
                      entries.begin() + static_cast<std::ptrdiff_t>(end),
                      [&](const Entry& a, const Entry& b) {
                          if (a.next != b.next) return a.next < b.next;
                          return lessText(a, b);
                      });
        }
        begin = end;
    }
}

// Where to cut the merge of two sorted lists, a of na items and b of nb, so that its two halves can
// be merged at once: the first (na + nb) / 2 places of the merged list take the first i items of
// a, i being the smallest at which a[i] no longer goes after b[half - i - 1].
// bBeforeA(y, x): does b[y] go before a[x]?
template <typename BBeforeA>
size_t mergeCut(size_t na, size_t nb, BBeforeA&& bBeforeA) {
    const size_t half = (na + nb) / 2;
    size_t lo = half > nb ? half - nb : 0;
    size_t hi = std::min(half, na);
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (!bBeforeA(half - mid - 1, mid)) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

// Merges two sorted lists, a of na items and b of nb, in two halves at once: the first
// (na + nb) / 2 places on the calling thread and the rest on another, each from where a merge
// would have reached it (mergeCut). bBeforeA(half, y, x): does b[y] go before a[x]? (`half`, 0 or
// 1, says which thread asks, for scratch space of its own.) take(half, place, fromB, i) hands on
// a[i] or b[i] for place `place` of the merged list, in order within each half.
template <typename BBeforeA, typename Take>
void mergeInHalves(size_t na, size_t nb, BBeforeA&& bBeforeA, Take&& take) {
    const size_t half = (na + nb) / 2;
    const size_t cut = mergeCut(na, nb, [&](size_t y, size_t x) { return bBeforeA(0, y, x); });
    auto mergeRange = [&](int part, size_t at, size_t i, size_t iEnd, size_t j, size_t jEnd) {
        while (i < iEnd && j < jEnd) {
            if (bBeforeA(part, j, i)) {
                take(part, at++, true, j++);
            } else {
                take(part, at++, false, i++);
            }
        }
        for (; i < iEnd; ++i) take(part, at++, false, i);
        for (; j < jEnd; ++j) take(part, at++, true, j);
    };
    inParallel([&] { mergeRange(0, 0, 0, cut, 0, half - cut); },
               [&] { mergeRange(1, half, cut, na, half - cut, nb); });
}

}  // namespace kestrium
