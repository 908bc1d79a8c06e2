#include "phrase_tally.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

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

inline uint64_t hashBytes(const char* p, size_t n) {
    uint64_t h = kMul ^ n;
    while (n >= 8) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        h = (h ^ (v * 0xBF58476D1CE4E5B9ull)) * kMul;
        h ^= h >> 29;
        p += 8;
        n -= 8;
    }
    h = (h ^ (loadTail(p, n) * 0x94D049BB133111EBull)) * kMul;
    return mix64(h);
}

// Byte classes for the tokenizer: what separates words once a line is cleaned (space, TAB, and
// CR when an LF follows), and what a word needs lowering for (A-Z and any byte of a non-ASCII
// character).
enum : uint8_t { kPlain = 0, kLower = 1, kSpace = 2, kCr = 4 };

constexpr std::array<uint8_t, 256> makeByteClasses() {
    std::array<uint8_t, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        if (c == ' ' || c == '\t') classes[c] = kSpace;
        else if (c == '\r') classes[c] = kCr;
        else if ((c >= 'A' && c <= 'Z') || c >= 0x80) classes[c] = kLower;
    }
    return classes;
}
constexpr std::array<uint8_t, 256> kByteClasses = makeByteClasses();

inline bool sameIds(const uint32_t* a, const uint32_t* b, int length) {
    for (int j = 0; j < length; ++j) {
        if (a[j] != b[j]) return false;
    }
    return true;
}

inline bool sameBytes(const char* a, const char* b, size_t n) {
    if (n > 16) return std::memcmp(a, b, n) == 0;
    for (size_t j = 0; j < n; ++j) {
        if (a[j] != b[j]) return false;
    }
    return true;
}

}  // namespace

PhraseTally::PhraseTally(std::vector<int> lengths) : m_lengths(std::move(lengths)) {
    std::erase_if(m_lengths, [](int len) { return len < 1; });
    for (const int len : m_lengths) m_maxLength = std::max(m_maxLength, len);
    m_wordSlots.assign(1024, WordSlot{0, 0});
    m_wordMask = m_wordSlots.size() - 1;
    m_wordOffsets.push_back(0);
    m_slots.assign(1024, Slot{0, kEmpty});
    m_slotMask = m_slots.size() - 1;
    m_slotShift = 64 - 10;
}

uint32_t PhraseTally::internWord(std::string_view word, uint64_t hash) {
    // A slot holds the upper half of the word's hash beside its id, so a probe that meets another
    // word rarely has to look at the word arrays at all.
    const auto tag = static_cast<uint32_t>(hash >> 32);
    uint64_t i = hash & m_wordMask;
    for (;;) {
        const WordSlot slot = m_wordSlots[i];
        if (slot.id == 0) break;
        if (slot.tag == tag) {
            const uint32_t id = slot.id - 1;
            const uint64_t start = m_wordOffsets[id];
            const uint64_t len = m_wordOffsets[id + 1] - start;
            if (len == word.size() && sameBytes(m_wordText.data() + start, word.data(), len)) {
                return id;
            }
        }
        i = (i + 1) & m_wordMask;
    }
    if (m_wordHashes.size() >= 0xFFFFFFF0u) throw std::length_error("too many distinct words");
    const auto id = static_cast<uint32_t>(m_wordHashes.size());
    m_wordText.append(word);
    m_wordOffsets.push_back(m_wordText.size());
    m_wordHashes.push_back(hash);
    m_wordSlots[i] = WordSlot{tag, id + 1};
    if (m_wordHashes.size() * 2 > m_wordSlots.size()) growWords();
    return id;
}

