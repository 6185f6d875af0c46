// The picture's geometry: scaled to square pixels (--aspect), mirrored
// (--flip) and turned clockwise (--rotate), in that order, before the bar
// and the overlay are placed.
#pragma once

#include <cstdint>
#include <vector>

namespace quelix {

enum class Flip { None, Horizontal, Vertical };

struct GeometryOptions {
    bool aspect = false;  // scale by the pixel's aspect (height over width)
    Flip flip = Flip::None;
    int32_t rotate = 0;  // 0, 90, 180 or 270 degrees clockwise
};

// Pixels row after row, width x height.
template <class Pixel>
struct Plane {
    int32_t width = 0, height = 0;
    std::vector<Pixel> pixels;
};

// The plane with the geometry applied; aspect is a pixel's height over its
// width (used with options.aspect, 1 when unknown). Scaling stretches the
// shorter side by nearest neighbour, so no pixel value is invented.
template <class Pixel>
Plane<Pixel> Transformed(Plane<Pixel> plane, const GeometryOptions &options, double aspect);

// The size of a side stretched by factor, at least 1 and within 32767.
int32_t StretchedSide(int32_t side, double factor);

}  // namespace quelix
