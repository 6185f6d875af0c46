// Whole-file reading and crash-safe writing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quelix {

// The bytes of a file; quelix::Error naming the file when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::string &path);

// Writes bytes to a temporary file in the folder of path, then renames it
// into place, so path holds either its old contents or all of the new ones.
// The temporary file is removed on any failure.
void WriteFileAtomically(const std::string &path, const std::vector<uint8_t> &bytes);

// Remembers the process's file-creation mask; call once before threads start
// (the mask can only be read by setting it).
void InitFileMode();

}  // namespace quelix
