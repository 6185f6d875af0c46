// The DICOM grayscale pipeline: stored value -> modality value (rescale or
// Modality LUT) -> VOI (a window by its VOI LUT Function, or a VOI LUT) ->
// Presentation LUT -> display value 0..255. A Presentation LUT Sequence maps
// the VOI's output range linearly onto its inputs and gives P-values; the
// Presentation LUT Shape is applied by the palette.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "diagnostics.h"
#include "display_attributes.h"
#include "stored_frame.h"
#include "types.h"

namespace quelix {

// The VOI the tool applies to a file.
struct VoiChoice {
    // Range: the image's full range as a table, for a Presentation LUT.
    enum class Kind { None, Window, Lut, Range } kind = Kind::None;
    size_t index = 0;  // into windows or voi_luts
    // Range: the lowest and highest (rounded) modality value of the image,
    // shown black and white: the ramp from low over high - low values.
    int32_t low = 0, high = 0;
};

// What the user asked for: the file's N-th window or VOI LUT (1-based), or
// a window of their own (--level/--width, --double), or nothing (the file's
// first usable VOI).
struct VoiRequest {
    std::optional<int32_t> window, voi_lut;
    bool own_window = false;
    bool wide = false;  // also the 16-bit tables (Image::wide_table, wide_presentation)
};

// Picks the VOI; an index beyond what the file has, or naming an unusable
// one, is an error that lists what the file has. Unusable windows and LUTs
// that are passed over are warned about.
VoiChoice ChooseVoi(const DicomAttributes &a, const VoiRequest &request, Diagnostics &diagnostics);

// An image of the attributes' size, polarity and pixel aspect, without
// samples yet.
Image EmptyImageOf(const DicomAttributes &a);

// The modality value of a stored value, unrounded.
double ModalityValue(const DicomAttributes &a, int32_t stored);

// True when every stored value has an integer modality value.
bool IntegralModality(const DicomAttributes &a);

// The output of a modality value x under a window, unrounded, 0..top (the
// display value for top 255, the input of a Presentation LUT for its last
// input).
double WindowOutput(VoiFunction function, double center, double width, double x, double top = 255);

// The output of the library's window (lo, width) for sample x, unrounded,
// 0..top: 0 up to lo, top (x - lo) / width inside, top above lo + width.
double RampOutput(int64_t lo, int64_t width, int64_t x, double top);

// The display bytes of a Presentation LUT's inputs 0 .. entries - 1: its
// P-values scaled from 0 .. 2^bits - 1 to 0 .. 255, rounded.
std::vector<uint8_t> PresentationBytes(const StoredLut &lut);

// The display byte of a VOI output given in the Presentation LUT's input
// range (0 .. size - 1), unrounded: the input rounded by the one rule.
uint8_t Presented(const std::vector<uint8_t> &bytes, double input);

// The image's full range as a VOI: the lowest and highest rounded modality
// value of the stored values that are not padding.
VoiChoice FullRangeOf(const DicomAttributes &a, const StoredFrame &stored);

// Rounds a display value: floor(y + 1/2), within 0..255 (the one rounding
// rule of the pipeline, the library's own).
uint8_t DisplayByte(double y);

// The output of a stored value under the chosen VOI, unrounded, 0..top.
double VoiOutput(const DicomAttributes &a, const VoiChoice &choice, int32_t stored, double top);

// The library window (in modality units) that gives exactly the chosen VOI,
// when there is one: a LINEAR_EXACT window of integer width whose lower
// edge center - width/2 is an integer, on integer modality values, and no
// Presentation LUT Sequence applied.
std::optional<FileWindow> LibraryWindowOf(const DicomAttributes &a, const VoiChoice &choice);

// The same at 16 bits (--bits 16): display values 0 .. 65535, P-values
// scaled to 0 .. 65535, the tables' entries 0 .. 65535.
uint16_t WideValue(double y);
std::vector<uint16_t> WidePresentation(const StoredLut &lut);
uint16_t PresentedWide(const std::vector<uint16_t> &values, double input);

// The host-built table for samples stored - stored_shift: entry i for the
// sample i - 32768, through the file's Presentation LUT when it applies
// one. Padding values map to 0.
std::vector<uint8_t> BuildTable(const DicomAttributes &a, const VoiChoice &choice,
                                int32_t stored_shift);
std::vector<uint16_t> BuildWideTable(const DicomAttributes &a, const VoiChoice &choice,
                                     int32_t stored_shift);

// The shift that brings every stored value into the signed 16-bit range.
int32_t StoredShift(const DicomAttributes &a);

// Rounds a value half up and clamps it to the signed 16-bit range; counts
// the clamps.
int16_t ClampToSample(double value, uint64_t &clamped);

// A number as the messages show it: integers without a point, others with
// up to 10 significant digits.
std::string FormatNumber(double x);

// "window N", "VOI LUT N" or "the image's full range".
std::string NameOf(const VoiChoice &choice);

// "4096 entries, 12 bits" and the explanation, or "none".
std::string DescribePresentation(const DicomAttributes &a);

// Describes the window or LUT for messages and `info`.
std::string Describe(const StoredWindow &w, VoiFunction function);
std::string Describe(const StoredLut &lut);

// The level and width the overlay shows for the chosen VOI.
FileWindow LabelOf(const DicomAttributes &a, const VoiChoice &choice);

}  // namespace quelix
