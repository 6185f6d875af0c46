// Parsing of the option values that CLI11 leaves as text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "batch.h"
#include "render.h"

namespace quelix {

// Exactly count comma-separated integers; quelix::Error naming the option.
std::vector<int32_t> ParseIntList(const std::string &text, size_t count, const std::string &option);

// "WxH" with both sides 1..32767.
std::pair<int32_t, int32_t> ParseSize(const std::string &text);

// "N", "all" or "A-B" (1 <= A <= B).
FrameSelection ParseFrames(const std::string &text);

// "stepped" or "smooth", optionally followed by ",double".
BarOptions ParseBar(const std::string &text);

}  // namespace quelix
