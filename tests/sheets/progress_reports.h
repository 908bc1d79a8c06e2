// What a reader tells of its progress through a file (SheetSink::progress), for the reader tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sheets/workbook.h"

namespace kestrium::sheets::fixtures {

// Reads the whole workbook and checks what it told of its progress: the `rows` rows read, and
// from a 32nd of `total` on, at each doubling up to a half (give or take a piece of the reading,
// 256 KiB), reports of `total`, increasing, each after some rows and before the last. Returns the
// reports: done, total and the rows read before each.
inline std::vector<std::array<uint64_t, 3>> expectProgressReports(Workbook& book, uint64_t total,
                                                                  uint64_t rows) {
    struct Told : SheetSink {
        uint64_t rows = 0;
        std::vector<std::array<uint64_t, 3>> reports;
        bool beginSheet(const std::string&, int, uint64_t) override { return true; }
        bool row(const Row&) override { return ++rows > 0; }
        void sheetFailed(const ReadError& error) override { ADD_FAILURE() << error.what(); }
        void progress(uint64_t done, uint64_t whole) override {
            reports.push_back({done, whole, rows});
        }
    } told;
    book.read(told);
    EXPECT_EQ(told.rows, rows);
    EXPECT_GE(told.reports.size(), 3u);
    uint64_t last = 0;
    for (const auto& [done, whole, rowsBefore] : told.reports) {
        EXPECT_EQ(whole, total);
        EXPECT_GT(done, last);
        EXPECT_GE(done, total / 32);
        EXPECT_LT(done, total);
        EXPECT_GT(rowsBefore, 0u);
        EXPECT_LT(rowsBefore, rows);
        last = done;
    }
    if (!told.reports.empty()) EXPECT_LE(told.reports.back()[0], total / 2 + (256 << 10));
    return told.reports;
}

}  // namespace kestrium::sheets::fixtures
