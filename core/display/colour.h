// The colour models of DICOM images and their conversion to 8-bit RGB:
// YBR to RGB by the DICOM equations, Palette Color by its three tables
// (segmented tables expanded, every length and offset checked). Plain data
// and arithmetic: the DICOM reader fills the attributes, any other host can.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quelix {

enum class ColourModel {
    Rgb,
    YbrFull,
    YbrFull422,     // stored: two luminance samples share one pair of chroma samples
    YbrPartial422,  // luminance 16 .. 235, chroma 16 .. 240
    YbrPartial420,
    YbrIct,  // JPEG 2000's irreversible transform (its decoder gives RGB)
    YbrRct,  // JPEG 2000's reversible transform (likewise)
    Palette,
};

// The model of a Photometric Interpretation; nullopt for grayscale and
// unknown names.
std::optional<ColourModel> ColourModelNamed(std::string_view photometric);
const char *NameOf(ColourModel model);

// One channel of a Palette Color table, expanded: input first maps to
// entry 0, inputs outside clamp to the first or last entry.
struct PaletteChannel {
    int32_t first = 0;
    int32_t bits = 8;              // 8 or 16: the entries' range 0 .. 2^bits - 1
    std::vector<uint16_t> values;  // 1 .. 65536 entries
};

struct ColourPalette {
    PaletteChannel red, green, blue;
    bool segmented = false;
};

// What a colour image's attributes say about its samples.
struct ColourAttributes {
    ColourModel model = ColourModel::Rgb;
    uint16_t samples_per_pixel = 3;     // 1 for Palette Color
    uint16_t planar_configuration = 0;  // 0: R G B R G B ..., 1: all R, all G, all B
    std::optional<ColourPalette> palette;
};

// How a decoded frame's samples lie and what they mean: the file's model
// and planar configuration for uncompressed frames; codecs may hand back
// another (DCMTK's JPEG decoder converts YBR_FULL and YBR_FULL_422 to RGB,
// OpenJPEG undoes the ICT and RCT).
struct ColourLayout {
    ColourModel model = ColourModel::Rgb;
    bool planar = false;
    bool subsampled = false;  // YBR_FULL_422 as stored: Y Y Cb Cr for each pair of pixels
    int32_t bits_stored = 8;  // the samples' range 0 .. 2^bits_stored - 1
};

// The samples a frame of width x height pixels holds in this layout:
// 3 (1 for Palette Color) per pixel, 2 per pixel when subsampled.
size_t SamplesOfFrame(const ColourLayout &layout, size_t width, size_t height);

// The frame's stored values (unsigned, SamplesOfFrame of them) as 8-bit
// R, G, B per pixel, top row first. palette is needed for Palette Color.
// quelix::Error for a sample count that does not match, or a subsampled
// frame of odd width.
std::vector<uint8_t> RgbOf(std::span<const int32_t> stored, int32_t width, int32_t height,
                           const ColourLayout &layout, const ColourPalette *palette);

// One pixel by the DICOM equations, unrounded (0 .. top for samples of
// 0 .. top): YBR_FULL with chroma centred at (top + 1) / 2, YBR_PARTIAL
// with luminance and chroma scaled from 16 .. 235 and 16 .. 240 (x top/255).
struct Rgb {
    double r, g, b;
};
Rgb FromYbrFull(double y, double cb, double cr, double top);
Rgb FromYbrPartial(double y, double cb, double cr, double top);

// A sample of 0 .. top as a display byte, rounded half up and clamped.
uint8_t ToByte(double v, double top);

// A segmented Palette Color table (discrete, linear and indirect segments)
// expanded into at most max_entries values; quelix::Error for a segment
// that runs past the data, an indirect segment that points outside it or
// nests too deep, or more entries than max_entries.
std::vector<uint16_t> ExpandSegmented(std::span<const uint16_t> data, size_t max_entries);

}  // namespace quelix
