/*
 * Stretches, mirrors and turns a plane of pixels in memory. Transformed passes its own copy of the
 * plane through the steps: stretching and quarter turns build a new plane, while mirroring and
 * half turns work in place.
 */
#include "geometry.h"

#include <algorithm>
#include <cmath>

namespace quelix {
namespace {

// Nearest-neighbour stretch to width x height.
template <class Pixel>
Plane<Pixel> Resized(const Plane<Pixel> &in, int32_t width, int32_t height) {
    Plane<Pixel> out{width, height, std::vector<Pixel>(size_t(width) * height)};
    std::vector<int32_t> columns(static_cast<size_t>(width));
    // Source columns are worked out once for all rows, in 64 bits so the product cannot overflow.
    // Going from 3 to 6 columns gives 0, 0, 1, 1, 2, 2.
    for (int32_t x = 0; x < width; ++x)
        columns[size_t(x)] = int32_t((int64_t(x) * in.width) / width);
    for (int32_t y = 0; y < height; ++y) {
        const Pixel *row = in.pixels.data() + size_t((int64_t(y) * in.height) / height) * in.width;
        Pixel *to = out.pixels.data() + size_t(y) * width;
        for (int32_t x = 0; x < width; ++x) to[x] = row[columns[size_t(x)]];
    }
    return out;
}

template <class Pixel>
void Flipped(Plane<Pixel> &plane, Flip flip) {
    const size_t w = size_t(plane.width);
    if (flip == Flip::Horizontal)
        for (int32_t y = 0; y < plane.height; ++y)
            std::reverse(plane.pixels.begin() + std::ptrdiff_t(y * w),
                         plane.pixels.begin() + std::ptrdiff_t((y + 1) * w));
    // Stops at half the height, since going on would swap the rows back; an odd middle row stays
    // put.
    if (flip == Flip::Vertical)
        for (int32_t y = 0; y < plane.height / 2; ++y)
            std::swap_ranges(plane.pixels.begin() + std::ptrdiff_t(y * w),
                             plane.pixels.begin() + std::ptrdiff_t((y + 1) * w),
                             plane.pixels.begin() + std::ptrdiff_t((plane.height - 1 - y) * w));
}

// A quarter turn clockwise: the bottom-left pixel becomes the top-left.
template <class Pixel>
Plane<Pixel> TurnedClockwise(const Plane<Pixel> &in) {
    Plane<Pixel> out{in.height, in.width, std::vector<Pixel>(in.pixels.size())};
    // Rows abc, def become da, eb, fc.
    for (int32_t y = 0; y < out.height; ++y)
        for (int32_t x = 0; x < out.width; ++x)
            out.pixels[size_t(y) * out.width + x] =
                in.pixels[size_t(in.height - 1 - x) * in.width + y];
    return out;
}

}  // namespace

// Halves round up: 5 by 1.5 is 7.5 and gives 8. Clamping comes before the cast, which is undefined
// for a double outside int32_t's range.
int32_t StretchedSide(int32_t side, double factor) {
    return int32_t(std::clamp(std::floor(side * factor + 0.5), 1.0, 32767.0));
}

template <class Pixel>
Plane<Pixel> Transformed(Plane<Pixel> plane, const GeometryOptions &options, double aspect) {
    if (options.aspect && aspect > 0 && aspect != 1) {
        // Pixels taller than wide stretch the height, wider ones the width.
        plane = aspect > 1 ? Resized(plane, plane.width, StretchedSide(plane.height, aspect))
                           : Resized(plane, StretchedSide(plane.width, 1 / aspect), plane.height);
    }
    Flipped(plane, options.flip);
    if (options.rotate == 180) {
        // Reversing the whole pixel order reverses both rows and columns, which is a half turn.
        std::reverse(plane.pixels.begin(), plane.pixels.end());
    } else if (options.rotate == 90 || options.rotate == 270) {
        plane = TurnedClockwise(plane);
        // A quarter turn plus a half turn makes 270 degrees; the reversal keeps the already
        // swapped width and height.
        if (options.rotate == 270) std::reverse(plane.pixels.begin(), plane.pixels.end());
    }
    return plane;
}

// The template's body is visible only here, so another pixel type needs its own line or linking
// fails.
template Plane<uint8_t> Transformed(Plane<uint8_t>, const GeometryOptions &, double);
template Plane<uint16_t> Transformed(Plane<uint16_t>, const GeometryOptions &, double);
template Plane<uint32_t> Transformed(Plane<uint32_t>, const GeometryOptions &, double);

}  // namespace quelix
