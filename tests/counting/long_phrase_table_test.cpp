// The long-phrase table: phrases of four words and more, counted by their word ids.
#include "counting/long_phrase_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

namespace {

using kestrium::LongPhraseTable;

uint64_t hashOf(const std::vector<uint32_t>& ids) {
    std::vector<uint64_t> hashes;
    for (const uint32_t id : ids)
        hashes.push_back((id + 1) * 0x9E3779B97F4A7C15ull);  // any word hash will do
    return LongPhraseTable::hash(hashes.data(), static_cast<int>(ids.size()));
}

// Phrases of different lengths that share their first words, many enough to fill more than one
// block of records and to make the slots grow; counts past 32 bits.
TEST(LongPhraseTable, CountsEachPhraseApartAndVisitsEachOnce) {
    std::map<std::vector<uint32_t>, uint64_t> expected;
    LongPhraseTable table;
    for (uint32_t i = 0; i < 400000; ++i) {
        std::vector<uint32_t> ids = {i / 7, 1, 2, 3};
        for (uint32_t extra = 0; extra < i % 3; ++extra) ids.push_back(i % 7);
        const uint64_t count = i % 1000 == 0 ? (uint64_t{1} << 32) + i : 1 + i % 5;
        table.add(ids.data(), static_cast<int>(ids.size()), hashOf(ids), count);
        expected[ids] += count;
    }
    const std::vector<uint32_t> again = {0, 1, 2, 3};
    table.add(again.data(), 4, hashOf(again), 7);
    expected[again] += 7;
    ASSERT_EQ(table.size(), expected.size());

    for (const auto& [ids, count] : expected) {
        ASSERT_EQ(table.find(ids.data(), static_cast<int>(ids.size()), hashOf(ids)), count);
    }
    const std::vector<uint32_t> unseen = {0, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(table.find(unseen.data(), 7, hashOf(unseen)), 0u);

    // Two shares visit every phrase once between them, with where its record lies.
    for (const uint64_t minCount : {uint64_t{1}, uint64_t{5}, uint64_t{1} << 32}) {
        std::map<std::vector<uint32_t>, uint64_t> seen;
        for (size_t part = 0; part < 2; ++part) {
            table.forEach(
                [&](const uint32_t* ids, int length, uint64_t count, uint32_t record) {
                    ASSERT_EQ(table.lengthAt(record), length);
                    ASSERT_EQ(table.idsAt(record), ids);
                    const std::vector<uint32_t> key(ids, ids + length);
                    ASSERT_EQ(seen.count(key), 0u);
                    seen[key] = count;
                },
                part, 2, minCount);
        }
        std::map<std::vector<uint32_t>, uint64_t> wanted;
        for (const auto& [ids, count] : expected) {
            if (count >= minCount) wanted[ids] = count;
        }
        EXPECT_EQ(seen, wanted) << "at least " << minCount;
    }
}

}  // namespace
