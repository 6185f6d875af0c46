// The nearest of a list of names to a mistyped one, for "did you mean"
// messages (CLI11 offers none).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quelix {

// The edit distance of a and b: insertions, deletions, substitutions and
// swaps of two neighbouring characters, one each.
size_t EditDistance(const std::string &a, const std::string &b);

// The choice nearest to word, when it is near enough to be meant: at most
// one edit per three characters of the choice, and at least one.
std::optional<std::string> Nearest(const std::string &word,
                                   const std::vector<std::string> &choices);

}  // namespace quelix
