// The conversion of an N-D array of samples into an array of pixels of the
// same shape: the last two axes are an image's rows and columns, the leading
// ones a stack of images. Runs without Python (the GIL released).
#pragma once

#include <cstddef>
#include <vector>

#include "window_table.h"

namespace qxpy {

// An array as NumPy describes it: its first element, extents and strides in
// bytes (any sign).
struct ArrayView {
    char *data = nullptr;
    std::vector<std::ptrdiff_t> shape;
    std::vector<std::ptrdiff_t> strides;
};

// Samples (int16) and pixels (uint8) of one shape, both with at least two
// axes, with the leading axes that allow it folded into the rows.
struct StackPair {
    ArrayView samples;
    ArrayView pixels;
};

// Widens both to at least two axes (a 0-D array is one 1 x 1 image, a 1-D
// one a single row) and folds leading axes into the rows where both arrays
// step over them as over further rows.
StackPair MakeStackPair(ArrayView samples, ArrayView pixels);

// The number of samples, at least, that makes another thread pay.
constexpr std::ptrdiff_t kSamplesPerThread = std::ptrdiff_t{1} << 20;

// Converts every sample through the table into pixels, on up to `threads`
// threads (fewer when the work is small). False when the library refused a
// conversion, which validated input does not cause.
bool ConvertStack(const StackPair &stack, WindowTable &table, unsigned threads);

}  // namespace qxpy