void PhraseTally::growWords() {
    std::vector<WordSlot> slots(m_wordSlots.size() * 2, WordSlot{0, 0});
    const uint64_t mask = slots.size() - 1;
    for (uint32_t id = 0; id < m_wordHashes.size(); ++id) {
        uint64_t i = m_wordHashes[id] & mask;
        while (slots[i].id != 0) i = (i + 1) & mask;
        slots[i] = WordSlot{static_cast<uint32_t>(m_wordHashes[id] >> 32), id + 1};
    }
    m_wordSlots.swap(slots);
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
    const auto record = static_cast<uint32_t>(((m_blocks.size() - 1) << kBlockBits) | m_lastBlockUsed);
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
        if (slot.record == kEmpty) break;
        if (slot.tag == tag) {
            uint32_t* r = recordAt(slot.record);
            if (r[0] == static_cast<uint32_t>(length) && sameIds(r + 3, ids, length)) {
                const uint64_t total = ((uint64_t{r[2]} << 32) | r[1]) + count;
                r[1] = static_cast<uint32_t>(total);
                r[2] = static_cast<uint32_t>(total >> 32);
                return;
            }
        }
        i = (i + 1) & m_slotMask;
    }
    m_slots[i] = Slot{tag, newRecord(ids, length, count)};
    ++m_phraseCount;
    if (m_phraseCount * 10 > m_slots.size() * 7) growPhrases();
}

void PhraseTally::growPhrases() {
    // The home slot comes from the top bits of the hash, which the tag keeps: growing needs no
    // look at the records. Tables stop short of 2^32 slots, where the tag would run out of bits.
    if (m_slotShift <= 32) throw std::length_error("too many distinct phrases");
    std::vector<Slot> slots(m_slots.size() * 2, Slot{0, kEmpty});
    const uint64_t mask = slots.size() - 1;
    const unsigned shift = m_slotShift - 1;
    for (const Slot& old : m_slots) {
        if (old.record == kEmpty) continue;
        uint64_t i = (uint64_t{old.tag} << 32) >> shift;
        while (slots[i].record != kEmpty) i = (i + 1) & mask;
        slots[i] = old;
    }
    m_slots.swap(slots);
    m_slotMask = mask;
    m_slotShift = shift;
}

void PhraseTally::tokenize(std::string_view line) {
    ++m_lines;
    const size_t first = m_lineIds.size();
    const char* p = line.data();
    const size_t n = line.size();
    // Separators are what CleanLine turns into spaces (see isWordSeparator); the scan below is
    // the same rule on a byte-class table, since it runs over every byte counted.
    auto separatorAt = [&](size_t i, uint8_t cls) {
        return cls == kSpace || (cls == kCr && i + 1 < n && p[i + 1] == '\n');
    };
    // First the line's words are found, lowered and hashed, and their dictionary slots fetched;
    // then they are looked up, by which time those slots are mostly in the cache. Lowering never
    // more than doubles a word, so the reserved buffer never moves while words point into it.
    m_lowered.clear();
    m_lowered.reserve(2 * n + 16);
    m_lineWords.clear();
    size_t i = 0;
    while (i < n) {
        uint8_t cls = kByteClasses[static_cast<unsigned char>(p[i])];
        if (separatorAt(i, cls)) {
            i += cls == kCr ? 2 : 1;
            continue;
        }
        const size_t start = i;
        uint8_t seen = 0;
        do {
            seen |= cls;
            ++i;
            if (i == n) break;
            cls = kByteClasses[static_cast<unsigned char>(p[i])];
        } while (!separatorAt(i, cls));
        std::string_view word(p + start, i - start);
        if (seen & kLower) {
            const size_t at = m_lowered.size();
            appendLowerCase(word, m_lowered);
            word = std::string_view(m_lowered.data() + at, m_lowered.size() - at);
        }
        const uint64_t h = hashBytes(word.data(), word.size());
        __builtin_prefetch(&m_wordSlots[h & m_wordMask]);
        m_lineWords.push_back(LineWord{word, h});
    }
    for (const LineWord& w : m_lineWords) {
        m_lineIds.push_back(internWord(w.text, w.hash));
        m_lineHashes.push_back(w.hash);
    }
    const auto words = static_cast<int64_t>(m_lineIds.size() - first);
    for (const int length : m_lengths) {
        for (int64_t k = 0; k + length <= words; ++k) {
            const size_t at = first + static_cast<size_t>(k);
            const uint32_t* ids = m_lineIds.data() + at;
            const uint64_t h = length == 1   ? ShortPhraseTable<1>::hash(ids)
                               : length == 2 ? ShortPhraseTable<2>::hash(ids)
                               : length == 3 ? ShortPhraseTable<3>::hash(ids)
                                             : phraseHash(m_lineHashes.data() + at, length);
            m_windows.push_back(Window{h, static_cast<uint32_t>(at), static_cast<uint32_t>(length)});
        }
    }
}

