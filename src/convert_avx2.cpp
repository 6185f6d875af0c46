// The arithmetic mapping in AVX2: 32 samples per step, the same integer
// steps as MapSample (see convert_map.cpp), so the bytes are identical.
// Compiled for the AVX2 target per function, so no code of this file can run
// on a machine without it unless the caller chose it.
#include "convert.h"

#if QX_HAVE_AVX2_KERNEL

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace qx {

namespace {

struct Lanes {
    __m256i clampLow;
    __m256i clampHigh;
    __m256i lo;
    __m256i width;
    __m256i halfWidth;
    __m256i multiplier;
    __m128i scaleShift;  // shift + 1, the count for the 16-bit shift
};

__attribute__((target("avx2"))) Lanes Broadcast(const RampLanes &r) {
    return Lanes{_mm256_set1_epi16(r.clampLow),
                 _mm256_set1_epi16(r.clampHigh),
                 _mm256_set1_epi16(static_cast<int16_t>(r.lo)),
                 _mm256_set1_epi16(static_cast<int16_t>(r.width)),
                 _mm256_set1_epi16(static_cast<int16_t>(r.halfWidth)),
                 _mm256_set1_epi16(static_cast<int16_t>(r.multiplier)),
                 _mm_cvtsi32_si128(r.shift + 1)};
}

// Ramp values (0..255 in 16-bit lanes) of 16 samples.
__attribute__((target("avx2"))) inline __m256i Ramp(const Lanes &l, __m256i v) {
    const __m256i c = _mm256_min_epi16(_mm256_max_epi16(v, l.clampLow), l.clampHigh);
    const __m256i k = _mm256_sub_epi16(c, l.lo);
    const __m256i h = _mm256_mulhi_epu16(_mm256_sll_epi16(k, l.scaleShift), l.multiplier);
    const __m256i e = _mm256_srli_epi16(_mm256_add_epi16(h, _mm256_set1_epi16(65)), 7);
    const __m256i k255 = _mm256_sub_epi16(_mm256_slli_epi16(k, 8), k);
    const __m256i m =
        _mm256_sub_epi16(_mm256_add_epi16(k255, l.halfWidth), _mm256_mullo_epi16(e, l.width));
    return _mm256_add_epi16(e, _mm256_srai_epi16(m, 15));
}

struct Kernel {
    Lanes lower;
    Lanes upper;
    __m256i sampleLow;
    __m256i sampleHigh;
    __m256i split;
};

template <bool kDouble>
__attribute__((target("avx2"))) inline __m256i Map16(const Kernel &k, __m256i v) {
    if constexpr (!kDouble) return Ramp(k.lower, v);
    const __m256i s = _mm256_min_epi16(_mm256_max_epi16(v, k.sampleLow), k.sampleHigh);
    const __m256i upper = _mm256_cmpgt_epi16(s, k.split);
    return _mm256_blendv_epi8(Ramp(k.lower, s), Ramp(k.upper, s), upper);
}

// Maps 32 samples at `in` to 32 bytes at `out` and widens the range.
template <bool kDouble>
__attribute__((target("avx2"))) inline void Map32(const Kernel &k, const int16_t *in, uint8_t *out,
                                                  __m256i &low, __m256i &high) {
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 16));
    low = _mm256_min_epi16(low, _mm256_min_epi16(v0, v1));
    high = _mm256_max_epi16(high, _mm256_max_epi16(v0, v1));
    // packus interleaves the 128-bit halves; the permute restores order.
    const __m256i packed = _mm256_packus_epi16(Map16<kDouble>(k, v0), Map16<kDouble>(k, v1));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), _mm256_permute4x64_epi64(packed, 0xD8));
}

__attribute__((target("avx2"))) int16_t Reduce(__m256i v, bool take_max) {
    alignas(32) int16_t lanes[16];
    _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), v);
    return take_max ? *std::max_element(lanes, lanes + 16) : *std::min_element(lanes, lanes + 16);
}

template <bool kDouble>
__attribute__((target("avx2"))) SampleRange MapRun(const Kernel &k, const int16_t *in,
                                                   std::ptrdiff_t n, uint8_t *out) {
    __m256i low = _mm256_set1_epi16(in[0]);
    __m256i high = low;
    std::ptrdiff_t i = 0;
    for (; i + 32 <= n; i += 32) Map32<kDouble>(k, in + i, out + i, low, high);
    if (i < n) {
        // The tail runs through a full step on a copy padded with its own
        // first sample, which leaves the range as it is.
        const auto rest = static_cast<std::size_t>(n - i);
        int16_t samples[32];
        uint8_t bytes[32];
        std::fill(samples, samples + 32, in[i]);
        std::memcpy(samples, in + i, rest * sizeof(int16_t));
        Map32<kDouble>(k, samples, bytes, low, high);
        std::memcpy(out + i, bytes, rest);
    }
    return SampleRange{Reduce(low, false), Reduce(high, true)};
}

}  // namespace

__attribute__((target("avx2"))) SampleRange MapRunAvx2(const ArithmeticMap &map, const int16_t *in,
                                                       std::ptrdiff_t n, uint8_t *out) {
    const Kernel k{Broadcast(map.lower), Broadcast(map.upper), _mm256_set1_epi16(map.sampleLow),
                   _mm256_set1_epi16(map.sampleHigh), _mm256_set1_epi16(map.split)};
    return map.isDouble ? MapRun<true>(k, in, n, out) : MapRun<false>(k, in, n, out);
}

}  // namespace qx

#endif  // QX_HAVE_AVX2_KERNEL
