// The name a person most likely meant by a name that is not known: the
// command line's "did you mean --clearance?" and the Python module's "did you
// mean clearance?".
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace flightleak {

// The name among `names` that `typed` most likely meant: the nearest by edit
// distance (insertions, deletions, substitutions and swaps of two neighbours
// each count one) when it is at most 2 and less than half of `typed`'s
// length, else the only name that begins with `typed` (at least 3
// characters). None when no name qualifies or two are equally near. Leading
// dashes and an "=VALUE" are left out of both sides ("--clearence=0.1"
// meant "--clearance").
std::optional<std::string> NearestName(std::string_view typed, std::span<const std::string> names);

}  // namespace flightleak
