// The display of 32-bit and floating-point images (Image::wide): the window
// the user gives (--level/--width as the library's ramp or with --function,
// --auto), else the file's VOI, else the full range, applied to every
// modality value in double precision and rounded once, through the file's
// Presentation LUT where it has one.
#pragma once

#include <cstdint>
#include <vector>

#include "render.h"
#include "wide_samples.h"

namespace quelix {

// The lowest and highest finite value that is not padding inside the crop;
// with the automatic window's percentiles, the values at those ranks
// (nearest rank, as for 16-bit images). 0 .. 0 when there is none.
struct WideRange {
    double low = 0, high = 0;
};
WideRange WideRangeOf(const Image &image, const Crop &crop, const AutoWindow &automatic);

// The output chosen for the request, and the level and width the window
// text shows for it. quelix::Error for what only the library's 16-bit
// samples have (a double window, the 12-bit path).
struct WideWindow {
    WideOutput output;
    FileWindow label{0, 1};
};
WideWindow ChooseWideWindow(const WindowRequest &request, const Image &image, const Crop &crop);

// The crop's display values (palette indices: 0 .. 255, the polarity left
// to the palette); padding is painted by the caller. label: the window text.
std::vector<uint8_t> ConvertWide(const Image &image, const WindowRequest &request, const Crop &crop,
                                 FileWindow &label);

// The same scaled to 0 .. 65535, inverted for MONOCHROME1 and INVERSE,
// padding 0.
std::vector<uint16_t> ConvertWide16(const Image &image, const WindowRequest &request,
                                    const Crop &crop);

}  // namespace quelix
