#include "phrase_tally.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <utility>

#include "clean_line.h"
#include "unicode_text.h"

namespace kestrium {
namespace {

constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;

inline uint64_t mix64(uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return x;
}

// Reads the last 1 to 7 bytes of a word without a call to memcpy.
inline uint64_t loadTail(const char* p, size_t n) {
    uint64_t v = 0;
    for (size_t j = 0; j < n; ++j) v |= uint64_t{static_cast<unsigned char>(p[j])} << (8 * j);
    return v;
}

// Word scanning works on eight bytes at a time, read as one little-endian word.
static_assert(std::endian::native == std::endian::little,
              "the word scanner reads bytes little-endian");

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

inline uint64_t load8(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// The high bit of every zero byte of x. Bytes above the first zero byte may be marked wrongly
// (a borrow runs into them), so only the lowest mark can be trusted.
inline uint64_t zeroBytes(uint64_t x) {
    return (x - kOnes) & ~x & kHighs;
}

// What separates words once a line is cleaned: space, TAB, and CR when an LF follows (the CR is
// checked by the caller). The lowest mark is exact.
inline uint64_t separatorBytes(uint64_t v) {
    return zeroBytes(v ^ (kOnes * ' ')) | zeroBytes(v ^ (kOnes * '\t')) |
           zeroBytes(v ^ (kOnes * '\r'));
}

// The high bit of every byte that makes a word need lowering: A to Z, and any byte of a
// character beyond ASCII.
inline uint64_t loweringBytes(uint64_t v) {
    const uint64_t low7 = v & ~kHighs;
    const uint64_t atLeastA = low7 + kOnes * (0x80 - 'A');
    const uint64_t pastZ = low7 + kOnes * (0x80 - 'Z' - 1);
    return ((atLeastA & ~pastZ) | v) & kHighs;
}

// The first n bytes of a word (n < 8).
inline uint64_t lowBytes(size_t n) {
    return (uint64_t{1} << (8 * n)) - 1;
}

inline bool separatorAt(const char* p, const char* end) {
    return *p == ' ' || *p == '\t' || (*p == '\r' && p + 1 < end && p[1] == '\n');
}

// A word's hash, from its first eight bytes (zero-padded) and the rest.
inline uint64_t wordHash(uint64_t head, const char* text, size_t length) {
    uint64_t h = (head ^ (length * kMul)) * 0xBF58476D1CE4E5B9ull;
    for (size_t at = 8; at < length; at += 8) {
        const size_t n = std::min<size_t>(8, length - at);
        const uint64_t v = n == 8 ? load8(text + at) : loadTail(text + at, n);
        h = ((h ^ (h >> 29)) + v) * kMul;
    }
    return mix64(h);
}

inline uint64_t wordHead(const char* text, size_t length) {
    return length >= 8 ? load8(text) : loadTail(text, length);
}

// Compares the bytes of two words past their first eight.
inline bool sameTail(const char* a, const char* b, size_t n) {
    if (n > 8) return std::memcmp(a, b, n) == 0;
    return loadTail(a, n) == loadTail(b, n);
}

inline bool sameIds(const uint32_t* a, const uint32_t* b, int length) {
    for (int j = 0; j < length; ++j) {
        if (a[j] != b[j]) return false;
    }
    return true;
}

}  // namespace

PhraseTally::PhraseTally(std::vector<int> lengths) : m_lengths(std::move(lengths)) {
    std::erase_if(m_lengths, [](int len) { return len < 1; });
    for (const int len : m_lengths) m_maxLength = std::max(m_maxLength, len);
    m_wordSlots = ZeroedArray<WordSlot>(1024);
    m_wordMask = m_wordSlots.size() - 1;
    m_wordOffsets.push_back(0);
    m_slots = ZeroedArray<Slot>(1024);
    m_slotMask = m_slots.size() - 1;
    m_slotShift = 64 - 10;
}

void PhraseTally::expectBytes(uint64_t bytes) {
    startPlan(bytes, false);
}

void PhraseTally::expectLines(uint64_t lines) {
    startPlan(lines, true);
}

void PhraseTally::startPlan(uint64_t length, bool byLines) {
    m_planByLines = byLines;
    m_planStartBytes = m_bytesSeen;
    m_planStartLines = m_lines;
    m_planLength = length;
    m_planSizes = {m_short1.size(), m_short2.size(), m_short3.size()};
    m_nextPlan = length >= 16 ? length / 16 : UINT64_MAX;
}

void PhraseTally::planTables() {
    // Done at 1/16 and 1/4 of the input. New phrases keep coming as the input goes on, more
    // slowly than at its start, and the more slowly the shorter the phrase: in the generated
    // survey text of the benchmarks, the last three quarters of the input brought 2.8 to 3.2
    // times the two-word phrases of the first quarter, and 3.4 to 3.6 times the three-word ones
    // (16 MB to 1 GB), hence an exponent for each length. The first estimate is given a tenth
    // more room and the second a twentieth, so that a second estimate near the first leaves the
    // table as it is rather than copying it. No more: every slot of a new table costs the time
    // to clear it, at hundreds of megabytes a good part of the count, while a table sized a
    // little too small only grows once near the end. Never more room than a phrase per four
    // bytes of the input (for an input announced in lines, of its bytes so far scaled to the
    // whole).
    constexpr double kNewPhraseExponent[] = {0.7, 0.8, 0.9};  // one, two, three words
    const uint64_t read = planProgress();
    const double share = static_cast<double>(read) / static_cast<double>(m_planLength);
    const bool first = share * 4 < 1;
    if (share > 0 && share < 1) {
        const double margin = first ? 1.1 : 1.05;
        const double bytesRead = static_cast<double>(m_bytesSeen - m_planStartBytes);
        const uint64_t bytes =
            m_planByLines ? static_cast<uint64_t>(bytesRead / share) : m_planLength;
        auto plan = [&](auto& table, uint64_t before, int length) {
            const double scale = std::pow(1 / share, kNewPhraseExponent[length - 1]);
            const double fresh = static_cast<double>(table.size() - before) * scale * margin;
            const uint64_t expected = before + static_cast<uint64_t>(fresh);
            table.reserve(std::min(expected, before + bytes / 4));
        };
        for (const int length : m_lengths) {
            if (length == 1) plan(m_short1, m_planSizes[0], 1);
            if (length == 2) m_short2.with([&](auto& table) { plan(table, m_planSizes[1], 2); });
            if (length == 3) m_short3.with([&](auto& table) { plan(table, m_planSizes[2], 3); });
        }
    }
    m_nextPlan = first ? read * 4 : UINT64_MAX;
}

uint32_t PhraseTally::internWord(const char* text, size_t length, uint64_t head, uint64_t hash) {
    // A slot holds the word's first sixteen bytes and its length beside its id, so most words
    // are found, or told apart, without a look at the word arrays.
    const uint64_t next = length <= 8 ? 0 : wordHead(text + 8, length - 8);
    uint64_t i = hash & m_wordMask;
    for (;;) {
        const WordSlot& slot = m_wordSlots[i];
        if (slot.id == 0) break;
        if (slot.head == head && slot.next == next && slot.length == length &&
            (length <= 16 ||
             sameTail(m_wordText.data() + slot.offset + 16, text + 16, length - 16))) {
            return slot.id - 1;
        }
        i = (i + 1) & m_wordMask;
    }
    if (m_wordHashes.size() >= 0xFFFFFFF0u || length > 0xFFFFFFFFu) {
        throw std::length_error("too many distinct words");
    }
    const auto id = static_cast<uint32_t>(m_wordHashes.size());
    const uint64_t offset = m_wordText.size();
    m_wordText.append(text, length);
    m_wordOffsets.push_back(m_wordText.size());
    m_wordHashes.push_back(hash);
    m_wordSlots[i] = WordSlot{head, next, offset, static_cast<uint32_t>(length), id + 1};
    if (m_wordHashes.size() * 2 > m_wordSlots.size()) growWords();
    return id;
}

uint32_t PhraseTally::internText(std::string_view lowered) {
    const uint64_t head = wordHead(lowered.data(), lowered.size());
    return internWord(lowered.data(), lowered.size(), head,
                      wordHash(head, lowered.data(), lowered.size()));
}

int64_t PhraseTally::findWord(std::string_view lowered) const {
    const uint64_t head = wordHead(lowered.data(), lowered.size());
    const uint64_t hash = wordHash(head, lowered.data(), lowered.size());
    for (uint64_t i = hash & m_wordMask;; i = (i + 1) & m_wordMask) {
        const WordSlot& slot = m_wordSlots[i];
        if (slot.id == 0) return -1;
        const uint64_t start = m_wordOffsets[slot.id - 1];
        if (std::string_view(m_wordText.data() + start, m_wordOffsets[slot.id] - start) ==
            lowered) {
            return slot.id - 1;
        }
    }
}

void PhraseTally::growWords() {
    ZeroedArray<WordSlot> slots(m_wordSlots.size() * 2);
    const uint64_t mask = slots.size() - 1;
    for (const WordSlot& old : m_wordSlots) {
        if (old.id == 0) continue;
        uint64_t i = m_wordHashes[old.id - 1] & mask;
        while (slots[i].id != 0) i = (i + 1) & mask;
        slots[i] = old;
    }
    m_wordSlots = std::move(slots);
    m_wordMask = mask;
}

uint64_t PhraseTally::phraseHash(const uint64_t* wordHashes, int length) const {
    uint64_t h = kMul * static_cast<uint64_t>(length);
    for (int j = 0; j < length; ++j) {
        h = (h ^ wordHashes[j]) * 0xBF58476D1CE4E5B9ull;
        h = (h << 29) | (h >> 35);
    }
    return mix64(h);
}

uint32_t PhraseTally::newRecord(const uint32_t* ids, int length, uint64_t count) {
    const size_t cells = 3 + static_cast<size_t>(length);
    if (m_blocks.empty() || m_lastBlockUsed + cells > kBlockCells) {
        if (m_blocks.size() >= (size_t{1} << (32 - kBlockBits))) {
            throw std::length_error("too many distinct phrases");
        }
        if (!m_blocks.empty()) m_blocks.back()[m_lastBlockUsed] = kEndOfBlock;
        m_blocks.emplace_back(new uint32_t[kBlockCells]);
        m_lastBlockUsed = 0;
    }
    const auto record =
        static_cast<uint32_t>(((m_blocks.size() - 1) << kBlockBits) | m_lastBlockUsed);
    uint32_t* r = m_blocks.back().get() + m_lastBlockUsed;
    m_lastBlockUsed += cells;
    r[0] = static_cast<uint32_t>(length);
    r[1] = static_cast<uint32_t>(count);
    r[2] = static_cast<uint32_t>(count >> 32);
    for (int j = 0; j < length; ++j) r[3 + j] = ids[j];
    return record;
}

void PhraseTally::addPhrase(const uint32_t* ids, int length, uint64_t hash, uint64_t count) {
    uint64_t i = hash >> m_slotShift;
    const auto tag = static_cast<uint32_t>(hash >> 32);
    for (;;) {
        Slot& slot = m_slots[i];
        if (slot.record == 0) break;
        if (slot.tag == tag) {
            uint32_t* r = recordAt(slot.record - 1);
            if (r[0] == static_cast<uint32_t>(length) && sameIds(r + 3, ids, length)) {
                const uint64_t total = ((uint64_t{r[2]} << 32) | r[1]) + count;
                r[1] = static_cast<uint32_t>(total);
                r[2] = static_cast<uint32_t>(total >> 32);
                return;
            }
        }
        i = (i + 1) & m_slotMask;
    }
    const uint32_t record = newRecord(ids, length, count);
    if (record == 0xFFFFFFFFu) throw std::length_error("too many distinct phrases");
    m_slots[i] = Slot{tag, record + 1};
    ++m_phraseCount;
    if (m_phraseCount * 10 > m_slots.size() * 7) growPhrases();
}

void PhraseTally::growPhrases() {
    // The home slot comes from the top bits of the hash, which the tag keeps: growing needs no
    // look at the records. Tables stop short of 2^32 slots, where the tag would run out of bits.
    if (m_slotShift <= 32) throw std::length_error("too many distinct phrases");
    ZeroedArray<Slot> slots(m_slots.size() * 2);
    const uint64_t mask = slots.size() - 1;
    const unsigned shift = m_slotShift - 1;
    for (const Slot& old : m_slots) {
        if (old.record == 0) continue;
        uint64_t i = (uint64_t{old.tag} << 32) >> shift;
        while (slots[i].record != 0) i = (i + 1) & mask;
        slots[i] = old;
    }
    m_slots = std::move(slots);
    m_slotMask = mask;
    m_slotShift = shift;
}

void PhraseTally::tokenize(std::string_view line) {
    ++m_lines;
    m_bytesSeen += line.size();
    const size_t first = m_lineIds.size();
    const char* p = line.data();
    const char* const end = p + line.size();
    // First the line's words are found, lowered and hashed, and their dictionary slots fetched;
    // then they are looked up, by which time those slots are mostly in the cache. Lowering never
    // more than doubles a word, so the reserved buffer never moves while words point into it.
    m_lowered.clear();
    m_lowered.reserve(2 * line.size() + 16);
    m_lineWords.clear();
    for (;;) {
        while (p < end && separatorAt(p, end)) p += *p == '\r' ? 2 : 1;
        if (p == end) break;
        // The word runs to the next separator. Eight bytes at a time while the line has them,
        // noting on the way whether any byte needs lowering.
        const char* const start = p;
        uint64_t lowering = 0;
        for (;;) {
            if (end - p >= 8) {
                const uint64_t v = load8(p);
                const uint64_t separators = separatorBytes(v);
                if (separators == 0) {
                    lowering |= loweringBytes(v);
                    p += 8;
                    continue;
                }
                const auto k = static_cast<size_t>(std::countr_zero(separators) / 8);
                if (k) lowering |= loweringBytes(v) & lowBytes(k);
                p += k;
                if (*p == '\r' && !(p + 1 < end && p[1] == '\n')) {
                    ++p;  // a CR on its own is part of the word
                    continue;
                }
                break;
            }
            for (; p < end && !separatorAt(p, end); ++p) {
                const auto c = static_cast<unsigned char>(*p);
                if ((c >= 'A' && c <= 'Z') || c >= 0x80) lowering = 1;
            }
            break;
        }
        const char* text = start;
        size_t length = static_cast<size_t>(p - start);
        uint64_t head;
        if (lowering) {
            const size_t at = m_lowered.size();
            appendLowerCase(std::string_view(start, length), m_lowered);
            text = m_lowered.data() + at;
            length = m_lowered.size() - at;
            head = wordHead(text, length);
        } else if (end - start >= 8) {
            head = length >= 8 ? load8(start) : load8(start) & lowBytes(length);
        } else {
            head = loadTail(start, length);
        }
        const uint64_t hash = wordHash(head, text, length);
        __builtin_prefetch(&m_wordSlots[hash & m_wordMask]);
        m_lineWords.push_back(LineWord{text, length, head, hash});
    }
    const bool longPhrases = m_maxLength > 3;
    for (const LineWord& w : m_lineWords) {
        m_lineIds.push_back(internWord(w.text, w.length, w.head, w.hash));
        if (longPhrases) m_lineHashes.push_back(w.hash);
    }
    const size_t words = m_lineIds.size() - first;
    for (const int length : m_lengths) {
        const auto n = static_cast<size_t>(length);
        if (words < n) continue;
        const uint32_t* ids = m_lineIds.data();
        const auto last = static_cast<uint32_t>(first + words - n);
        switch (length) {
            case 1:
                for (auto at = static_cast<uint32_t>(first); at <= last; ++at) {
                    m_windows1.push_back(ShortWindow{ShortPhraseTable<1>::hash(ids + at), at});
                }
                break;
            case 2:
                for (auto at = static_cast<uint32_t>(first); at <= last; ++at) {
                    m_windows2.push_back(ShortWindow{ShortPhraseTable<2>::hash(ids + at), at});
                }
                break;
            case 3:
                for (auto at = static_cast<uint32_t>(first); at <= last; ++at) {
                    m_windows3.push_back(ShortWindow{ShortPhraseTable<3>::hash(ids + at), at});
                }
                break;
            default:
                for (auto at = static_cast<uint32_t>(first); at <= last; ++at) {
                    m_longWindows.push_back(Window{phraseHash(m_lineHashes.data() + at, length), at,
                                                   static_cast<uint32_t>(length)});
                }
        }
        m_pendingWindows += words - n + 1;
    }
}

template <typename Table>
void PhraseTally::countShortWindows(Table& table, std::vector<ShortWindow>& windows) {
    // Each window's slot is fetched a few windows ahead of its count, so that several misses are
    // on their way at once instead of one after another.
    constexpr size_t kAhead = 32;
    const size_t n = windows.size();
    const uint32_t* ids = m_lineIds.data();
    for (size_t i = 0; i < n && i < kAhead; ++i) table.prefetch(windows[i].hash);
    for (size_t i = 0; i < n; ++i) {
        if (i + kAhead < n) table.prefetch(windows[i + kAhead].hash);
        table.add(ids + windows[i].start, windows[i].hash, 1);
    }
    windows.clear();
}

void PhraseTally::countLongWindows() {
    // Longer phrases take two reads, the slot and then the record: fetch every slot, then the
    // records whose tags match, then count.
    for (const Window& w : m_longWindows) __builtin_prefetch(&m_slots[w.hash >> m_slotShift]);
    for (const Window& w : m_longWindows) {
        const auto tag = static_cast<uint32_t>(w.hash >> 32);
        for (uint64_t i = w.hash >> m_slotShift;; i = (i + 1) & m_slotMask) {
            const Slot& slot = m_slots[i];
            if (slot.record == 0) break;
            if (slot.tag == tag) {
                __builtin_prefetch(recordAt(slot.record - 1));
                break;
            }
        }
    }
    for (const Window& w : m_longWindows) {
        addPhrase(m_lineIds.data() + w.start, static_cast<int>(w.length), w.hash, 1);
    }
    m_longWindows.clear();
}

void PhraseTally::countWindows() {
    countShortWindows(m_short1, m_windows1);
    fitWords();
    m_short2.with([&](auto& table) { countShortWindows(table, m_windows2); });
    m_short3.with([&](auto& table) { countShortWindows(table, m_windows3); });
    countLongWindows();
    m_updates += m_pendingWindows;
    m_pendingWindows = 0;
    m_lineIds.clear();
    m_lineHashes.clear();
    if (planProgress() >= m_nextPlan) planTables();
}

void PhraseTally::addAnyPhrase(const uint32_t* ids, int length, uint64_t count) {
    switch (length) {
        case 1:
            m_short1.add(ids, ShortPhraseTable<1>::hash(ids), count);
            return;
        case 2:
            fitWords();
            m_short2.with([&](auto& table) { table.add(ids, ShortPhraseTable<2>::hash(ids), count); });
            return;
        case 3:
            fitWords();
            m_short3.with([&](auto& table) { table.add(ids, ShortPhraseTable<3>::hash(ids), count); });
            return;
        default:
            break;
    }
    std::vector<uint64_t> hashes(static_cast<size_t>(length));
    for (int j = 0; j < length; ++j) hashes[j] = m_wordHashes[ids[j]];
    addPhrase(ids, length, phraseHash(hashes.data(), length), count);
}

template <typename F>
void PhraseTally::forEachPhrase(F&& visit, size_t part, size_t parts, uint64_t minCount) const {
    m_short1.forEach([&](const uint32_t* ids, uint64_t count) { visit(ids, 1, count, 0u); }, part,
                     parts, minCount);
    m_short2.with([&](const auto& table) {
        table.forEach([&](const uint32_t* ids, uint64_t count) { visit(ids, 2, count, 0u); }, part,
                      parts, minCount);
    });
    m_short3.with([&](const auto& table) {
        table.forEach([&](const uint32_t* ids, uint64_t count) { visit(ids, 3, count, 0u); }, part,
                      parts, minCount);
    });
    forEachRecord(
        [&](uint32_t record, const uint32_t* r) {
            const uint64_t count = (uint64_t{r[2]} << 32) | r[1];
            if (count >= minCount) visit(r + 3, static_cast<int>(r[0]), count, record);
        },
        part, parts);
}

void PhraseTally::addLine(std::string_view line) {
    if (m_lengths.empty()) {
        ++m_lines;
        return;
    }
    tokenize(line);
    countWindows();
}

void PhraseTally::addLines(const std::string_view* lines, size_t count) {
    if (m_lengths.empty()) {
        m_lines += count;
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        tokenize(lines[i]);
        if (m_pendingWindows >= kBatchWindows) countWindows();
    }
    countWindows();
}

void PhraseTally::merge(const PhraseTally& other) {
    std::vector<uint32_t> translate(other.m_wordHashes.size());
    for (uint32_t id = 0; id < other.m_wordHashes.size(); ++id) {
        const uint64_t start = other.m_wordOffsets[id];
        const std::string_view word(other.m_wordText.data() + start,
                                    other.m_wordOffsets[id + 1] - start);
        translate[id] = internText(word);
    }
    // Their words may take this tally past what packed slots hold, even with no phrase of theirs
    // to count.
    fitWords();
    std::vector<uint32_t> ids;
    other.forEachPhrase([&](const uint32_t* theirs, int length, uint64_t count, uint32_t) {
        ids.resize(static_cast<size_t>(length));
        for (int j = 0; j < length; ++j) ids[j] = translate[theirs[j]];
        addAnyPhrase(ids.data(), length, count);
    });
    m_updates += other.m_updates;
    m_lines += other.m_lines;
}

template <typename F>
void PhraseTally::forEachRecord(F&& visit, size_t part, size_t parts) const {
    for (size_t b = part; b < m_blocks.size(); b += parts) {
        const uint32_t* block = m_blocks[b].get();
        const size_t used = b + 1 == m_blocks.size() ? m_lastBlockUsed : kBlockCells;
        size_t pos = 0;
        while (pos < used && block[pos] != kEndOfBlock) {
            const uint32_t* r = block + pos;
            visit(static_cast<uint32_t>((b << kBlockBits) | pos), r);
            pos += 3 + r[0];
        }
    }
}

void PhraseTally::appendPhraseText(const uint32_t* ids, int length, std::string& out,
                                   size_t limit) const {
    for (int j = 0; j < length && out.size() < limit; ++j) {
        if (j > 0) out.push_back(' ');
        const uint64_t start = m_wordOffsets[ids[j]];
        out.append(m_wordText.data() + start, m_wordOffsets[ids[j] + 1] - start);
    }
}

uint64_t PhraseTally::frequency(std::string_view phrase) const {
    std::vector<uint32_t> ids;
    std::vector<uint64_t> hashes;
    size_t start = 0;
    while (start <= phrase.size()) {
        size_t end = phrase.find(' ', start);
        if (end == std::string_view::npos) end = phrase.size();
        const int64_t id = findWord(phrase.substr(start, end - start));
        if (id < 0) return 0;
        ids.push_back(static_cast<uint32_t>(id));
        hashes.push_back(m_wordHashes[static_cast<size_t>(id)]);
        start = end + 1;
    }
    const int length = static_cast<int>(ids.size());
    if (length == 1) return m_short1.find(ids.data());
    if (length == 2) return m_short2.with([&](const auto& table) { return table.find(ids.data()); });
    if (length == 3) return m_short3.with([&](const auto& table) { return table.find(ids.data()); });
    const uint64_t hash = phraseHash(hashes.data(), length);
    for (uint64_t i = hash >> m_slotShift;; i = (i + 1) & m_slotMask) {
        const Slot& slot = m_slots[i];
        if (slot.record == 0) return 0;
        const uint32_t* r = recordAt(slot.record - 1);
        if (r[0] == static_cast<uint32_t>(length) && sameIds(r + 3, ids.data(), length)) {
            return (uint64_t{r[2]} << 32) | r[1];
        }
    }
}

uint64_t PhraseTally::memoryBytes() const {
    uint64_t bytes = m_wordText.capacity() + 8 * m_wordOffsets.capacity() +
                     8 * m_wordHashes.capacity() + m_wordSlots.bytes() + m_slots.bytes();
    bytes += uint64_t{4} * kBlockCells * m_blocks.size();
    return bytes + m_short1.memoryBytes() + m_short2.memoryBytes() + m_short3.memoryBytes();
}

namespace {

// A phrase's bytes from `from` on (up to eight) as one number that orders phrases as UTF-16 does:
// bytes renumbered by utf16OrderByte, zero-padded, first byte most significant.
uint64_t orderedBytes(std::string_view text, size_t from) {
    uint64_t v = 0;
    for (size_t j = from; j < from + 8; ++j) {
        v <<= 8;
        if (j < text.size()) v |= utf16OrderByte(static_cast<unsigned char>(text[j]));
    }
    return v;
}

// Below this many rows a second thread is not worth starting.
constexpr uint64_t kParallelRows = uint64_t{1} << 16;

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

struct SortEntry {
    uint64_t head;       // bytes 0..7, see orderedBytes
    uint64_t frequency;  // complemented for descending order
    uint64_t next;       // bytes 8..15
    size_t item;
};

// The same for a phrase of the tally, which carries its words: handing phrases on in the list's
// order then reads only the small word arrays, never the tables, which the list's order would
// visit all over (a wait on memory for nearly every phrase).
struct PhraseEntry {
    uint64_t head;
    uint64_t frequency;
    uint64_t next;
    uint32_t words[3];  // its word ids; for a phrase of more words, words[0] is its record
    uint32_t length;
};

// Stable LSD radix sort of the entries by frequency and then head, a byte at a time. One pass
// counts every byte of both fields; bytes that are the same in every entry (the high bytes of
// small frequencies) cost no pass.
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

// Orders entries by frequency and then by phrase in UTF-16 order. Millions of rows are common,
// and comparison sorting them takes seconds: two radix sorts order them by frequency and their
// first eight bytes, and only rows that tie on both are compared further, by their next eight
// bytes and, when those tie too, as whole texts. lessText(a, b) compares two entries' texts.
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

// Merges two sorted parts into one list of rows. The output is cut in two where a merge would
// have written its middle row (found by a binary search on both inputs), and each half is merged
// on a thread of its own, rows moved straight to their places.
std::vector<ResultRow> mergeParts(SortedPart& a, SortedPart& b) {
    const std::vector<SortEntry>& ea = a.entries;
    const std::vector<SortEntry>& eb = b.entries;
    // x from a, y from b: does y go before x?
    auto before = [&](const SortEntry& y, const SortEntry& x) {
        if (y.frequency != x.frequency) return y.frequency < x.frequency;
        if (y.head != x.head) return y.head < x.head;
        if (y.next != x.next) return y.next < x.next;
        return lessUtf16(b.rows[y.item].phrase, a.rows[x.item].phrase);
    };
    const size_t na = ea.size();
    const size_t nb = eb.size();
    std::vector<ResultRow> out(na + nb);
    auto mergeRange = [&](size_t i, size_t iEnd, size_t j, size_t jEnd, size_t at) {
        while (i < iEnd && j < jEnd) {
            if (before(eb[j], ea[i])) {
                out[at++] = std::move(b.rows[eb[j++].item]);
            } else {
                out[at++] = std::move(a.rows[ea[i++].item]);
            }
        }
        for (; i < iEnd; ++i) out[at++] = std::move(a.rows[ea[i].item]);
        for (; j < jEnd; ++j) out[at++] = std::move(b.rows[eb[j].item]);
    };
    const size_t half = (na + nb) / 2;
    const size_t i =
        mergeCut(na, nb, [&](size_t y, size_t x) { return before(eb[y], ea[x]); });
    inParallel([&] { mergeRange(0, i, 0, half - i, 0); },
               [&] { mergeRange(i, na, half - i, nb, half); });
    return out;
}

}  // namespace

template <typename Counted, typename Emit>
void PhraseTally::listResults(Counted&& counted, Emit&& emit, uint64_t minFrequency,
                              ResultOrder order, unsigned threads) const {
    // Each listed phrase is a sort entry of 40 bytes (its order key and its words); its text is
    // written out only when it is handed on.
    const bool ascending = order == ResultOrder::Ascending;
    auto textOf = [&](const PhraseEntry& e, std::string& text) -> std::string_view {
        text.clear();
        if (e.length <= 3) {
            appendPhraseText(e.words, static_cast<int>(e.length), text);
        } else {
            const uint32_t* r = recordAt(e.words[0]);
            appendPhraseText(r + 3, static_cast<int>(r[0]), text);
        }
        return text;
    };
    // One share of the tables listed and sorted on its own: counted first, so that the entries
    // take exactly their room.
    auto sortShare = [&](size_t part, size_t parts, std::vector<PhraseEntry>& entries) {
        size_t n = 0;
        forEachPhrase([&](const uint32_t*, int, uint64_t, uint32_t) { ++n; }, part, parts,
                      minFrequency);
        entries.reserve(n);
        std::string prefix;
        forEachPhrase(
            [&](const uint32_t* ids, int length, uint64_t count, uint32_t record) {
                prefix.clear();
                appendPhraseText(ids, length, prefix, 16);
                PhraseEntry e{orderedBytes(prefix, 0), ascending ? count : ~count,
                              orderedBytes(prefix, 8), {record, 0, 0},
                              static_cast<uint32_t>(length)};
                if (length <= 3) std::copy(ids, ids + length, e.words);
                entries.push_back(e);
            },
            part, parts, minFrequency);
        std::string a, b;
        sortEntries(entries, [&](const PhraseEntry& x, const PhraseEntry& y) {
            return lessUtf16(textOf(x, a), textOf(y, b));
        });
    };
    // Hands on entries in order from place `at` of the list, as part `half`.
    struct Hand {
        Emit& emit;
        decltype(textOf)& write;
        bool ascending;
        int half;
        size_t at;
        std::string text;

        void operator()(const PhraseEntry& e) {
            emit(half, at++, write(e, text), static_cast<int>(e.length),
                 ascending ? e.frequency : ~e.frequency);
        }
    };
    if (threads == 1 || distinctPhrases() < kParallelRows) {
        std::vector<PhraseEntry> entries;
        sortShare(0, 1, entries);
        counted(entries.size());
        Hand hand{emit, textOf, ascending, 0, 0, {}};
        for (const PhraseEntry& e : entries) hand(e);
        return;
    }
    // Millions of phrases: two threads each list and sort half of every table; then the two
    // sorted halves are merged, the first half of the list on this thread and the second on
    // another, each from where a merge would have reached it (found by a binary search).
    std::vector<PhraseEntry> first;
    std::vector<PhraseEntry> second;
    inParallel([&] { sortShare(0, 2, first); }, [&] { sortShare(1, 2, second); });
    const size_t na = first.size();
    const size_t nb = second.size();
    counted(na + nb);
    // Does y (from the second) go before x (from the first)? `a` and `b` are scratch space.
    auto before = [&](const PhraseEntry& y, const PhraseEntry& x, std::string& a,
                      std::string& b) {
        if (y.frequency != x.frequency) return y.frequency < x.frequency;
        if (y.head != x.head) return y.head < x.head;
        if (y.next != x.next) return y.next < x.next;
        return lessUtf16(textOf(y, a), textOf(x, b));
    };
    auto mergeRange = [&](size_t i, size_t iEnd, size_t j, size_t jEnd, Hand& hand) {
        std::string a, b;
        while (i < iEnd && j < jEnd) {
            if (before(second[j], first[i], a, b)) {
                hand(second[j++]);
            } else {
                hand(first[i++]);
            }
        }
        for (; i < iEnd; ++i) hand(first[i]);
        for (; j < jEnd; ++j) hand(second[j]);
    };
    const size_t half = (na + nb) / 2;
    std::string a, b;
    const size_t i = mergeCut(
        na, nb, [&](size_t y, size_t x) { return before(second[y], first[x], a, b); });
    Hand front{emit, textOf, ascending, 0, 0, {}};
    Hand back{emit, textOf, ascending, 1, half, {}};
    inParallel([&] { mergeRange(0, i, 0, half - i, front); },
               [&] { mergeRange(i, na, half - i, nb, back); });
}

void PhraseTally::visitResults(const ResultVisitor& visit, uint64_t minFrequency,
                               ResultOrder order, unsigned threads) const {
    // The list's first half goes to `visit` as it is merged; the second half, merged at the same
    // time on another thread, waits as bare text (a few dozen bytes a phrase) until then.
    struct Waiting {
        size_t end;  // of its text in `text`
        int words;
        uint64_t frequency;
    };
    std::string text;
    std::vector<Waiting> waiting;
    listResults([](size_t) {},
                [&](int half, size_t, std::string_view phrase, int words, uint64_t frequency) {
                    if (half == 0) {
                        visit(phrase, words, frequency);
                    } else {
                        text += phrase;
                        waiting.push_back(Waiting{text.size(), words, frequency});
                    }
                },
                minFrequency, order, threads);
    size_t start = 0;
    for (const Waiting& w : waiting) {
        visit(std::string_view(text).substr(start, w.end - start), w.words, w.frequency);
        start = w.end;
    }
}

std::vector<ResultRow> PhraseTally::resultRows(uint64_t minFrequency, ResultOrder order,
                                               unsigned threads) const {
    // Both halves of the list fill their own places.
    std::vector<ResultRow> rows;
    listResults([&](size_t n) { rows.resize(n); },
                [&](int, size_t at, std::string_view phrase, int words, uint64_t frequency) {
                    rows[at] = ResultRow{std::string(phrase), words, frequency};
                },
                minFrequency, order, threads);
    return rows;
}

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
