// For reader tests: what Workbook::readInOrder() hands over, gathered sheet by sheet.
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

// Reads every sheet in one pass, stopping before sheet `stopBefore` when it is not -1.
inline EverySheet readEverySheet(Workbook& book, int stopBefore = -1) {
    EverySheet seen;
    const bool streamed = book.readInOrder(
        [&](const std::string& name) {
            if (static_cast<int>(seen.names.size()) == stopBefore) return false;
            seen.names.push_back(name);
            seen.rows.emplace_back();
            return true;
        },
        [&](std::string_view line) {
            seen.rows.back().emplace_back(line);
            return true;
        },
        [&](const BridgeError& e) { seen.failures.emplace_back(e.what()); });
    EXPECT_TRUE(streamed);
    return seen;
}

}  // namespace kestrium::sheets::test_support
