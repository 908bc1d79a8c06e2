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

inline std::vector<Sheet> readAll(Workbook& book) {
    std::vector<Sheet> sheets;
    for (int i = 0; i < book.sheetCount(); ++i) {
        Sheet s{book.sheetName(i), {}};
        book.readSheet(i, [&](std::string_view line) {
            s.lines.emplace_back(line);
            return true;
        });
        sheets.push_back(std::move(s));
    }
    return sheets;
}

}  // namespace kestrium::sheets::fixtures
