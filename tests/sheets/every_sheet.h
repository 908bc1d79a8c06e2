// For reader tests: what Workbook::read() hands over, gathered sheet by sheet.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sheets/workbook.h"

namespace kestrium::sheets::test_support {

struct EverySheet {
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> rows;  // one list of lines per sheet
    std::vector<std::string> failures;           // the messages of the sheets that failed
};

// Reads every sheet, stopping before sheet `stopBefore` when it is not -1; the sheets that fail
// are noted and the read goes on.
inline EverySheet readEverySheet(Workbook& book, int stopBefore = -1) {
    struct Gather : SheetSink {
        EverySheet seen;
        int stopBefore = -1;
        bool beginSheet(const std::string& name, int, uint64_t) override {
            if (static_cast<int>(seen.names.size()) == stopBefore) return false;
            seen.names.push_back(name);
            seen.rows.emplace_back();
            return true;
        }
        bool row(const Row& row) override {
            seen.rows.back().emplace_back(row.text);
            return true;
        }
        void sheetFailed(const ReadError& error) override { seen.failures.emplace_back(error.what()); }
    } gather;
    gather.stopBefore = stopBefore;
    book.read(gather);
    return std::move(gather.seen);
}

}  // namespace kestrium::sheets::test_support
