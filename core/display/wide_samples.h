// Frames whose samples 16 bits cannot hold: 32-bit integers, signed or
// unsigned, and Float or Double Float Pixel Data. Their modality values stay
// in double precision and the tool windows each pixel by the DICOM formulas
// (core/render/wide_render.h), instead of moving them into the library's
// 16-bit samples. NaN marks a pixel without a value, as padding does: it
// shows as the darkest display value and takes no part in a range. An
// infinity takes the end of any window it lies beyond, and no part in the
// full or automatic range.
#pragma once

#include <bit>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "display_attributes.h"
#include "grayscale_pipeline.h"
#include "types.h"

namespace quelix {

// The output of a modality value under a VOI, unrounded, 0 .. top.
using WideOutput = std::function<double(double modality, double top)>;

struct WideSamples {
    std::vector<double> values;  // modality values, row after row; NaN: none
    // The file's VOI; empty when none is chosen (the full range is shown).
    WideOutput file_output;
    FileWindow file_label{0, 0};  // what the window text shows for it
};

// The stored values of one frame of 32-bit integers in byte order `order`:
// BitsStored bits ending at HighBit, signed as Pixel Representation says.
// quelix::Error when the bytes are fewer than the frame's.
std::vector<double> WideStoredValues(const DicomAttributes &a, std::span<const uint8_t> bytes,
                                     std::endian order);

// The modality value of a stored value: the Modality LUT (integers only) or
// the rescale, in double precision.
double WideModality(const DicomAttributes &a, double stored);

// The file's VOI chosen as a function of modality values; empty for None
// and Range (the full range, which the renderer finds in the picture).
WideOutput WideVoiOutput(const DicomAttributes &a, const VoiChoice &choice);

// The image of a wide frame: no 16-bit samples, its modality values in
// Image::wide (stored values in the padding range, and NaN, as NaN and
// marked as padding), the file's VOI unless the user gives the window, the
// polarity and the Presentation LUT (applied with either).
Image WideImage(const DicomAttributes &a, const VoiChoice &choice, bool own_window,
                std::vector<double> stored);

}  // namespace quelix
