// The SSE2 row: 8 samples per lane vector, 16 per step. Built with SSE2
// enabled for this file alone (the 32-bit build's baseline has none); the
// row is chosen only where the processor has it.
#include <emmintrin.h>

#include "kernels.h"
#include "ramp_kernel.h"

namespace qx {

namespace {

struct Lanes {
    static constexpr std::ptrdiff_t kLanes = 8;
    using V = __m128i;
    using M = __m128i;  // all ones in the lanes that hold
    using B = __m128i;
    using Count = __m128i;

    static V Set(int32_t v) { return _mm_set1_epi16(static_cast<int16_t>(v)); }
    static V Load(const int16_t *p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    }
    static B Pack(V a, V b) { return _mm_packus_epi16(a, b); }
    static void StoreBytes(uint8_t *out, B b) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), b);
    }
    static V Add(V a, V b) { return _mm_add_epi16(a, b); }
    static V Sub(V a, V b) { return _mm_sub_epi16(a, b); }
    static V SubSat(V a, V b) { return _mm_subs_epi16(a, b); }
    static V Min(V a, V b) { return _mm_min_epi16(a, b); }
    static V Max(V a, V b) { return _mm_max_epi16(a, b); }
    // SSE2 has no rounding high multiply: round(p / 2^15) of the 32-bit
    // product p = hi 2^16 + lo is 2 hi + ((lo >> 14) + 1) >> 1.
    static V MulRound(V a, V b) {
        const V hi = _mm_mulhi_epi16(a, b);
        const V lo = _mm_mullo_epi16(a, b);
        const V low_part = _mm_srli_epi16(_mm_add_epi16(_mm_srli_epi16(lo, 14), Set(1)), 1);
        return _mm_add_epi16(_mm_add_epi16(hi, hi), low_part);
    }
    static V MulLo(V a, V b) { return _mm_mullo_epi16(a, b); }
    static Count CountOf(int s) { return _mm_cvtsi32_si128(s); }
    static V ShiftLeft(V a, Count s) { return _mm_sll_epi16(a, s); }
    static M Greater(V a, V b) { return _mm_cmpgt_epi16(a, b); }
    static V Select(M m, V a, V b) {
        return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
    }
    static V DecrementWhere(V e, M m) { return _mm_add_epi16(e, m); }
    static V SignOf(V x) { return _mm_srai_epi16(x, 15); }
    static V MinUpTo(V v, V t, V a, V b, V other) {
        return Select(Greater(v, t), other, Min(a, b));
    }
    // Unsigned v - first <= span: the saturated difference is 0.
    static bool AnyWithin(V v0, V v1, V first, V span) {
        const V zero = _mm_setzero_si128();
        const V in0 = _mm_cmpeq_epi16(_mm_subs_epu16(Sub(v0, first), span), zero);
        const V in1 = _mm_cmpeq_epi16(_mm_subs_epu16(Sub(v1, first), span), zero);
        return _mm_movemask_epi8(_mm_or_si128(in0, in1)) != 0;
    }
    static bool AnyAbove(V v0, V v1, V t) {
        return _mm_movemask_epi8(Greater(Max(v0, v1), t)) != 0;
    }
    static void StreamBytes(uint8_t *out, B b) {
        _mm_stream_si128(reinterpret_cast<__m128i *>(out), b);
    }
    static void Fence() { _mm_sfence(); }
    static void Ahead(const int16_t *p) {
        _mm_prefetch(reinterpret_cast<const char *>(p), _MM_HINT_T0);
    }
    static V Times255(V k, V t) { return MulLo(k, t); }
    static void Opaque(V &v) { __asm__("" : "+x"(v)); }
    static B LoadBytes(const uint8_t *p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    }
    static B SetBytes(uint8_t c) { return _mm_set1_epi8(static_cast<char>(c)); }
    static B OrXor(B acc, B a, B b) { return _mm_or_si128(acc, _mm_xor_si128(a, b)); }
    static bool NoBits(B b) {
        return _mm_movemask_epi8(_mm_cmpeq_epi8(b, _mm_setzero_si128())) == 0xFFFF;
    }
};

constexpr std::ptrdiff_t kIndexBlock = 256;

}  // namespace

namespace sse2 {

// The 16-bit path needs no index arithmetic: the portable lookup is the
// fastest form without byte inserts.
void Lookup16(const int16_t *in, std::ptrdiff_t n, const uint8_t *lut, uint8_t *out) {
    portable::Lookup16(in, n, lut, out);
}

void LookupClamped(const int16_t *in, std::ptrdiff_t n, const uint8_t *lut, int64_t offset,
                   uint8_t *out) {
    // idx = (s + 32768) + (offset - 32768) with unsigned saturation: the
    // clamp to 0..65535 costs one instruction per eight samples.
    const int64_t delta = Clamp64(offset - kOffset16, -65535, 65535);
    const __m128i amount = _mm_set1_epi16(static_cast<int16_t>(delta < 0 ? -delta : delta));
    const __m128i flip = _mm_set1_epi16(INT16_MIN);
    uint16_t idx[kIndexBlock];
    for (std::ptrdiff_t i = 0; i < n; i += kIndexBlock) {
        const std::ptrdiff_t count = Least(kIndexBlock, n - i);
        const std::ptrdiff_t whole = count & ~std::ptrdiff_t{7};
        for (std::ptrdiff_t j = 0; j < whole; j += 8) {
            const __m128i u = _mm_xor_si128(Lanes::Load(in + i + j), flip);
            const __m128i e = delta < 0 ? _mm_subs_epu16(u, amount) : _mm_adds_epu16(u, amount);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(idx + j), e);
        }
        for (std::ptrdiff_t j = whole; j < count; ++j)
            idx[j] = static_cast<uint16_t>(Clamp64(in[i + j] + offset, 0, 65535));
        portable::LookupIndices(idx, count, lut, out + i);
    }
}

QX_DEFINE_ROW_KERNELS
}  // namespace sse2
}  // namespace qx
