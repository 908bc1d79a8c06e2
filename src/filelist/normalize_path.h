// Path normalisation shared by the routes that build a path from a folder and a name: a folder
// that already ends in the separator (the file system's root) would otherwise give a doubled one.
#pragma once

#include <string>
#include <string_view>

namespace kestrium::filelist {

// The separator of this platform's paths.
inline constexpr char kSeparator = '/';

// Replaces every doubled separator by one, in a single left-to-right pass without overlap (so
// three separators in a row become two). Where the separator is the backslash, a path that begins
// with one (a network path) keeps exactly two leading backslashes however many it had, and the
// rest is collapsed the same way; with "/" a leading "//" collapses like any other pair.
std::string NormalizePath(std::string_view path, char separator = kSeparator);

}  // namespace kestrium::filelist
