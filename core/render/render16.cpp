// The 16-bit picture: the window chosen as for the 8-bit one, computed by
// the tool over every sample value (the library's conversions give bytes).
#include <algorithm>

#include "grayscale_pipeline.h"
#include "overlay_planes.h"
#include "render.h"
#include "wide_render.h"

namespace quelix {
namespace {

// The 65536 values of the samples -32768 .. 32767 under the chosen window,
// through the file's Presentation LUT when the image carries one.
std::vector<uint16_t> WindowTable(const Image &image, const WindowChoice &choice) {
    if (choice.is_double)
        throw Error("--bits 16 cannot show a double window: the library computes it in bytes");
    // choice.single is in sample units, so RampOf gets the shift; an output that is already set
    // takes modality values directly.
    const SampleOutput output = choice.output ? choice.output : RampOf(choice.single, image.shift);
    const std::vector<uint16_t> *p = image.wide_presentation.get();
    const double top = p ? double(p->size()) - 1 : 65535;
    std::vector<uint16_t> table(65536);
    // The window is evaluated once per possible sample value instead of once per pixel. With a
    // shift of -1024, sample 0 fills entry 32768 with the output for modality value -1024.
    for (int32_t s = -32768; s <= 32767; ++s) {
        const double y = output(int64_t(s) + image.shift, top);
        table[size_t(s + 32768)] = p ? PresentedWide(*p, y) : WideValue(y);
    }
    return table;
}

}  // namespace

Picture16 Render16(Image &image, const RenderOptions &options, Diagnostics &diagnostics) {
    if (!image.rgb.empty())
        throw Error("--bits 16: colour pictures are written with 8 bits per channel");
    const Crop crop = CropOf(options.crop, image);
    if (image.wide) {
        // ConvertWide16 has already applied the inversion and set padding to 0, so only the planes
        // are left to paint.
        Plane<uint16_t> plane{crop.width, crop.height, ConvertWide16(image, options.window, crop)};
        PaintOverlayPlanes<uint16_t>(image, options, crop, 65535, plane.pixels);
        plane = Transformed(std::move(plane), options.geometry,
                            AspectOf(image, options.geometry, diagnostics));
        return {plane.width, plane.height, std::move(plane.pixels)};
    }
    std::vector<uint16_t> table;
    if (image.wide_table && !options.window.Given())
        table = *image.wide_table;
    else if (image.table && !options.window.Given())
        throw Error("the 16-bit table of the file's display was not built (VoiRequest::wide)");
    else
        table = WindowTable(image, ChooseWindow(options.window, image, crop));
    Plane<uint16_t> plane{crop.width, crop.height, {}};
    plane.pixels.reserve(size_t(crop.width) * crop.height);
    for (int32_t y = crop.y; y < crop.y + crop.height; ++y)
        for (int32_t x = crop.x; x < crop.x + crop.width; ++x) {
            const size_t i = size_t(y) * image.width + x;
            // The sum is computed as int, so samples -32768 to 32767 give indices 0 to 65535, the
            // whole table.
            uint16_t v = table[size_t(image.samples[i] + 32768)];
            // The inversion comes before the padding test; the other way round, padding would turn
            // from 0 into 65535, which is white.
            if (image.inverted) v = uint16_t(65535 - v);
            if (!image.padding.empty() && image.padding[i]) v = 0;  // the darkest
            plane.pixels.push_back(v);
        }
    // White is 65535 in either polarity here, because the inversion is already in the pixel values
    // and no palette follows.
    PaintOverlayPlanes<uint16_t>(image, options, crop, 65535, plane.pixels);
    plane = Transformed(std::move(plane), options.geometry,
                        AspectOf(image, options.geometry, diagnostics));
    return {plane.width, plane.height, std::move(plane.pixels)};
}

}  // namespace quelix
