// The picture the readers hand to the renderer: signed 16-bit samples in
// modality units (rescale already applied), row after row.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quelix {

// A failure that concerns one input or output file; its message is shown to
// the user as is.
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct FileWindow {
    int32_t level;
    int32_t width;
};

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<int16_t> samples;  // width * height, top row first
    // Non-empty when the file marks padding pixels: 1 where a sample is
    // padding. Padding takes no part in the image's range and shows black.
    std::vector<uint8_t> padding;
    bool inverted = false;                  // MONOCHROME1: low values are white
    std::optional<FileWindow> file_window;  // the file's own window, if any
    std::vector<std::string> warnings;      // shown after a successful render
};

}  // namespace quelix
