// Colour images: shown as their RGB, with the crop, geometry, bar and
// overlay of grayscale pictures. The pixels are packed 0xAARRGGBB words, the
// kit's BGRA32 canvas, so that the geometry moves whole pixels and the
// overlay draws onto them.
#include <algorithm>
#include <cstring>

#include "overlay_planes.h"
#include "render.h"

namespace quelix {
namespace {

// Repeats the gray in all three channels with full alpha: 128 gives 0xFF808080. The argument must
// be 0 to 255, or its higher bits spill into the next channel.
constexpr uint32_t Gray(uint32_t g) { return 0xFF000000u | g << 16 | g << 8 | g; }

Plane<uint32_t> Cropped(const Image &image, const Crop &crop) {
    Plane<uint32_t> plane{crop.width, crop.height, {}};
    plane.pixels.resize(size_t(crop.width) * crop.height);
    for (int32_t y = 0; y < crop.height; ++y)
        for (int32_t x = 0; x < crop.width; ++x) {
            // The source holds three bytes per pixel in rows of the whole image. For a crop at
            // (10, 20) in an image 512 wide, the first pixel starts at byte 3 * (20 * 512 + 10) =
            // 30750.
            const uint8_t *p =
                image.rgb.data() + 3 * (size_t(crop.y + y) * image.width + crop.x + x);
            plane.pixels[size_t(y) * crop.width + x] =
                0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
    return plane;
}

}  // namespace

Picture RenderColour(const Image &image, const RenderOptions &options, DisplayRecord &record,
                     Diagnostics &diagnostics) {
    if (options.window.Given())
        throw Error(
            "a colour image is shown as it is stored: --level/--width, --function, --auto and "
            "--double apply to grayscale images only");
    const Crop crop = CropOf(options.crop, image);
    Plane<uint32_t> cropped = Cropped(image, crop);
    // Planes are painted before the geometry so that they are scaled and turned together with the
    // picture.
    PaintOverlayPlanes<uint32_t>(image, options, crop, Gray(255), cropped.pixels);
    const Plane<uint32_t> plane = Transformed(std::move(cropped), options.geometry,
                                              AspectOf(image, options.geometry, diagnostics));

    Picture picture;
    picture.height = plane.height;
    const int32_t gap = options.bar.enabled ? BarGap(plane.height) : 0;
    picture.width = plane.width + (options.bar.enabled ? gap + BarWidth(plane.height) : 0);
    // The buffer starts out black, and the gap before the bar keeps that colour because nothing
    // below fills it.
    std::vector<uint32_t> pixels(size_t(picture.width) * picture.height, Gray(0));
    for (int32_t y = 0; y < plane.height; ++y)
        std::copy_n(plane.pixels.data() + size_t(y) * plane.width, plane.width,
                    pixels.data() + size_t(y) * picture.width);
    if (options.bar.enabled) {
        // The column's values are used directly as grays, since a colour picture has no palette to
        // look them up in.
        const std::vector<uint8_t> column = BarColumn(options.bar, picture.height);
        for (int32_t y = 0; y < picture.height; ++y)
            std::fill_n(pixels.data() + size_t(y) * picture.width + plane.width + gap,
                        picture.width - plane.width - gap, Gray(column[size_t(y)]));
    }
    if (options.overlay.enabled) {
        // The label of the samples' range, drawn in gray as on a grayscale
        // picture.
        std::memset(&record, 0, sizeof record);
        // Without a label the level and width stay at the zeros just set.
        if (image.label) {
            record.CurWl = image.label->level;
            record.CurWw = image.label->width;
        }
        QuelixRasterCanvas raster;
        // The canvas draws straight into pixels, so the vector must not be resized until the
        // labels are drawn. The stride is in bytes, four per pixel.
        QuelixRasterCanvasInit(&raster, pixels.data(), picture.width, picture.height,
                               ptrdiff_t(picture.width) * 4, QUELIX_PIXELS_BGRA32);
        const int32_t gray = std::clamp(options.overlay.gray, 0, 255);
        raster.pen = Gray(uint32_t(gray));
        // The background is the opposite extreme of the text: gray 200 is set on black, gray 100
        // on white.
        raster.background = Gray(gray >= 128 ? 0 : 255);
        DrawLabels(options.overlay, record, raster, plane.width, plane.height);
    }
    // The words are split by shifts, so the result is R, G, B on machines of either byte order;
    // alpha is dropped.
    picture.rgb.resize(pixels.size() * 3);
    for (size_t i = 0; i < pixels.size(); ++i) {
        picture.rgb[3 * i] = uint8_t(pixels[i] >> 16);
        picture.rgb[3 * i + 1] = uint8_t(pixels[i] >> 8);
        picture.rgb[3 * i + 2] = uint8_t(pixels[i]);
    }
    return picture;
}

}  // namespace quelix
