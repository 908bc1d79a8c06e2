// The names of kestrium-count's long options in one list, and the nearest of them to a name the
// user mistyped, so that an unknown option's message can suggest the one meant.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrium::cli {

// Every long option the parser takes, "--" included. The usage text, the manual page and the
// shell completion are checked against it by tests, so that they cannot drift apart.
std::span<const std::string_view> knownOptions();

// The known option nearest to `typed` (its name before any "=value"), when one is near enough to
// be what the user meant: a few letters added, dropped, changed or swapped, or a single dash
// missing. Nothing for a name that is known as typed or is far from them all.
std::optional<std::string_view> closestOption(std::string_view typed);

// "unknown option '--lenghts' (did you mean --lengths?)", or without the question when no known
// option is near.
std::string unknownOptionMessage(std::string_view arg);

}  // namespace kestrium::cli
