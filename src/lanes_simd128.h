// The lane operations of the WebAssembly SIMD128 row (the LaneSet of
// ramp_kernel.h): eight int16 lanes a vector, sixteen bytes a step. In a
// header so that the web package's one-pass RGBA kernel (web/wasm) maps its
// samples with the row's own steps. Internal linkage, as every row's lanes.
#pragma once

#include <wasm_simd128.h>

#include <cstddef>
#include <cstdint>

namespace qx {

namespace {

struct Lanes {
    static constexpr std::ptrdiff_t kLanes = 8;
    using V = v128_t;  // eight int16 lanes
    using M = v128_t;  // all ones in the lanes that hold
    using B = v128_t;  // sixteen bytes
    using Count = uint32_t;

    static V Set(int32_t v) { return wasm_i16x8_splat(static_cast<int16_t>(v)); }
    static V Load(const int16_t *p) { return wasm_v128_load(p); }
    static B Pack(V a, V b) { return wasm_u8x16_narrow_i16x8(a, b); }
    static void StoreBytes(uint8_t *out, B b) { wasm_v128_store(out, b); }
    static V Add(V a, V b) { return wasm_i16x8_add(a, b); }
    static V Sub(V a, V b) { return wasm_i16x8_sub(a, b); }
    static V SubSat(V a, V b) { return wasm_i16x8_sub_sat(a, b); }
    static V Min(V a, V b) { return wasm_i16x8_min(a, b); }
    static V Max(V a, V b) { return wasm_i16x8_max(a, b); }
    // (a b + 2^14) >> 15 = round(a b / 2^15), saturating only for -32768
    // squared, which the mapping never forms.
    static V MulRound(V a, V b) { return wasm_i16x8_q15mulr_sat(a, b); }
    static V MulLo(V a, V b) { return wasm_i16x8_mul(a, b); }
    static V Times255(V k, V t) { return MulLo(k, t); }
    static Count CountOf(int s) { return static_cast<Count>(s); }
    static V ShiftLeft(V a, Count s) { return wasm_i16x8_shl(a, s); }
    static M Greater(V a, V b) { return wasm_i16x8_gt(a, b); }
    static V Select(M m, V a, V b) { return wasm_v128_bitselect(a, b, m); }
    static V DecrementWhere(V e, M m) { return wasm_i16x8_add(e, m); }
    static V SignOf(V x) { return wasm_i16x8_shr(x, 15); }
    static V MinUpTo(V v, V t, V a, V b, V other) {
        return wasm_v128_bitselect(Min(a, b), other, wasm_i16x8_le(v, t));
    }
    static bool AnyWithin(V v0, V v1, V first, V span) {
        const v128_t in0 = wasm_u16x8_le(Sub(v0, first), span);
        const v128_t in1 = wasm_u16x8_le(Sub(v1, first), span);
        return wasm_v128_any_true(wasm_v128_or(in0, in1));
    }
    static bool AnyAbove(V v0, V v1, V t) { return wasm_v128_any_true(Greater(Max(v0, v1), t)); }
    static void StreamBytes(uint8_t *out, B b) { StoreBytes(out, b); }
    static void Fence() {}
    static void Ahead(const int16_t *) {}
    // No register constraint to hide a value behind: the engine's compiler
    // sees the module's code, not this one's constants, anyway.
    static void Opaque(V &) {}
    static B LoadBytes(const uint8_t *p) { return wasm_v128_load(p); }
    static B SetBytes(uint8_t c) { return wasm_u8x16_splat(c); }
    static B OrXor(B acc, B a, B b) { return wasm_v128_or(acc, wasm_v128_xor(a, b)); }
    static bool NoBits(B b) { return !wasm_v128_any_true(b); }
};

}  // namespace

}  // namespace qx
