// The columns of a row that a count reads: which cells are its text, and which numbers are added
// up per phrase. Rows are records (an ID, a product, a rating, the answer, the clicks and cost it
// took), and a count of the whole row stitches them into phrases no one wrote.
#pragma once

#include <string>
#include <vector>

namespace kestrium::run {

// Which cells of a row are counted as its text, and which columns' numbers are added up per
// phrase. An item is a header name (matched without regard to case, spaces at both ends ignored),
// a column letter ("C") or a range of them ("C:E"); a header cell of the item's name wins over
// the letter. Empty: the whole row is counted, as it always was.
struct ColumnChoice {
    std::vector<std::string> count;  // --columns
    std::vector<std::string> sum;    // --sum: numbers added up per phrase (implies range)
    std::string groupBy;             // --group-by: each row's group is its cell in this column
    bool noHeader = false;           // no header row: items must be letters
    bool decimalComma = false;       // "1.234,56": ',' is the decimal point in number texts
    bool active() const { return !count.empty() || !sum.empty() || !groupBy.empty(); }
};

}  // namespace kestrium::run
