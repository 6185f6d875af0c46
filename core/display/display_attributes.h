// The attributes of a grayscale image that decide what it looks like: the
// pixel module, the modality transform, the stored windows and VOI LUTs, the
// Presentation LUT. Values that cannot be read are kept with the reason, so
// that the choice of what to apply can say what it used instead. Plain data:
// the DICOM reader fills it, and any other host can.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "colour.h"

namespace quelix {

enum class VoiFunction { Linear, LinearExact, Sigmoid };
const char *NameOf(VoiFunction function);

struct StoredWindow {
    double center = 0, width = 0;
    std::string center_text, width_text;  // as stored
    std::string explanation;
    std::string problem;  // non-empty: the window cannot be applied, and why
};

// A Modality or VOI LUT: entries data[0..] for the inputs first, first + 1, ...
struct StoredLut {
    int32_t first = 0;
    uint32_t entries = 0;
    int32_t bits = 0;  // output values are 0 .. 2^bits - 1
    std::vector<uint16_t> data;
    std::string explanation;
    std::string problem;

    // The entry for an input: clamped to the first or last entry outside.
    uint16_t operator()(int64_t input) const;
};

struct DicomAttributes {
    uint16_t rows = 0, columns = 0;
    uint16_t bits_allocated = 0, bits_stored = 0, high_bit = 0;
    bool is_signed = false;
    // Float Pixel Data (bits_allocated 32) or Double Float Pixel Data (64).
    bool float_samples = false;
    int32_t frames = 1;
    std::string photometric;
    // A colour image's model, samples and palette; absent for grayscale.
    std::optional<ColourAttributes> colour;

    bool has_rescale = false;  // Rescale Slope or Intercept present
    double slope = 1, intercept = 0;
    std::string rescale_type;
    std::optional<StoredLut> modality_lut;  // usable only (problem empty)

    std::vector<StoredWindow> windows;
    VoiFunction function = VoiFunction::Linear;
    std::vector<StoredLut> voi_luts;

    std::string presentation_shape;  // as stored; empty when absent
    // The Presentation LUT Sequence's LUT when the file has one; its problem
    // is non-empty when it cannot be applied.
    std::optional<StoredLut> presentation_lut;
    // MONOCHROME1, or Presentation LUT Shape INVERSE, and no Presentation LUT
    // applied (its P-values say the polarity themselves).
    bool inverse = false;

    std::optional<std::pair<int32_t, int32_t>> padding;  // stored values, low .. high
    double pixel_aspect = 0;  // a pixel's height over its width; 0: not given
    std::string transfer_syntax_uid, transfer_syntax_name;
    bool encapsulated = false;
    // Frames carry their own rescale or windows (Per-frame Functional Groups).
    bool frames_differ = false;

    // The lowest and highest stored value BitsStored and the sign allow.
    int64_t StoredLow() const;
    int64_t StoredHigh() const;
    // Samples that 16 bits cannot hold (32-bit integers, floats): the tool
    // windows them in double precision (wide_samples.h).
    bool Wide() const { return float_samples || bits_allocated > 16; }
    // The Presentation LUT Sequence is present and usable.
    bool AppliesPresentationLut() const {
        return presentation_lut && presentation_lut->problem.empty();
    }
};

}  // namespace quelix