void PhraseTally::countWindows() {
    // Passes over the windows of a batch of lines, so that the tables' memory is fetched for many
    // windows at once instead of one miss after another: prefetch the home slots (and, for long
    // phrases, the records whose tags match), then count.
    for (const Window& w : m_windows) {
        switch (w.length) {
            case 1: m_short1.prefetch(w.hash); break;
            case 2: m_short2.prefetch(w.hash); break;
            case 3: m_short3.prefetch(w.hash); break;
            default: __builtin_prefetch(&m_slots[w.hash >> m_slotShift]);
        }
    }
    for (const Window& w : m_windows) {
        if (w.length <= 3) continue;
        const auto tag = static_cast<uint32_t>(w.hash >> 32);
        for (uint64_t i = w.hash >> m_slotShift;; i = (i + 1) & m_slotMask) {
            const Slot& slot = m_slots[i];
            if (slot.record == kEmpty) break;
            if (slot.tag == tag) {
                __builtin_prefetch(recordAt(slot.record));
                break;
            }
        }
    }
    for (const Window& w : m_windows) {
        const uint32_t* ids = m_lineIds.data() + w.start;
        switch (w.length) {
            case 1: m_short1.add(ids, w.hash, 1); break;
            case 2: m_short2.add(ids, w.hash, 1); break;
            case 3: m_short3.add(ids, w.hash, 1); break;
            default: addPhrase(ids, static_cast<int>(w.length), w.hash, 1);
        }
    }
    m_updates += m_windows.size();
    m_windows.clear();
    m_lineIds.clear();
    m_lineHashes.clear();
}

void PhraseTally::addAnyPhrase(const uint32_t* ids, int length, uint64_t count) {
    switch (length) {
        case 1: m_short1.add(ids, ShortPhraseTable<1>::hash(ids), count); return;
        case 2: m_short2.add(ids, ShortPhraseTable<2>::hash(ids), count); return;
        case 3: m_short3.add(ids, ShortPhraseTable<3>::hash(ids), count); return;
        default: break;
    }
    std::vector<uint64_t> hashes(static_cast<size_t>(length));
    for (int j = 0; j < length; ++j) hashes[j] = m_wordHashes[ids[j]];
    addPhrase(ids, length, phraseHash(hashes.data(), length), count);
}

template <typename F>
void PhraseTally::forEachPhrase(F&& visit) const {
    m_short1.forEach([&](const uint32_t* ids, uint64_t count) { visit(ids, 1, count); });
    m_short2.forEach([&](const uint32_t* ids, uint64_t count) { visit(ids, 2, count); });
    m_short3.forEach([&](const uint32_t* ids, uint64_t count) { visit(ids, 3, count); });
    forEachRecord([&](const uint32_t* r) {
        visit(r + 3, static_cast<int>(r[0]), (uint64_t{r[2]} << 32) | r[1]);
    });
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
        if (m_windows.size() >= kBatchWindows) countWindows();
    }
    countWindows();
}

void PhraseTally::merge(const PhraseTally& other) {
    std::vector<uint32_t> translate(other.m_wordHashes.size());
    for (uint32_t id = 0; id < other.m_wordHashes.size(); ++id) {
        const uint64_t start = other.m_wordOffsets[id];
        const std::string_view word(other.m_wordText.data() + start,
                                    other.m_wordOffsets[id + 1] - start);
        translate[id] = internWord(word, other.m_wordHashes[id]);
    }
    std::vector<uint32_t> ids;
    other.forEachPhrase([&](const uint32_t* theirs, int length, uint64_t count) {
        ids.resize(static_cast<size_t>(length));
        for (int j = 0; j < length; ++j) ids[j] = translate[theirs[j]];
        addAnyPhrase(ids.data(), length, count);
    });
    m_updates += other.m_updates;
    m_lines += other.m_lines;
}

