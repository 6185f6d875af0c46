// quelix info: what a DICOM file holds and how quelix shows it.
#pragma once

#include <string>
#include <vector>

namespace quelix {

// Describes each file on standard output, as text or as one JSON array;
// warnings and failures go to standard error. Returns 0 when every file
// could be read, 1 otherwise.
int RunInfo(const std::vector<std::string> &files, bool json);

}  // namespace quelix
