// The text of every sheet of a workbook, as the readers hand it over, for the reader tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sheets/workbook.h"

namespace kestrium::sheets::fixtures {

struct Sheet {
    std::string name;
    std::vector<std::string> lines;
    bool operator==(const Sheet&) const = default;
};

// Reads the whole workbook; the first sheet that fails ends the read with its error, thrown.
inline std::vector<Sheet> readAll(Workbook& book) {
    struct Gather : SheetSink {
        std::vector<Sheet> sheets;
        bool beginSheet(const std::string& name, int, uint64_t) override {
            sheets.push_back({name, {}});
            return true;
        }
        bool row(const Row& row) override {
            sheets.back().lines.emplace_back(row.text);
            return true;
        }
        void sheetFailed(const ReadError& error) override { throw error; }
    } gather;
    book.read(gather);
    return std::move(gather.sheets);
}

}  // namespace kestrium::sheets::fixtures
