// Placeholder until the number formats land: everything reads as General.
#include "number_format.h"

#include <cstdio>

namespace kestrium::bridge {

std::string formatNumber(double value, std::string_view, bool) { return formatGeneral(value); }

std::string formatGeneral(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15G", value);
    return buf;
}

std::string_view builtinFormatCode(int) { return {}; }

}  // namespace kestrium::bridge
