// The portable row: table lookups in plain C++, and the arithmetic mapping
// one sample at a time (the reference form of the vector kernels, never
// faster than a lookup).
#include <bit>
#include <cstring>

#include "kernels.h"
#include "ramp_kernel.h"

namespace qx {

namespace {

// One sample per lane: the same steps as the vector sets, with the 16-bit
// wrap-around and saturation written out.
struct Lanes {
    static constexpr std::ptrdiff_t kLanes = 1;
    using V = int16_t;
    using M = bool;
    using B = uint16_t;  // the 2 kLanes bytes of a step
    using Count = int;

    static V Wrap(int32_t v) { return static_cast<V>(v); }
    static V Set(int32_t v) { return Wrap(v); }
    static V Load(const int16_t *p) { return *p; }
    static uint8_t Byte(V v) { return static_cast<uint8_t>(Clamp64(v, 0, 255)); }
    static B Pack(V a, V b) {
        const uint8_t bytes[2] = {Byte(a), Byte(b)};
        B pair = 0;
        std::memcpy(&pair, bytes, sizeof pair);
        return pair;
    }
    static void StoreBytes(uint8_t *out, B b) { std::memcpy(out, &b, sizeof b); }
    static V Add(V a, V b) { return Wrap(a + b); }
    static V Sub(V a, V b) { return Wrap(a - b); }
    static V SubSat(V a, V b) { return static_cast<V>(Clamp64(a - b, INT16_MIN, INT16_MAX)); }
    static V Min(V a, V b) { return a < b ? a : b; }
    static V Max(V a, V b) { return a > b ? a : b; }
    static V MulRound(V a, V b) { return Wrap((int32_t{a} * b + 0x4000) >> 15); }
    static V MulLo(V a, V b) { return Wrap(int32_t{a} * b); }
    static Count CountOf(int s) { return s; }
    static V ShiftLeft(V a, Count s) { return Wrap(static_cast<uint16_t>(a) << s); }
    static M Greater(V a, V b) { return a > b; }
    static V Select(M m, V a, V b) { return m ? a : b; }
    static V MinUpTo(V v, V t, V a, V b, V other) { return v <= t ? Min(a, b) : other; }
    static V DecrementWhere(V e, M m) { return Wrap(e - (m ? 1 : 0)); }
    static V SignOf(V x) { return x < 0 ? V{-1} : V{0}; }
    static bool AnyWithin(V v0, V v1, V first, V span) {
        const auto width = static_cast<uint16_t>(span);
        return static_cast<uint16_t>(v0 - first) <= width ||
               static_cast<uint16_t>(v1 - first) <= width;
    }
    static bool AnyAbove(V v0, V v1, V t) { return v0 > t || v1 > t; }
    static void StreamBytes(uint8_t *out, B b) { StoreBytes(out, b); }
    static void Fence() {}
    static void Ahead(const int16_t *p) { (void)p; }
    static V Times255(V k, V t) { return MulLo(k, t); }
    static void Opaque(V &) {}
    static B LoadBytes(const uint8_t *p) {
        B b = 0;
        std::memcpy(&b, p, sizeof b);
        return b;
    }
    static B SetBytes(uint8_t c) { return static_cast<B>(c * 0x0101); }
    static B OrXor(B acc, B a, B b) { return static_cast<B>(acc | (a ^ b)); }
    static bool NoBits(B b) { return b == 0; }
};

// Table lookups write one machine word per step: the bytes of a word's
// worth of samples gathered in a register, each read straight from its
// sample (reading samples in pairs and taking them apart costs more where
// the table reads miss the first-level cache).
using Word = std::uintptr_t;
constexpr std::ptrdiff_t kWordBytes = sizeof(Word);
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// Looks up n (a multiple of the word size) entries for the indices at
// `idx`; signed indices address the table's middle (entry s + 32768 of
// `base`).
template <class Index>
void LookupWords(const Index *idx, std::ptrdiff_t n, const uint8_t *base, uint8_t *out) {
    for (std::ptrdiff_t i = 0; i < n; i += kWordBytes) {
        Word bytes = 0;
        for (std::ptrdiff_t j = 0; j < kWordBytes; ++j) bytes |= Word{base[idx[i + j]]} << (8 * j);
        std::memcpy(out + i, &bytes, kWordBytes);
    }
}

constexpr std::ptrdiff_t kIndexBlock = 256;

}  // namespace

namespace portable {

void Lookup16(const int16_t *in, std::ptrdiff_t n, const uint8_t *lut, uint8_t *out) {
    std::ptrdiff_t i = 0;
    if constexpr (kLittleEndian) {
        i = n & ~(kWordBytes - 1);
        LookupWords(in, i, lut + kOffset16, out);
    }
    for (; i < n; ++i) out[i] = lut[in[i] + kOffset16];
}

void LookupClamped(const int16_t *in, std::ptrdiff_t n, const uint8_t *lut, int64_t offset,
                   uint8_t *out) {
    // Offsets beyond these clamp every sample to one end of the table.
    const auto off = static_cast<int32_t>(Clamp64(offset, -32768, 98303));
    uint16_t idx[kIndexBlock];
    for (std::ptrdiff_t i = 0; i < n; i += kIndexBlock) {
        const std::ptrdiff_t count = Least(kIndexBlock, n - i);
        for (std::ptrdiff_t j = 0; j < count; ++j)
            idx[j] = static_cast<uint16_t>(Clamp64(in[i + j] + off, 0, 65535));
        LookupIndices(idx, count, lut, out + i);
    }
}

void LookupIndices(const uint16_t *idx, std::ptrdiff_t n, const uint8_t *lut, uint8_t *out) {
    std::ptrdiff_t i = 0;
    if constexpr (kLittleEndian) {
        i = n & ~(kWordBytes - 1);
        LookupWords(idx, i, lut, out);
    }
    for (; i < n; ++i) out[i] = lut[idx[i]];
}

QX_DEFINE_ROW_KERNELS
}  // namespace portable
}  // namespace qx
