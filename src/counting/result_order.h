// The results' order: ascending (or descending) frequency, ties by phrase in UTF-16 code-unit
// order, as the results list has always shown them. Millions of rows are common, and sorting them
// by comparison takes seconds, so the order is reached by radix sorts on a key made of the
// frequency and the phrase's first bytes, with whole texts compared only where keys tie; past
// kParallelRows, two threads sort a half each and merge the halves at once.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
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

// Orders entries by frequency and then by phrase in UTF-16 order. Entries carry `frequency`
// (complemented for descending order), `head` and `next` (orderedBytes from 0 and from 8):
// frequency then head are sorted as sixteen key bytes, most significant first, in place (an
// American flag sort), and only entries that tie on all sixteen are compared further, by next
// and, when those tie too, as whole texts. lessText(a, b) compares two entries' texts.
//
// In place, because the list is sorted while the tally's tables are still held: a sort that
// needs a second copy of the list set the count's peak memory (a million rows a thread, 40 MB
// more each). Every phrase is listed once, so no two entries are equal and the order is total.
//
// sortEntryRange sorts [first, last) from key byte `digit` on: 8 for entries that all have one
// frequency, whose order is their texts'.
template <typename Entry, typename LessText>
void sortEntryRange(Entry* first, Entry* last, LessText&& lessText, int digit) {
    auto tieBreak = [&](const Entry& a, const Entry& b) {
        if (a.next != b.next) return a.next < b.next;
        return lessText(a, b);
    };
    auto less = [&](const Entry& a, const Entry& b) {
        if (a.frequency != b.frequency) return a.frequency < b.frequency;
        if (a.head != b.head) return a.head < b.head;
        return tieBreak(a, b);
    };
    // Byte `digit` of the key: 0..7 are the frequency's, 8..15 the head's, high byte first.
    auto keyByte = [](const Entry& e, int digit) -> unsigned {
        const uint64_t field = digit < 8 ? e.frequency : e.head;
        return static_cast<unsigned>(field >> (8 * (7 - digit % 8))) & 0xFF;
    };
    // Below this many entries a comparison sort is quicker than another pass of counting.
    constexpr size_t kSmall = 48;
    auto sortRange = [&](auto& self, Entry* first, Entry* last, int digit) -> void {
        const auto n = static_cast<size_t>(last - first);
        if (n < 2) return;
        if (n < kSmall) {
            std::sort(first, last, less);
            return;
        }
        // Skip the key bytes every entry of the range shares (the high bytes of frequencies,
        // the letters a run of phrases starts with): one pass finds the first that differs.
        uint64_t frequencies = 0;
        uint64_t heads = 0;
        for (const Entry* e = first + 1; e != last; ++e) {
            frequencies |= e->frequency ^ first->frequency;
            heads |= e->head ^ first->head;
        }
        if (digit < 8) {
            digit = frequencies ? std::max(digit, std::countl_zero(frequencies) / 8) : 8;
        }
        if (digit >= 8) {
            if (heads == 0) {
                std::sort(first, last, tieBreak);
                return;
            }
            digit = std::max(digit, 8 + std::countl_zero(heads) / 8);
        }
        std::array<size_t, 256> count{};
        for (const Entry* e = first; e != last; ++e) ++count[keyByte(*e, digit)];
        std::array<Entry*, 256> next;
        std::array<Entry*, 256> end;
        Entry* at = first;
        for (size_t b = 0; b < 256; ++b) {
            next[b] = at;
            at += count[b];
            end[b] = at;
        }
        // Each entry is moved straight to the next free place of its bucket, the one it displaces
        // taken on in turn, until an entry of the bucket being filled comes back.
        for (size_t b = 0; b < 256; ++b) {
            while (next[b] != end[b]) {
                Entry moving = *next[b];
                for (unsigned to = keyByte(moving, digit); to != b; to = keyByte(moving, digit)) {
                    std::swap(moving, *next[to]++);
                }
                *next[b]++ = moving;
            }
        }
        if (digit == 15) {
            for (size_t b = 0; b < 256; ++b) {
                if (count[b] > 1) std::sort(end[b] - count[b], end[b], tieBreak);
            }
            return;
        }
        for (size_t b = 0; b < 256; ++b) self(self, end[b] - count[b], end[b], digit + 1);
    };
    sortRange(sortRange, first, last, digit);
}

template <typename Entry, typename LessText>
void sortEntries(std::vector<Entry>& entries, LessText&& lessText) {
    sortEntryRange(entries.data(), entries.data() + entries.size(), lessText, 0);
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
