// Opaque RGBA for a canvas straight from 16-bit samples under the library's
// 16-bit window, in one pass: the SIMD module maps each step of samples with
// the simd128 row's arithmetic kernel and spreads the sixteen grays to
// sixteen pixels in registers, with no table; other windows, and the module
// without SIMD, look the grays up in the library's table and write the
// pixels in the same loop. The bytes are those of Make8bitImage16 on the
// same window, made opaque gray.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quelix::web {

// The RGBA of samples under a window computed by the SIMD kernel. Narrow
// windows use the kernel's estimate without its correction where that is
// exact for the width (the library's table check tells the same from the
// table), with a multiplier next to the map's where that one makes it
// exact; what was found for each width is kept.
class RgbaKernel {
  public:
    // Writes the RGBA of samples[0 .. n) under level/width (a window
    // CheckSingleWlVal16 accepted) to rgba (4 n bytes); false when the
    // kernel cannot follow this window or the module has no SIMD (the
    // caller then goes through the table).
    bool Compute(const int16_t *samples, std::ptrdiff_t n, int32_t level, int32_t width,
                 uint8_t *rgba);

  private:
    int16_t ExactMultiplier(int32_t width);

    // By width below 2048, where the estimate alone may be exact: the
    // multiplier that makes it exact, 0 not known yet, -1 none.
    std::array<int16_t, 2048> exact_{};
};

// rgba = the opaque gray of lut[samples[i] + 32768], i < n.
void LookupRgba(const int16_t *samples, std::ptrdiff_t n, const uint8_t *lut, uint8_t *rgba);

// rgba = the opaque gray of grays[i], i < n.
void GrayRgba(const uint8_t *grays, std::ptrdiff_t n, uint8_t *rgba);

}  // namespace quelix::web
