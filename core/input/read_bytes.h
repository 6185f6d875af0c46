// Reading an input whole, once.
#pragma once

#include <cstdint>
#include <string>

#include "input_bytes.h"

namespace quelix {

// Reads the whole input ("-": standard input), opening it once so that
// named pipes work: a regular file into a memory file, anything else into
// a vector. False when it holds more than max_bytes (a regular file is
// refused from its size, before reading). quelix::Error naming the reason
// when it cannot be read.
bool ReadInputBytes(const std::string &path, uint64_t max_bytes, InputBytes &bytes);

}  // namespace quelix
