// The arithmetic mapping in AVX2: 32 samples per step, the same integer
// steps as MapSample (see convert_map.cpp), so the bytes are identical.
// Compiled for the AVX2 target per function, so no code of this file can run
// on a machine without it unless the caller chose it.
#include "convert.h"

#if QX_HAVE_AVX2_KERNEL

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace qx {

namespace {

struct Lanes {
    __m256i clampLow;
    __m256i clampHigh;
    __m256i lo;
    __m256i width;
    __m256i halfWidth;
    __m256i multiplier;
    __m256i times255;
    __m128i scaleShift;  // shift + 1, the count for the 16-bit shift
};

__attribute__((target("avx2"))) Lanes Broadcast(const RampLanes &r) {
    Lanes l{_mm256_set1_epi16(r.clampLow),
            _mm256_set1_epi16(r.clampHigh),
            _mm256_set1_epi16(static_cast<int16_t>(r.lo)),
            _mm256_set1_epi16(static_cast<int16_t>(r.width)),
            _mm256_set1_epi16(static_cast<int16_t>(r.halfWidth)),
            _mm256_set1_epi16(static_cast<int16_t>(r.multiplier)),
            _mm256_set1_epi16(255),
            _mm_cvtsi32_si128(r.shift + 1)};
    // Hide the constant 255 from the compiler, which would otherwise turn
    // the multiply back into a shift and a subtraction.
    __asm__("" : "+x"(l.times255));
    return l;
}

// Ramp values (0..255 in 16-bit lanes) of 16 samples.
__attribute__((target("avx2"))) inline __m256i Ramp(const Lanes &l, __m256i v) {
    const __m256i c = _mm256_min_epi16(_mm256_max_epi16(v, l.clampLow), l.clampHigh);
    const __m256i k = _mm256_sub_epi16(c, l.lo);
    const __m256i h = _mm256_mulhi_epu16(_mm256_sll_epi16(k, l.scaleShift), l.multiplier);
    const __m256i e = _mm256_srli_epi16(_mm256_add_epi16(h, _mm256_set1_epi16(65)), 7);
    // Shifts have one port on common AVX2 cores and multiplies another:
    // 255 k is a multiply, the sign of m a compare, to balance the two.
    const __m256i k255 = _mm256_mullo_epi16(k, l.times255);
    const __m256i m =
        _mm256_sub_epi16(_mm256_add_epi16(k255, l.halfWidth), _mm256_mullo_epi16(e, l.width));
    return _mm256_add_epi16(e, _mm256_cmpgt_epi16(_mm256_setzero_si256(), m));
}

struct Kernel {
    Lanes lower;
    Lanes upper;
    __m256i sampleLow;
    __m256i sampleHigh;
    __m256i split;
    __m256i tailStart;
    __m256i tailValue;
};

template <bool kDouble>
__attribute__((target("avx2"))) inline __m256i Windows(const Kernel &k, __m256i v) {
    if constexpr (!kDouble) {
        return Ramp(k.lower, v);
    } else {
        const __m256i s = _mm256_min_epi16(_mm256_max_epi16(v, k.sampleLow), k.sampleHigh);
        const __m256i upper = _mm256_cmpgt_epi16(s, k.split);
        return _mm256_blendv_epi8(Ramp(k.lower, s), Ramp(k.upper, s), upper);
    }
}

// The tail start lies inside the effective sample range, so comparing the
// raw sample with it is the same as comparing the clamped one.
template <bool kDouble, bool kTail>
__attribute__((target("avx2"))) inline __m256i Map16(const Kernel &k, __m256i v) {
    if constexpr (!kTail) {
        return Windows<kDouble>(k, v);
    } else {
        return _mm256_blendv_epi8(Windows<kDouble>(k, v), k.tailValue,
                                  _mm256_cmpgt_epi16(v, k.tailStart));
    }
}

// Maps 32 samples at `in` to 32 bytes at `out` and widens the range.
template <bool kDouble, bool kTail, bool kTrack>
__attribute__((target("avx2"))) inline void Map32(const Kernel &k, const int16_t *in, uint8_t *out,
                                                  __m256i &low, __m256i &high) {
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 16));
    if constexpr (kTrack) {
        low = _mm256_min_epi16(low, _mm256_min_epi16(v0, v1));
        high = _mm256_max_epi16(high, _mm256_max_epi16(v0, v1));
    }
    // packus interleaves the 128-bit halves; the permute restores order.
    const __m256i packed =
        _mm256_packus_epi16(Map16<kDouble, kTail>(k, v0), Map16<kDouble, kTail>(k, v1));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), _mm256_permute4x64_epi64(packed, 0xD8));
}

// Smallest and largest of 16 signed lanes: with the sign bit flipped the
// order is the unsigned one, whose minimum one instruction finds; the
// maximum is the complement of the complements' minimum.
__attribute__((target("avx2"))) SampleRange Reduce(__m256i low, __m256i high) {
    const __m128i flip = _mm_set1_epi16(INT16_MIN);
    const __m128i lo8 =
        _mm_min_epi16(_mm256_castsi256_si128(low), _mm256_extracti128_si256(low, 1));
    const __m128i hi8 =
        _mm_max_epi16(_mm256_castsi256_si128(high), _mm256_extracti128_si256(high, 1));
    const int lo = _mm_cvtsi128_si32(_mm_minpos_epu16(_mm_xor_si128(lo8, flip))) ^ 0x8000;
    const int hi =
        ~_mm_cvtsi128_si32(_mm_minpos_epu16(_mm_xor_si128(hi8, _mm_set1_epi16(INT16_MAX)))) &
        0xFFFF;
    return SampleRange{static_cast<int16_t>(lo & 0xFFFF), static_cast<int16_t>(hi ^ 0x8000)};
}

