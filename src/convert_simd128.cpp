// The WebAssembly SIMD128 row: 8 samples per lane vector, 16 per step.
// WebAssembly has no prefetch, streaming store or fence, so those are
// no-ops, and no byte gather: the row looks up with the portable lookups.
// Built only with -msimd128; the loader picks this module where the browser
// validates SIMD, so the row needs no run-time test. The lanes are in
// lanes_simd128.h, which the web package's RGBA kernel uses too.
#include "kernels.h"
#include "lanes_simd128.h"
#include "ramp_kernel.h"

namespace qx {

namespace simd128 {

QX_DEFINE_ROW_KERNELS
}  // namespace simd128
}  // namespace qx
