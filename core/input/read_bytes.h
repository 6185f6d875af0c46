// Reading an input whole, once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quelix {

// Reads the whole input into bytes ("-": standard input), opening it once
// so that named pipes work; false when it holds more than max_bytes (a
// regular file is refused from its size, before reading). quelix::Error
// naming the reason when it cannot be read.
bool ReadInputBytes(const std::string &path, uint64_t max_bytes, std::vector<uint8_t> &bytes);

}  // namespace quelix
