#include "result_order.h"

#include <iterator>
#include <string>

#include "unicode_text.h"

namespace kestrium {

uint64_t orderedBytes(std::string_view text, size_t from) {
    uint64_t v = 0;
    for (size_t j = from; j < from + 8; ++j) {
        v <<= 8;
        if (j < text.size()) v |= utf16OrderByte(static_cast<unsigned char>(text[j]));
    }
    return v;
}

namespace {

struct SortEntry {
    uint64_t head;       // bytes 0..7, see orderedBytes
    uint64_t frequency;  // complemented for descending order
    uint64_t next;       // bytes 8..15
    size_t item;
};

// Rows with their sort entries, sorted on their own: one thread's share of the results.
struct SortedPart {
    std::vector<ResultRow> rows;
    std::vector<SortEntry> entries;
};

void sortPart(SortedPart& part, bool ascending) {
    const std::vector<ResultRow>& rows = part.rows;
    part.entries.resize(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::string& phrase = rows[i].phrase;
        part.entries[i] =
            SortEntry{orderedBytes(phrase, 0), ascending ? rows[i].frequency : ~rows[i].frequency,
                      orderedBytes(phrase, 8), i};
    }
    sortEntries(part.entries, [&](const SortEntry& x, const SortEntry& y) {
        return lessUtf16(rows[x.item].phrase, rows[y.item].phrase);
    });
}

// Merges two sorted parts into one list of rows, each half on a thread of its own, rows moved
// straight to their places.
std::vector<ResultRow> mergeParts(SortedPart& a, SortedPart& b) {
    const std::vector<SortEntry>& ea = a.entries;
    const std::vector<SortEntry>& eb = b.entries;
    const size_t na = ea.size();
    const size_t nb = eb.size();
    std::vector<ResultRow> out(na + nb);
    mergeInHalves(
        na, nb,
        [&](int, size_t j, size_t i) {
            const SortEntry& y = eb[j];
            const SortEntry& x = ea[i];
            if (y.frequency != x.frequency) return y.frequency < x.frequency;
            if (y.head != x.head) return y.head < x.head;
            if (y.next != x.next) return y.next < x.next;
            return lessUtf16(b.rows[y.item].phrase, a.rows[x.item].phrase);
        },
        [&](int, size_t place, bool fromB, size_t i) {
            out[place] = fromB ? std::move(b.rows[eb[i].item]) : std::move(a.rows[ea[i].item]);
        });
    return out;
}

}  // namespace

void sortResultRows(std::vector<ResultRow>& rows, ResultOrder order, unsigned threads) {
    const bool ascending = order == ResultOrder::Ascending;
    if (threads == 1 || rows.size() < kParallelRows) {
        SortedPart all{std::move(rows), {}};
        sortPart(all, ascending);
        rows.clear();
        rows.reserve(all.rows.size());
        for (const SortEntry& e : all.entries) rows.push_back(std::move(all.rows[e.item]));
        return;
    }
    // Two threads sort a half each, and the halves are merged.
    SortedPart first;
    SortedPart second;
    const auto middle = rows.begin() + static_cast<std::ptrdiff_t>(rows.size() / 2);
    second.rows.assign(std::make_move_iterator(middle), std::make_move_iterator(rows.end()));
    rows.erase(middle, rows.end());
    first.rows = std::move(rows);
    inParallel([&] { sortPart(first, ascending); }, [&] { sortPart(second, ascending); });
    rows = mergeParts(first, second);
}

}  // namespace kestrium
