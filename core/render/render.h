// Turns an image into an 8-bit picture through the library: record setup,
// the choice of window and path, the conversion, the gray scale bar beside
// the image and the overlay of the applied window values.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics.h"
#include "display_attributes.h"
#include "geometry.h"
#include "quelix_raster_canvas.h"
#include "quelixman.h"
#include "types.h"

namespace quelix {

// Which of the library's conversions a render uses: the 12-bit one
// (ChangeQuelixValue) or the 16-bit one (SetSingleLut16, Make8bitImage16);
// Auto picks the 12-bit one where the window and the image fit its domain.
enum class ConversionPath { Auto, Bits12, Bits16 };

// The span of sample values the 12-bit table covers (LutOffset 2000).
constexpr int32_t kDomainLow = -2000;
constexpr int32_t kDomainHigh = 4000;

// A window by one of the DICOM VOI LUT Functions (--function), in
// modality units: center and width may be fractional.
struct FunctionWindow {
    VoiFunction function = VoiFunction::Linear;
    double center = 0, width = 1;
};

// A window found in the image's samples (--auto): from the lowest to the
// highest, or from the low to the high percentile (padding left out).
struct AutoWindow {
    bool percentile = false;
    double low = 0, high = 100;  // percentiles, 0 <= low < high <= 100
};

struct WindowRequest {
    std::optional<FileWindow> single;        // --level/--width, the library's ramp
    std::optional<FunctionWindow> function;  // --level/--width with --function
    std::optional<AutoWindow> automatic;     // --auto
    std::optional<FileWindow> upper;         // --double window 1 (the upper one)
    std::optional<FileWindow> lower;         // --double window 2 (the lower one)
    ConversionPath path = ConversionPath::Auto;

