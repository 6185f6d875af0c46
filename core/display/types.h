// The tool's own types: the image the readers hand to the renderer, the
// picture the renderer hands to the writers, and the error they all throw.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "quelixman.h"

namespace quelix {

// A failure that concerns one input or output file; its message is shown to
// the user as is.
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The library rejects the window asked for, on this image (whose shift moves
// a window in modality units).
struct WindowRejected : Error {
    using Error::Error;
};

struct WideSamples;  // wide_samples.h

struct FileWindow {
    int32_t level;
    int32_t width;
};

// Signed 16-bit samples, row after row, and how they are to be displayed.
struct Image {
    int32_t width = 0;
    int32_t height = 0;
    // width * height, top row first: modality values - shift, or, with a
    // table, the stored values that index it.
    std::vector<int16_t> samples;
    int32_t shift = 0;  // moves unsigned or rescaled values into 16 bits
    // Non-empty when the file marks padding pixels: 1 where a sample is
    // padding. Padding takes no part in the image's range and shows as the
    // darkest display value, 0, in either polarity.
    std::vector<uint8_t> padding;
    bool inverted = false;                  // MONOCHROME1 or INVERSE: low values are white
    std::optional<FileWindow> file_window;  // the file's own window, in sample units
    // The file's display as a table the tool built: entry s + 32768 is the
    // display value of sample s. Used unless the user gives a window.
    std::shared_ptr<const std::vector<uint8_t>> table;
    // What the overlay shows for the file's window or table (modality units).
    std::optional<FileWindow> label;
    // A pixel's height over its width (Pixel Aspect Ratio, else Pixel
    // Spacing); 0 when the file gives none.
    double pixel_aspect = 0;
    // With a window the user gives, the file's Presentation LUT as the
    // display bytes of its inputs 0 .. size - 1; the window's output range
    // maps linearly onto them.
    std::shared_ptr<const std::vector<uint8_t>> presentation;
    // For a 16-bit picture (asked for by VoiRequest::wide): table and
    // presentation with values 0 .. 65535 in place of bytes.
    std::shared_ptr<const std::vector<uint16_t>> wide_table;
    std::shared_ptr<const std::vector<uint16_t>> wide_presentation;
    // 32-bit or floating-point samples: their modality values in double
    // precision, windowed by the tool; samples, shift and table are unused.
    std::shared_ptr<const WideSamples> wide;
    // A colour image: R, G, B of each pixel, width * height * 3 bytes top
    // row first, shown as they are (samples is then empty).
    std::vector<uint8_t> rgb;
    // The file's overlay planes on this frame: width * height, 1 where one
    // is drawn (white, after the window); null when none is.
    std::shared_ptr<const std::vector<uint8_t>> overlay_planes;
};

// A level moved by an image's shift (64-bit) back into 32 bits, saturating:
// out-of-range windows are then rejected by the library's checks rather
// than wrapped.
inline int32_t Saturated32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// An 8-bit palette picture (or a colour one, rgb): indices top row first, no row padding, and the
// bitmap header with its colour table as MakeBitmapInfo fills it.
struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> indices;
    QuelixBitmapInfo info{};
    // A colour picture: R, G, B of each pixel (width * height * 3 bytes),
    // in place of indices and colour table.
    std::vector<uint8_t> rgb;
};

// A 16-bit grayscale picture (--bits 16): the display values scaled to
// 0 .. 65535 (0 black), top row first, no bar or overlay.
struct Picture16 {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint16_t> grays;
};

}  // namespace quelix
