// The AVX2 row: 16 samples per lane vector, 32 per step, and a lookup that
// inserts each table byte straight into a vector. Built with AVX2 enabled
// for this file alone; the row is chosen only where the processor has it.
#include <immintrin.h>

#include <utility>

#include "kernels.h"
#include "ramp_kernel.h"

namespace qx {

namespace {

struct Lanes {
    static constexpr std::ptrdiff_t kLanes = 16;
    using V = __m256i;
    using M = __m256i;  // all ones in the lanes that hold
    using B = __m256i;
    using Count = __m128i;

    static V Set(int32_t v) { return _mm256_set1_epi16(static_cast<int16_t>(v)); }
    static V Load(const int16_t *p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    }
    // packus interleaves the 128-bit halves; the permute restores order.
    static B Pack(V a, V b) { return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8); }
    static void StoreBytes(uint8_t *out, B b) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), b);
    }
    static V Add(V a, V b) { return _mm256_add_epi16(a, b); }
    static V Sub(V a, V b) { return _mm256_sub_epi16(a, b); }
    static V SubSat(V a, V b) { return _mm256_subs_epi16(a, b); }
    static V Min(V a, V b) { return _mm256_min_epi16(a, b); }
    static V Max(V a, V b) { return _mm256_max_epi16(a, b); }
    static V MulRound(V a, V b) { return _mm256_mulhrs_epi16(a, b); }
    static V MulLo(V a, V b) { return _mm256_mullo_epi16(a, b); }
    static Count CountOf(int s) { return _mm_cvtsi32_si128(s); }
    static V ShiftLeft(V a, Count s) { return _mm256_sll_epi16(a, s); }
    static M Greater(V a, V b) { return _mm256_cmpgt_epi16(a, b); }
    static V Select(M m, V a, V b) { return _mm256_blendv_epi8(b, a, m); }
    static V DecrementWhere(V e, M m) { return _mm256_add_epi16(e, m); }
    static V SignOf(V x) { return _mm256_srai_epi16(x, 15); }
    static V MinUpTo(V v, V t, V a, V b, V other) {
        return _mm256_blendv_epi8(Min(a, b), other, Greater(v, t));
    }
    // Unsigned v - first <= span: the saturated difference is 0.
    static bool AnyWithin(V v0, V v1, V first, V span) {
        const V zero = _mm256_setzero_si256();
        const V in0 = _mm256_cmpeq_epi16(_mm256_subs_epu16(Sub(v0, first), span), zero);
        const V in1 = _mm256_cmpeq_epi16(_mm256_subs_epu16(Sub(v1, first), span), zero);
        return _mm256_testz_si256(_mm256_or_si256(in0, in1), _mm256_or_si256(in0, in1)) == 0;
    }
    static bool AnyAbove(V v0, V v1, V t) {
        const M above = Greater(Max(v0, v1), t);
        return _mm256_testz_si256(above, above) == 0;
    }
    static void StreamBytes(uint8_t *out, B b) {
        _mm256_stream_si256(reinterpret_cast<__m256i *>(out), b);
    }
    static void Fence() { _mm_sfence(); }
    static void Ahead(const int16_t *p) {
        _mm_prefetch(reinterpret_cast<const char *>(p), _MM_HINT_T0);
    }
    static V Times255(V k, V t) { return MulLo(k, t); }
    static void Opaque(V &v) { __asm__("" : "+x"(v)); }
    static B LoadBytes(const uint8_t *p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    }
    static B SetBytes(uint8_t c) { return _mm256_set1_epi8(static_cast<char>(c)); }
    static B OrXor(B acc, B a, B b) { return _mm256_or_si256(acc, _mm256_xor_si256(a, b)); }
    static bool NoBits(B b) { return _mm256_testz_si256(b, b) != 0; }
};

// Four table bytes for the four indices in w[0..1], each inserted straight
// into a vector: the inserts run beside the integer units that take the
// indices apart, where gathering bytes in a register would compete with them.
template <std::size_t... kLane>
QX_INLINE __m128i FourEntries(const uint32_t *w, const uint8_t *lut,
                              std::index_sequence<kLane...>) {
    __m128i v = _mm_setzero_si128();
    ((v = _mm_insert_epi8(v, lut[(w[kLane / 2] >> (16 * (kLane % 2))) & 0xFFFF], kLane)), ...);
    return v;
}

// Looks up 16 entries for the indices at `idx`, in four independent chains
// of inserts: one chain of sixteen would wait on each insert in turn (on
// 32-bit x86, with few registers to overlap steps, a third slower).
QX_INLINE void Lookup16Entries(const uint16_t *idx, const uint8_t *lut, uint8_t *out) {
    // Index pairs read as 32-bit words, halves taken apart in registers.
    uint32_t w[8];
    std::memcpy(w, idx, sizeof w);
    constexpr auto kFour = std::make_index_sequence<4>{};
    const __m128i a = FourEntries(w, lut, kFour);
    const __m128i b = FourEntries(w + 2, lut, kFour);
    const __m128i c = FourEntries(w + 4, lut, kFour);
    const __m128i d = FourEntries(w + 6, lut, kFour);
    const __m128i bytes = _mm_unpacklo_epi64(_mm_unpacklo_epi32(a, b), _mm_unpacklo_epi32(c, d));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), bytes);
}

constexpr std::ptrdiff_t kIndexBlock = 256;

}  // namespace

namespace avx2 {

void LookupClamped(const int16_t *in, std::ptrdiff_t n, const uint8_t *lut, int64_t offset,
                   uint8_t *out) {
    // Index = (s + 32768) + (offset - 32768) with unsigned saturation, which
    // is the clamp to 0..65535; the 16-bit path adds 0, so both paths do
    // the same work.
    const int64_t delta = Clamp64(offset - kOffset16, -65535, 65535);
    const __m256i amount = _mm256_set1_epi16(static_cast<int16_t>(delta < 0 ? -delta : delta));
    const __m256i flip = _mm256_set1_epi16(INT16_MIN);
    uint16_t idx[kIndexBlock];
    for (std::ptrdiff_t i = 0; i < n; i += kIndexBlock) {
        const std::ptrdiff_t count = Least(kIndexBlock, n - i);
        const std::ptrdiff_t whole = count & ~std::ptrdiff_t{15};
        for (std::ptrdiff_t j = 0; j < whole; j += 16) {
            const __m256i u = _mm256_xor_si256(Lanes::Load(in + i + j), flip);
            const __m256i e =
                delta < 0 ? _mm256_subs_epu16(u, amount) : _mm256_adds_epu16(u, amount);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(idx + j), e);
        }
        for (std::ptrdiff_t j = 0; j < whole; j += 16) Lookup16Entries(idx + j, lut, out + i + j);
        if (whole < count)
            portable::LookupClamped(in + i + whole, count - whole, lut, offset, out + i + whole);
    }
}

void Lookup16(const int16_t *in, std::ptrdiff_t n, const uint8_t *lut, uint8_t *out) {
    LookupClamped(in, n, lut, kOffset16, out);
}

QX_DEFINE_ROW_KERNELS
}  // namespace avx2
}  // namespace qx
