/*
 * Finds the known name closest to a mistyped one. Nearest measures the word against each choice
 * with EditDistance, a table filled row by row from shorter prefixes, and keeps the best one
 * within a limit.
 */
#include "suggest.h"

#include <algorithm>

namespace quelix {

size_t EditDistance(const std::string &a, const std::string &b) {
    // d[i][j]: the distance of a's first i and b's first j characters.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // Two swapped neighbours cost one edit: "widht" is 1 away from "width", where two
            // substitutions would make 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

std::optional<std::string> Nearest(const std::string &word,
                                   const std::vector<std::string> &choices) {
    std::optional<std::string> best;
    size_t best_distance = 0;
    for (const std::string &choice : choices) {
        const size_t distance = EditDistance(word, choice);
        if (distance > std::max<size_t>(1, choice.size() / 3)) continue;
        // Strictly less, so the earlier choice wins a tie.
        if (!best || distance < best_distance) best = choice, best_distance = distance;
    }
    return best;
}

}  // namespace quelix
