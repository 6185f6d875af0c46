// The AVX-512BW row: 32 samples per lane vector, 64 per step, with mask
// registers for the correction and the blends. Built with AVX-512BW enabled
// for this file alone; the row is chosen only where the processor has it.
// Its row takes the AVX2 row's lookups: wider index vectors (or gathers,
// measured slower) do not speed up the byte-by-byte table reads.
#include <immintrin.h>

#include "kernels.h"
#include "ramp_kernel.h"

namespace qx {

namespace {

struct Lanes {
    static constexpr std::ptrdiff_t kLanes = 32;
    using V = __m512i;
    using M = __mmask32;
    using B = __m512i;
    using Count = __m128i;

    static V Set(int32_t v) { return _mm512_set1_epi16(static_cast<int16_t>(v)); }
    static V Load(const int16_t *p) { return _mm512_loadu_si512(p); }
    // packus works within 128-bit quarters; the permute restores order. (The
    // zero-masking form with a full mask is the same instruction; the plain
    // one trips a false uninitialised warning in GCC 12's header.)
    static B Pack(V a, V b) {
        const __m512i order = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
        return _mm512_maskz_permutexvar_epi64(0xFF, order, _mm512_packus_epi16(a, b));
    }
    static void StoreBytes(uint8_t *out, B b) { _mm512_storeu_si512(out, b); }
    static V Add(V a, V b) { return _mm512_add_epi16(a, b); }
    static V Sub(V a, V b) { return _mm512_sub_epi16(a, b); }
    static V SubSat(V a, V b) { return _mm512_subs_epi16(a, b); }
    static V Min(V a, V b) { return _mm512_min_epi16(a, b); }
    static V Max(V a, V b) { return _mm512_max_epi16(a, b); }
    static V MulRound(V a, V b) { return _mm512_mulhrs_epi16(a, b); }
    static V MulLo(V a, V b) { return _mm512_mullo_epi16(a, b); }
    static Count CountOf(int s) { return _mm_cvtsi32_si128(s); }
    static V ShiftLeft(V a, Count s) { return _mm512_sll_epi16(a, s); }
    static M Greater(V a, V b) { return _mm512_cmpgt_epi16_mask(a, b); }
    static V Select(M m, V a, V b) { return _mm512_mask_mov_epi16(b, m, a); }
#if defined(__i386__)
    static V DecrementWhere(V e, M m) {
        return _mm512_mask_add_epi16(e, m, e, _mm512_ternarylogic_epi32(e, e, e, 0xFF));
    }
#else
    static V DecrementWhere(V e, M m) { return _mm512_mask_sub_epi16(e, m, e, Set(1)); }
#endif
    static V SignOf(V x) { return _mm512_srai_epi16(x, 15); }
    // One masked minimum: the compare is the only cost of the tail.
    static V MinUpTo(V v, V t, V a, V b, V other) {
        return _mm512_mask_min_epi16(other, _mm512_cmple_epi16_mask(v, t), a, b);
    }
    static bool AnyWithin(V v0, V v1, V first, V span) {
        return (_mm512_cmple_epu16_mask(Sub(v0, first), span) |
                _mm512_cmple_epu16_mask(Sub(v1, first), span)) != 0;
    }
    static bool AnyAbove(V v0, V v1, V t) { return Greater(Max(v0, v1), t) != 0; }
    // A step reads two cache lines.
    static void StreamBytes(uint8_t *out, B b) {
        _mm512_stream_si512(reinterpret_cast<__m512i *>(out), b);
    }
    static void Fence() { _mm_sfence(); }
    static void Ahead(const int16_t *p) {
        _mm_prefetch(reinterpret_cast<const char *>(p), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char *>(p + 32), _MM_HINT_T0);
    }
#if defined(__i386__)
    // 32-bit x86 has 8 vector registers: 255 k as (k << 8) - k keeps one
    // constant fewer on the stack, and DecrementWhere adds all ones made in
    // a register.
    static V Times255(V k, V) { return Sub(_mm512_slli_epi16(k, 8), k); }
#else
    static V Times255(V k, V t) { return MulLo(k, t); }
#endif
    static void Opaque(V &v) { __asm__("" : "+v"(v)); }
    static B LoadBytes(const uint8_t *p) { return _mm512_loadu_si512(p); }
    static B SetBytes(uint8_t c) { return _mm512_set1_epi8(static_cast<char>(c)); }
    // acc | (a ^ b) in one instruction.
    static B OrXor(B acc, B a, B b) { return _mm512_ternarylogic_epi32(acc, a, b, 0xF6); }
    static bool NoBits(B b) { return _mm512_test_epi64_mask(b, b) == 0; }
};

}  // namespace

namespace avx512 {

QX_DEFINE_ROW_KERNELS
}  // namespace avx512
}  // namespace qx
