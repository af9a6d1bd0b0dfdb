/*
 * Finds the one known name closest to a mistyped one. NearestName strips both sides with BareName
 * and scores each candidate with EditDistance; without a single close winner it looks for a unique
 * name that begins with the typed text. The result is the entry as it stands in the list, dashes
 * included.
 */
#include "base/NearestName.h"

#include <algorithm>
#include <vector>

namespace flightleak {

namespace {

// Edit distance with swaps of two neighbours (optimal string alignment).
std::size_t EditDistance(std::string_view a, std::string_view b) {
  // d[i][j] is the distance between the first i characters of `a` and the first j of `b`.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) {
    d[i][0] = i;
  }
  for (std::size_t j = 0; j <= b.size(); ++j) {
    d[0][j] = j;
  }
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // Two crossed neighbours cost 1 instead of two substitutions: "ab" to "ba" is 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// The text of `typed` without its leading dashes and its "=VALUE".
std::string_view BareName(std::string_view typed) {
  typed = typed.substr(0, typed.find('='));
  while (!typed.empty() && typed.front() == '-') {
    typed.remove_prefix(1);
  }
  return typed;
}

}  // namespace

std::optional<std::string> NearestName(std::string_view typed, std::span<const std::string> names) {
  const std::string_view bare = BareName(typed);
  if (bare.empty()) {
    return std::nullopt;
  }
  std::optional<std::string> best;
  // One more than the largest distance accepted, so only 0, 1 or 2 can set `best`.
  std::size_t bestDistance = 3;
  bool tie = false;
  for (const std::string& name : names) {
    const std::size_t distance = EditDistance(bare, BareName(name));
    if (distance < bestDistance) {
      best = name;
      bestDistance = distance;
      tie = false;
    } else if (distance == bestDistance && best != name) {
      tie = true;
    }
  }
  // Short names allow fewer errors: distance 1 needs at least 3 characters, distance 2 at least 5.
  if (best && !tie && 2 * bestDistance < bare.size()) {
    return best;
  }
  std::optional<std::string> prefixed;
  if (bare.size() >= 3) {
    for (const std::string& name : names) {
      if (BareName(name).substr(0, bare.size()) == bare) {
        if (prefixed) {
          return std::nullopt;
        }
        prefixed = name;
      }
    }
  }
  return prefixed;
}

}  // namespace flightleak