    // The user gives the window: the file's own display is not applied.
    bool Given() const { return single || function || automatic || (upper && lower); }
};

struct Crop {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

struct OverlayOptions {
    bool enabled = false;
    std::optional<std::pair<int32_t, int32_t>> position;  // top-left of the width label
    int32_t scale = 0;                                    // 0: from the image height
    int32_t gray = 255;                                   // displayed gray of the text
    bool box = false;                                     // black cells behind the text
    uint8_t nl_number = 0;
    bool ew = false;
};

struct BarOptions {
    bool enabled = false;
    bool stepped = true;
    bool single = true;
};

struct RenderOptions {
    WindowRequest window;
    std::optional<Crop> crop;
    GeometryOptions geometry;  // applied to the crop
    OverlayOptions overlay;
    BarOptions bar;
    bool overlay_planes = true;  // the file's overlay planes (--no-overlays: false)
};

// The output of a modality value under a window the tool computes itself,
// unrounded, 0 .. top.
using SampleOutput = std::function<double(int64_t modality, double top)>;

// The window that will be applied and on which path: the library's single
// or double window, or (output set) a table the tool builds, where the
// library's window cannot show it.
struct WindowChoice {
    bool is_double = false;
    FileWindow single{0, 1};
    FileWindow upper{0, 1}, lower{0, 1};
    bool bits12 = true;
    SampleOutput output;
    FileWindow label{0, 1};  // with output: what the overlay shows (modality units)
};

// The library's single window (in sample units, moved by shift) as the ramp
// it is, in modality units: 0 up to lo = floor(L - W/2), (x - lo) / W inside.
SampleOutput RampOf(const FileWindow &library_window, int32_t shift);

// The lowest and highest sample value of an image (or of a part of it).
struct ImageValueRange {
    int32_t low = 0, high = 0;
};

// The crop asked for (the whole image without one); quelix::Error when it
// does not lie inside the image.
Crop CropOf(const std::optional<Crop> &crop, const Image &image);

// The range of the non-padding samples inside the crop.
ImageValueRange RangeOf(const Image &image, const Crop &crop);

// The automatic window's range: the lowest and highest non-padding sample
// inside the crop, or the samples at the two percentiles (nearest rank: the
// p-th percentile of n sorted samples is the ceil(p n / 100)-th, the lowest
// for p = 0).
ImageValueRange AutoRangeOf(const Image &image, const Crop &crop, const AutoWindow &automatic);

// Picks the window (requested, the file's own, else the full range) and the
// path; quelix::Error with the library's verdict for rejected values on a
// forced path. A requested window is in modality units and moves by the
// image's shift.
WindowChoice ChooseWindow(const WindowRequest &request, const Image &image, const Crop &crop);

// The ramp that shows exactly low .. high, low black and high white: 0 up to
// lo = low, 255 (x - lo) / width inside, width = high - low (1 for a constant
// image, which shows black).
struct Ramp {
    int64_t lo = 0, width = 1;
};
Ramp FullRangeRamp(ImageValueRange range);

// The --function names: "linear", "linear-exact", "sigmoid".
std::optional<VoiFunction> FunctionNamed(std::string_view name);

// Sets the request's --level/--width: without a function the library's ramp
// (whole numbers, width 1 or more, in 32 bits), with one any finite center
// and a width the function allows (LINEAR 1 or more, the others above 0).
// quelix::Error naming what does not fit.
void SetLevelWidth(WindowRequest &request, double level, double width,
                   std::optional<VoiFunction> function);

// --auto's values: "minmax", or "percentile" LOW HIGH; quelix::Error.
AutoWindow AutoWindowOf(const std::vector<std::string> &values);

// "minmax" or "percentile 1 99".
std::string Describe(const AutoWindow &automatic);

// The aspect the geometry scales by: the image's pixel height over width, 1
// when unknown (warned about when --aspect asks for it).
double AspectOf(const Image &image, const GeometryOptions &geometry, Diagnostics &diagnostics);

// Renders the image as a 16-bit picture: the same window choice, its output
// scaled to 0 .. 65535 (MONOCHROME1 and INVERSE as 65535 - v; padding 0),
// the geometry applied; no bar or overlay. quelix::Error for a double
// window, which the library computes in bytes.
Picture16 Render16(Image &image, const RenderOptions &options, Diagnostics &diagnostics);

// Renders into picture; record is the caller's (one per worker) and is
// reset first. The image's samples may be adjusted in place (padding, the
// 12-bit domain clamp).
Picture Render(Image &image, const RenderOptions &options, DisplayRecord &record,
               Diagnostics &diagnostics);

// The palette index whose colour is the gray nearest to gray.
uint8_t IndexOfGray(const QuelixRgbQuad *palette, int32_t gray);

// The bar's value (a palette index, or a gray) for each row of a picture
// of this height.
std::vector<uint8_t> BarColumn(const BarOptions &bar, int32_t height);

// Places the bar beside the image and draws the overlay onto the picture.
void AddBar(const BarOptions &bar, Picture &picture, int32_t image_width, uint8_t gap_index);
void DrawOverlay(const OverlayOptions &overlay, DisplayRecord &record, Picture &picture,
                 int32_t image_width, int32_t image_height);

// The overlay's labels through a canvas whose pen and background are set:
// the applied values of record, placed as DrawOverlay places them.
void DrawLabels(const OverlayOptions &overlay, DisplayRecord &record, QuelixRasterCanvas &raster,
                int32_t image_width, int32_t image_height);

// Renders a colour image (Image::rgb) into a colour picture: no window
// applies (quelix::Error when the request gives one); the crop, geometry,
// bar (gray, beside the picture) and overlay (in gray) as on a grayscale
// picture, the overlay showing the image's label.
Picture RenderColour(const Image &image, const RenderOptions &options, DisplayRecord &record,
                     Diagnostics &diagnostics);

// Width of the bar and of the gap before it for an image of this height.
int32_t BarWidth(int32_t image_height);
int32_t BarGap(int32_t image_height);

}  // namespace quelix
