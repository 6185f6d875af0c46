// The file's overlay planes drawn onto a frame's converted pixels, in the
// image's own coordinates before the crop's pixels are mirrored or turned,
// so that they follow the picture's geometry; after the window and the
// padding, so that they show whatever lies under them.
#pragma once

#include <cstdint>
#include <vector>

#include "render.h"

namespace quelix {

// The crop's pixels (row after row) set to `white` where a plane is drawn.
template <class Pixel>
void PaintOverlayPlanes(const Image &image, const RenderOptions &options, const Crop &crop,
                        Pixel white, std::vector<Pixel> &pixels) {
    if (!image.overlay_planes || !options.overlay_planes) return;
    const std::vector<uint8_t> &mask = *image.overlay_planes;
    for (int32_t y = 0; y < crop.height; ++y)
        for (int32_t x = 0; x < crop.width; ++x)
            if (mask[size_t(crop.y + y) * image.width + crop.x + x])
                pixels[size_t(y) * crop.width + x] = white;
}

}  // namespace quelix
