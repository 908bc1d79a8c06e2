// Number formats: the text a spreadsheet shows for a numeric cell under its format code.
#pragma once

#include <string>
#include <string_view>

namespace kestrium::numfmt {

// The display text of `value` under an Excel-style number format code ("General", "0.00",
// "#,##0", "0%", "yyyy-mm-dd", "[h]:mm:ss", "@"...), as a spreadsheet application shows it in a
// cell wide enough for it. Dates count days from 1899-12-30 (or 1904-01-01 when `date1904`).
std::string formatNumber(double value, std::string_view formatCode, bool date1904 = false);

// The General format: whole numbers without a decimal point, at most 15 significant digits,
// scientific notation for very large or small magnitudes (0.1, 3, 0.333333333333333, 1E+20).
std::string formatGeneral(double value);

// Whether `formatCode` changes how a text cell shows: true when it has a text section (its fourth
// section, or a sole section holding "@") that is more than a bare "@". Readers ask once per
// style, so the common case costs nothing per cell.
bool formatChangesText(std::string_view formatCode);

// The display text of a text cell under `formatCode`: the text section's literals and quoted
// strings around the text ("@"), `_x` as the blanks the width of x takes, `*x` fills dropped (a
// cell wide enough for its text shows none), colours ignored. `text` unchanged when the code has no
// text section.
std::string formatText(std::string_view text, std::string_view formatCode);

// The format code of a built-in format id (0 to 49 and the common locale ids); empty for
// unknown ids, which then read as General.
std::string_view builtinFormatCode(int id);

}  // namespace kestrium::numfmt
