/*
 * Keeps each distinct warning text in order of arrival and adds the file's name only when the
 * lines are asked for; in strict mode the first warning throws before anything is recorded.
 */
#include "diagnostics.h"

#include <algorithm>
#include <cstdio>

#include "types.h"

namespace quelix {

void Diagnostics::Warn(const std::string &text) {
    if (strict_) throw Error(text + " (refused: --strict)");
    // Once per fact, however many frames repeat it.
    if (std::find(warnings_.begin(), warnings_.end(), text) == warnings_.end())
        warnings_.push_back(text);
}

std::vector<std::string> Diagnostics::Lines() const {
    std::vector<std::string> lines;
    for (const std::string &w : warnings_) lines.push_back("warning: " + file_ + ": " + w);
    return lines;
}

void Diagnostics::Print() const {
    for (const std::string &line : Lines()) std::fprintf(stderr, "quelix: %s\n", line.c_str());
}

}  // namespace quelix