template <typename F>
void PhraseTally::forEachRecord(F&& visit) const {
    for (size_t b = 0; b < m_blocks.size(); ++b) {
        const uint32_t* block = m_blocks[b].get();
        const size_t used = b + 1 == m_blocks.size() ? m_lastBlockUsed : kBlockCells;
        size_t pos = 0;
        while (pos < used && block[pos] != kEndOfBlock) {
            const uint32_t* r = block + pos;
            visit(r);
            pos += 3 + r[0];
        }
    }
}

std::string PhraseTally::phraseText(const uint32_t* ids, int length) const {
    std::string text;
    for (int j = 0; j < length; ++j) {
        if (j) text.push_back(' ');
        const uint64_t start = m_wordOffsets[ids[j]];
        text.append(m_wordText, start, m_wordOffsets[ids[j] + 1] - start);
    }
    return text;
}

uint64_t PhraseTally::frequency(std::string_view phrase) const {
    std::vector<uint32_t> ids;
    std::vector<uint64_t> hashes;
    size_t start = 0;
    while (start <= phrase.size()) {
        size_t end = phrase.find(' ', start);
        if (end == std::string_view::npos) end = phrase.size();
        const std::string_view word = phrase.substr(start, end - start);
        const uint64_t h = hashBytes(word.data(), word.size());
        uint64_t i = h & m_wordMask;
        for (;;) {
            const uint32_t v = m_wordSlots[i].id;
            if (v == 0) return 0;
            const uint64_t ws = m_wordOffsets[v - 1];
            if (m_wordHashes[v - 1] == h &&
                std::string_view(m_wordText.data() + ws, m_wordOffsets[v] - ws) == word) {
                ids.push_back(v - 1);
                hashes.push_back(h);
                break;
            }
            i = (i + 1) & m_wordMask;
        }
        start = end + 1;
    }
    const int length = static_cast<int>(ids.size());
    if (length == 1) return m_short1.find(ids.data());
    if (length == 2) return m_short2.find(ids.data());
    if (length == 3) return m_short3.find(ids.data());
    const uint64_t hash = phraseHash(hashes.data(), length);
    for (uint64_t i = hash >> m_slotShift;; i = (i + 1) & m_slotMask) {
        const Slot& slot = m_slots[i];
        if (slot.record == kEmpty) return 0;
        const uint32_t* r = recordAt(slot.record);
        if (r[0] == static_cast<uint32_t>(length) &&
            std::memcmp(r + 3, ids.data(), sizeof(uint32_t) * length) == 0) {
            return (uint64_t{r[2]} << 32) | r[1];
        }
    }
}

uint64_t PhraseTally::memoryBytes() const {
    uint64_t bytes = m_wordText.capacity() + 8 * m_wordOffsets.capacity() +
                     8 * m_wordHashes.capacity() + sizeof(WordSlot) * m_wordSlots.capacity() +
                     sizeof(Slot) * m_slots.capacity();
    bytes += uint64_t{4} * kBlockCells * m_blocks.size();
    return bytes + m_short1.memoryBytes() + m_short2.memoryBytes() + m_short3.memoryBytes();
}

std::vector<ResultRow> PhraseTally::resultRows(uint64_t minFrequency) const {
    std::vector<ResultRow> rows;
    forEachPhrase([&](const uint32_t* ids, int length, uint64_t count) {
        if (count < minFrequency) return;
        rows.push_back(ResultRow{phraseText(ids, length), length, count});
    });
    sortResultRows(rows, ResultOrder::Ascending);
    return rows;
}

void sortResultRows(std::vector<ResultRow>& rows, ResultOrder order) {
    const bool ascending = order == ResultOrder::Ascending;
    std::sort(rows.begin(), rows.end(), [ascending](const ResultRow& a, const ResultRow& b) {
        if (a.frequency != b.frequency) {
            return ascending ? a.frequency < b.frequency : a.frequency > b.frequency;
        }
        return lessUtf16(a.phrase, b.phrase);
    });
}

}  // namespace kestrium
