// What a DICOM file holds and how it is shown: the display attributes and
// the VOI chosen by default, described as text or as a JSON object.
#pragma once

#include <string>
#include <vector>

#include "diagnostics.h"
#include "grayscale_pipeline.h"
#include "readers.h"

namespace quelix {

struct FileInfo {
    DicomAttributes attributes;
    VoiChoice choice;  // the VOI shown by default
    std::vector<OverlayPlane> overlays;
};

// Checks the input against the default limits and reads its attributes;
// quelix::Error when it cannot be read.
FileInfo ReadFileInfo(const InputData &input, Diagnostics &diagnostics);

// The description as lines of text, the first the file's name.
std::string InfoText(const std::string &file, const FileInfo &info);

// The description as one JSON object, its warnings included.
std::string InfoJson(const std::string &file, const FileInfo &info, const Diagnostics &diagnostics);

// {"file": ..., "error": ...} for a file that cannot be described.
std::string InfoErrorJson(const std::string &file, const std::string &error);

// A JSON string literal of text.
std::string JsonString(const std::string &text);

}  // namespace quelix
