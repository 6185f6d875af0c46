// The NEON row (AArch64): 8 samples per lane vector, 16 per step. NEON is
// part of every AArch64 processor, so the file needs no target flag and the
// row no support test. It looks up with the portable row's lookups: NEON
// has no byte gather from a table of 65536 entries.
#include <arm_neon.h>

#include "kernels.h"
#include "ramp_kernel.h"

namespace qx {

namespace {

struct Lanes {
    static constexpr std::ptrdiff_t kLanes = 8;
    using V = int16x8_t;
    using M = uint16x8_t;  // all ones in the lanes that hold
    using B = uint8x16_t;
    using Count = int16x8_t;  // a shift count in every lane

    static V Set(int32_t v) { return vdupq_n_s16(static_cast<int16_t>(v)); }
    static V Load(const int16_t *p) { return vld1q_s16(p); }
    static B Pack(V a, V b) { return vcombine_u8(vqmovun_s16(a), vqmovun_s16(b)); }
    static void StoreBytes(uint8_t *out, B b) { vst1q_u8(out, b); }
    static V Add(V a, V b) { return vaddq_s16(a, b); }
    static V Sub(V a, V b) { return vsubq_s16(a, b); }
    static V SubSat(V a, V b) { return vqsubq_s16(a, b); }
    static V Min(V a, V b) { return vminq_s16(a, b); }
    static V Max(V a, V b) { return vmaxq_s16(a, b); }
    // (2 a b + 2^15) >> 16 = round(a b / 2^15), the product of two lanes
    // saturating only for -32768 squared, which the mapping never forms.
    static V MulRound(V a, V b) { return vqrdmulhq_s16(a, b); }
    static V MulLo(V a, V b) { return vmulq_s16(a, b); }
    static V Times255(V k, V t) { return MulLo(k, t); }
    static Count CountOf(int s) { return vdupq_n_s16(static_cast<int16_t>(s)); }
    static V ShiftLeft(V a, Count s) { return vshlq_s16(a, s); }
    static M Greater(V a, V b) { return vcgtq_s16(a, b); }
    static V Select(M m, V a, V b) { return vbslq_s16(m, a, b); }
    static V DecrementWhere(V e, M m) { return vaddq_s16(e, vreinterpretq_s16_u16(m)); }
    static V SignOf(V x) { return vshrq_n_s16(x, 15); }
    static V MinUpTo(V v, V t, V a, V b, V other) {
        return vbslq_s16(vcleq_s16(v, t), Min(a, b), other);
    }
    static bool AnyWithin(V v0, V v1, V first, V span) {
        const uint16x8_t width = vreinterpretq_u16_s16(span);
        const uint16x8_t in0 = vcleq_u16(vreinterpretq_u16_s16(Sub(v0, first)), width);
        const uint16x8_t in1 = vcleq_u16(vreinterpretq_u16_s16(Sub(v1, first)), width);
        return vmaxvq_u16(vorrq_u16(in0, in1)) != 0;
    }
    static bool AnyAbove(V v0, V v1, V t) { return vmaxvq_u16(Greater(Max(v0, v1), t)) != 0; }
    // Plain stores: AArch64's non-temporal pair stores would need the
    // bytes in general registers.
    static void StreamBytes(uint8_t *out, B b) { StoreBytes(out, b); }
    static void Fence() {}
    static void Ahead(const int16_t *p) { __builtin_prefetch(p); }
    static void Opaque(V &v) { __asm__("" : "+w"(v)); }
    static B LoadBytes(const uint8_t *p) { return vld1q_u8(p); }
    static B SetBytes(uint8_t c) { return vdupq_n_u8(c); }
    static B OrXor(B acc, B a, B b) { return vorrq_u8(acc, veorq_u8(a, b)); }
    static bool NoBits(B b) { return vmaxvq_u8(b) == 0; }
};

}  // namespace

namespace neon {

QX_DEFINE_ROW_KERNELS
}  // namespace neon
}  // namespace qx
