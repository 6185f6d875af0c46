// The kernels of each instruction set, one namespace per set, gathered into
// rows by convert.cpp. The sets other than the portable one are built for
// their processor family only: sse2, avx2 and avx512 for x86 (32 and 64
// bits), each file with its own target flags; neon for AArch64;
// simd128 for WebAssembly built with -msimd128.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel_row.h"

#if defined(__i386__) || defined(__x86_64__) || defined(_M_IX86) || defined(_M_X64)
#define QX_X86_KERNELS 1
#else
#define QX_X86_KERNELS 0
#endif
#if defined(__aarch64__) || defined(_M_ARM64)
#define QX_ARM64_KERNELS 1
#else
#define QX_ARM64_KERNELS 0
#endif
#if defined(__wasm_simd128__)
#define QX_SIMD128_KERNELS 1
#else
#define QX_SIMD128_KERNELS 0
#endif

// The kernels of a row (see KernelRow): its lookups, and the mapping with
// its check, search for differences and patching (QX_DEFINE_ROW_KERNELS).
#define QX_KERNEL_LOOKUPS                                                                       \
    void Lookup16(const int16_t *in, std::ptrdiff_t n, const uint8_t *lut, uint8_t *out);       \
    void LookupClamped(const int16_t *in, std::ptrdiff_t n, const uint8_t *lut, int64_t offset, \
                       uint8_t *out);
#define QX_KERNEL_FUNCTIONS                                                                      \
    std::ptrdiff_t MapRun(const ArithmeticMap &map, Estimate estimate, const int16_t *in,        \
                          std::ptrdiff_t n, uint8_t *out);                                       \
    bool TableMatches(const ArithmeticMap &map, Estimate estimate, const uint8_t *lut,           \
                      int64_t offset);                                                           \
    SampleSpan TableDifferences(const ArithmeticMap &map, Estimate estimate, const uint8_t *lut, \
                                int64_t offset);                                                 \
    std::ptrdiff_t PatchRun(const int16_t *in, std::ptrdiff_t n, const uint8_t *lut,             \
                            int64_t offset, SampleSpan differing, uint8_t *out);

namespace qx {
namespace portable {
QX_KERNEL_LOOKUPS
QX_KERNEL_FUNCTIONS
// out[i] = lut[idx[i]] for i < n: the table reads of the lookups, for the
// sets that compute the indices in vectors.
void LookupIndices(const uint16_t *idx, std::ptrdiff_t n, const uint8_t *lut, uint8_t *out);
}  // namespace portable
#if QX_X86_KERNELS
namespace sse2 {
QX_KERNEL_LOOKUPS
QX_KERNEL_FUNCTIONS
}  // namespace sse2
namespace avx2 {
QX_KERNEL_LOOKUPS
QX_KERNEL_FUNCTIONS
}  // namespace avx2
// The AVX-512BW row looks up with the AVX2 row's lookups.
namespace avx512 {
QX_KERNEL_FUNCTIONS
}
#endif
#if QX_ARM64_KERNELS
// The NEON row looks up with the portable row's lookups.
namespace neon {
QX_KERNEL_FUNCTIONS
}
#endif
#if QX_SIMD128_KERNELS
// The WebAssembly SIMD128 row looks up with the portable row's lookups.
namespace simd128 {
QX_KERNEL_FUNCTIONS
}
#endif
}  // namespace qx

#undef QX_KERNEL_LOOKUPS
#undef QX_KERNEL_FUNCTIONS
