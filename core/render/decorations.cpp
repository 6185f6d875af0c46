// The gray scale bar beside the image and the overlay of the applied window
// values, both drawn in palette indices so that the palette (inverted for
// MONOCHROME1) applies to them as it does to the image.
#include <algorithm>
#include <array>
#include <vector>

#include "render.h"

namespace quelix {

int32_t BarWidth(int32_t image_height) { return std::max(16, image_height / 16); }
int32_t BarGap(int32_t image_height) { return std::max(4, image_height / 64); }

std::vector<uint8_t> BarColumn(const BarOptions &bar, int32_t height) {
    constexpr int32_t kBarRows = 256, kBarColumns = 16;
    std::array<uint8_t, kBarRows * kBarColumns> bits{};
    if (!MakeGrayScale(bar.stepped ? 1 : 0, bar.single ? 1 : 0, bits.data(), nullptr, nullptr))
        throw Error("MakeGrayScale failed");
    // Nearest bar row for each output row: the bar is stretched or shrunk
    // to the image's height.
    std::vector<uint8_t> column(size_t(std::max(height, 0)));
    for (int32_t y = 0; y < height; ++y)
        column[size_t(y)] = bits[size_t(int64_t(y) * kBarRows / height) * kBarColumns];
    return column;
}

void AddBar(const BarOptions &bar, Picture &picture, int32_t image_width, uint8_t gap_index) {
    const std::vector<uint8_t> column = BarColumn(bar, picture.height);
    const int32_t gap = BarGap(picture.height);
    for (int32_t y = 0; y < picture.height; ++y) {
        uint8_t *row = picture.indices.data() + size_t(y) * picture.width;
        std::fill(row + image_width, row + image_width + gap, gap_index);
        std::fill(row + image_width + gap, row + picture.width, column[size_t(y)]);
    }
}

void DrawOverlay(const OverlayOptions &overlay, DisplayRecord &record, Picture &picture,
                 int32_t image_width, int32_t image_height) {
    QuelixRasterCanvas raster;
    QuelixRasterCanvasInit(&raster, picture.indices.data(), picture.width, picture.height,
                           picture.width, QUELIX_PIXELS_INDEXED8);
    raster.pen = IndexOfGray(record.Palette, overlay.gray);
    raster.background = IndexOfGray(record.Palette, overlay.gray >= 128 ? 0 : 255);
    DrawLabels(overlay, record, raster, image_width, image_height);
}

void DrawLabels(const OverlayOptions &overlay, DisplayRecord &record, QuelixRasterCanvas &raster,
                int32_t image_width, int32_t image_height) {
    const int32_t picture_width = raster.width, picture_height = raster.height;
    raster.scale = overlay.scale > 0 ? overlay.scale : std::max(1, image_height / 256);
    raster.opaque = overlay.box ? 1 : 0;

    // The labels are seven characters; by default they stand in the
    // bottom-right corner of the image, and the library puts the upper window
    // and the NL label to their left.
    const int32_t cell_width = QuelixRasterCellWidth(&raster);
    const int32_t cell_height = QuelixRasterCellHeight(&raster);
    const int32_t margin = 2 * raster.scale;
    OverlayLayout layout{};
    layout.WwTextX = image_width - 7 * cell_width - margin;
    layout.WwTextY = image_height - 2 * cell_height - margin;
    if (overlay.position) {
        // Any position the user gives, clamped to where a label can still
        // touch the picture, so that the label below stays in 32 bits.
        auto clamp = [](int32_t value, int32_t size, int32_t text) {
            return static_cast<int32_t>(std::clamp<int64_t>(value, -int64_t(text), size));
        };
        layout.WwTextX = clamp(overlay.position->first, picture_width, 7 * cell_width);
        layout.WwTextY = clamp(overlay.position->second, picture_height, 2 * cell_height);
    }
    layout.WlTextX = layout.WwTextX;
    layout.WlTextY = layout.WwTextY + cell_height;

    record.DisplayBitmap = &raster.canvas;
    record.NlNumber = overlay.nl_number;
    record.EwMark[0] = overlay.ew ? '1' : '0';
    SetDisplayWwWl(&record, &layout);
    record.DisplayBitmap = nullptr;  // the canvas lives only for this call
}

}  // namespace quelix