template <bool kDouble, bool kTail, bool kTrack>
__attribute__((target("avx2"))) SampleRange MapRun(const Kernel &k, const int16_t *in,
                                                   std::ptrdiff_t n, uint8_t *out) {
    __m256i low = _mm256_set1_epi16(in[0]);
    __m256i high = low;
    std::ptrdiff_t i = 0;
    for (; i + 32 <= n; i += 32) Map32<kDouble, kTail, kTrack>(k, in + i, out + i, low, high);
    if (i < n && n >= 32) {
        // The tail as one more step over the last 32 samples, rewriting a
        // few bytes with the values they already hold.
        Map32<kDouble, kTail, kTrack>(k, in + n - 32, out + n - 32, low, high);
    } else if (i < n) {
        // A run shorter than a step goes through a copy padded with its own
        // first sample, which leaves the range as it is.
        const auto rest = static_cast<std::size_t>(n - i);
        int16_t samples[32];
        uint8_t bytes[32];
        std::fill(samples, samples + 32, in[i]);
        std::memcpy(samples, in + i, rest * sizeof(int16_t));
        Map32<kDouble, kTail, kTrack>(k, samples, bytes, low, high);
        std::memcpy(out + i, bytes, rest);
    }
    if constexpr (kTrack) return Reduce(low, high);
    return SampleRange{INT16_MIN, INT16_MAX};
}

// One instance per shape of the map and per tracking.
template <bool kTrack>
__attribute__((target("avx2"))) SampleRange MapRunShaped(const ArithmeticMap &map, const Kernel &k,
                                                         const int16_t *in, std::ptrdiff_t n,
                                                         uint8_t *out) {
    if (map.hasTail)
        return map.isDouble ? MapRun<true, true, kTrack>(k, in, n, out)
                            : MapRun<false, true, kTrack>(k, in, n, out);
    return map.isDouble ? MapRun<true, false, kTrack>(k, in, n, out)
                        : MapRun<false, false, kTrack>(k, in, n, out);
}

}  // namespace

__attribute__((target("avx2"))) SampleRange MapRunAvx2(const ArithmeticMap &map, const int16_t *in,
                                                       std::ptrdiff_t n, uint8_t *out, bool track) {
    const Kernel k{Broadcast(map.lower),
                   Broadcast(map.upper),
                   _mm256_set1_epi16(map.sampleLow),
                   _mm256_set1_epi16(map.sampleHigh),
                   _mm256_set1_epi16(map.split),
                   _mm256_set1_epi16(map.tailStart),
                   _mm256_set1_epi16(map.tailValue)};
    return track ? MapRunShaped<true>(map, k, in, n, out) : MapRunShaped<false>(map, k, in, n, out);
}

namespace {

// Looks up 16 entries for the indices at `idx`, inserting each table byte
// straight into a vector: the inserts run beside the integer units that take
// the indices apart, where gathering bytes in a register would compete with
// them.
template <std::size_t... kLane>
__attribute__((target("avx2"))) inline void Lookup16(const uint16_t *idx, const uint8_t *lut,
                                                     uint8_t *out, std::index_sequence<kLane...>) {
    // Index pairs read as 32-bit words, halves taken apart in registers.
    uint32_t w[8];
    std::memcpy(w, idx, sizeof w);
    __m128i v = _mm_setzero_si128();
    ((v = _mm_insert_epi8(v, lut[(w[kLane / 2] >> (16 * (kLane % 2))) & 0xFFFF], kLane)), ...);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), v);
}

constexpr std::ptrdiff_t kBlock = 256;

}  // namespace

__attribute__((target("avx2"))) void LookupRunAvx2(const int16_t *in, std::ptrdiff_t n,
                                                   const uint8_t *lut, int64_t offset,
                                                   uint8_t *out) {
    // Index = (s + 32768) + (offset - 32768) with unsigned saturation, which
    // is the clamp to 0..65535; the 16-bit path adds 0, so both paths do
    // the same work.
    const int64_t delta = std::clamp<int64_t>(offset - kOffset16, -65535, 65535);
    const __m256i amount = _mm256_set1_epi16(static_cast<int16_t>(delta < 0 ? -delta : delta));
    const __m256i flip = _mm256_set1_epi16(INT16_MIN);
    alignas(32) uint16_t idx[kBlock];
    for (std::ptrdiff_t i = 0; i < n; i += kBlock) {
        const std::ptrdiff_t count = std::min(kBlock, n - i);
        const std::ptrdiff_t whole = count & ~std::ptrdiff_t{15};
        for (std::ptrdiff_t j = 0; j < whole; j += 16) {
            const __m256i u = _mm256_xor_si256(
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i + j)), flip);
            const __m256i e =
                delta < 0 ? _mm256_subs_epu16(u, amount) : _mm256_adds_epu16(u, amount);
            _mm256_store_si256(reinterpret_cast<__m256i *>(idx + j), e);
        }
        for (std::ptrdiff_t j = 0; j < whole; j += 16)
            Lookup16(idx + j, lut, out + i + j, std::make_index_sequence<16>{});
        if (whole < count)
            LookupRunClamped(in + i + whole, count - whole, lut, offset, out + i + whole);
    }
}

}  // namespace qx

#endif  // QX_HAVE_AVX2_KERNEL
