// quelix info: what a DICOM file holds and how quelix shows it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "render.h"

namespace quelix {

// Describes each file on standard output, as text or as one JSON array;
// with automatic, also the window --auto finds in frame 1. Warnings and
// failures go to standard error. Returns 0 when every file could be read,
// 1 otherwise.
int RunInfo(const std::vector<std::string> &files, bool json,
            const std::optional<AutoWindow> &automatic);

}  // namespace quelix
