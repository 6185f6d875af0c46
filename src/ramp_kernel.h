// The arithmetic mapping and the table check, written once over a set of
// lane operations. Each instruction-set file defines its `Lanes` (16-bit
// lanes V with masks M, bytes B) and includes this file, so the same steps
// run at every width and give the same bytes; everything here has internal
// linkage, so no instance compiled for one instruction set can be taken by
// the linker for another.
//
// What a Lanes provides is the concept LaneSet below: a row whose Lanes
// lacks an operation fails to compile with that operation's name.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernel_row.h"

#if defined(__GNUC__)
#define QX_INLINE inline __attribute__((always_inline))
#define QX_NOINLINE __attribute__((noinline))
#else
#define QX_INLINE inline
#define QX_NOINLINE
#endif

namespace qx {
namespace {

// The lane operations of a row (V: kLanes 16-bit lanes; M: a lane mask; B:
// the 2 kLanes bytes of a step; Count: a shift count), each a static
// member function of the row's Lanes.
template <class L>
concept LaneSet = requires(typename L::V v, typename L::M m, typename L::B b, typename L::Count c,
                           const int16_t *samples, const uint8_t *bytes, uint8_t *out,
                           typename L::V &ref) {
    { L::kLanes } -> std::convertible_to<std::ptrdiff_t>;
    // Set (all lanes), Load; Pack (two V to the bytes of a step, with
    // unsigned saturation) and StoreBytes.
    { L::Set(int32_t{0}) } -> std::same_as<typename L::V>;
    { L::Load(samples) } -> std::same_as<typename L::V>;
    { L::Pack(v, v) } -> std::same_as<typename L::B>;
    { L::StoreBytes(out, b) } -> std::same_as<void>;
    // Lane arithmetic, wrapping modulo 2^16 except SubSat (signed
    // saturation); MulRound is round(a b / 2^15), MulLo the low half.
    { L::Add(v, v) } -> std::same_as<typename L::V>;
    { L::Sub(v, v) } -> std::same_as<typename L::V>;
    { L::SubSat(v, v) } -> std::same_as<typename L::V>;
    { L::Min(v, v) } -> std::same_as<typename L::V>;
    { L::Max(v, v) } -> std::same_as<typename L::V>;
    { L::MulLo(v, v) } -> std::same_as<typename L::V>;
    { L::MulRound(v, v) } -> std::same_as<typename L::V>;
    // 255 k for k and the constant 255 in t (a row may shift instead).
    { L::Times255(v, v) } -> std::same_as<typename L::V>;
    { L::CountOf(0) } -> std::same_as<typename L::Count>;
    { L::ShiftLeft(v, c) } -> std::same_as<typename L::V>;
    // Greater (a mask), Select(m, if_true, if_false), DecrementWhere(e, m),
    // SignOf(x) (all ones in the lanes where x < 0, as lanes),
    // MinUpTo(v, t, a, b, other) (min(a, b) where v <= t, else other).
    { L::Greater(v, v) } -> std::same_as<typename L::M>;
    { L::Select(m, v, v) } -> std::same_as<typename L::V>;
    { L::DecrementWhere(v, m) } -> std::same_as<typename L::V>;
    { L::SignOf(v) } -> std::same_as<typename L::V>;
    { L::MinUpTo(v, v, v, v, v) } -> std::same_as<typename L::V>;
    // Opaque hides a constant from the optimiser; Ahead(p) fetches the
    // samples of a step at p into the cache.
    { L::Opaque(ref) } -> std::same_as<void>;
    { L::Ahead(samples) } -> std::same_as<void>;
    // StreamBytes stores the bytes of a step to an aligned address past the
    // caches; Fence orders those stores before later ones.
    { L::StreamBytes(out, b) } -> std::same_as<void>;
    { L::Fence() } -> std::same_as<void>;
    // The byte compares of the table check: OrXor(acc, a, b) = acc | (a ^ b).
    { L::LoadBytes(bytes) } -> std::same_as<typename L::B>;
    { L::SetBytes(uint8_t{0}) } -> std::same_as<typename L::B>;
    { L::OrXor(b, b, b) } -> std::same_as<typename L::B>;
    { L::NoBits(b) } -> std::same_as<bool>;
    // AnyWithin(v0, v1, first, span): whether a lane of v0 or v1 lies in
    // first .. first + span (compared unsigned).
    { L::AnyWithin(v, v, v, v) } -> std::same_as<bool>;
    // AnyAbove(v0, v1, t): whether a lane of v0 or v1 is greater than t.
    { L::AnyAbove(v, v, v) } -> std::same_as<bool>;
};

// Plain helpers instead of std::min and std::clamp: a template instance
// from a standard header is shared between files, and the linker could keep
// the copy compiled for a wider instruction set than the caller's.
QX_INLINE std::ptrdiff_t Least(std::ptrdiff_t a, std::ptrdiff_t b) { return a < b ? a : b; }
QX_INLINE int64_t Clamp64(int64_t v, int64_t low, int64_t high) {
    return v < low ? low : v > high ? high : v;
}

// How far ahead of a step its samples are fetched into the cache. On large
// images the hardware's own prefetch alone leaves the kernel waiting for
// memory (a quarter of the time at 4096 x 4096 on the machine measured).
constexpr std::ptrdiff_t kAheadSamples = 4096;

enum class Shape { LowerEdge, Clamped, Double };
// The correction: none (the estimate alone), by u > h, or by the sign of h - u.
enum Correction { kNone = 0, kNarrow = 1, kWide = 2 };
// The tail: none, the value 0 (a zeroed record), another value, or the
// table's own bytes (kTableTail: the steps with a sample above the built
// span take those samples' bytes from the table). A lower-edge window also
// has kOpenTop: no sample needs the upper clamp of k
// (see OpenTop), so the mapping is one saturated difference.
enum Tail { kNoTail = 0, kZeroTail = 1, kValueTail = 2, kOpenTop = 3, kTableTail = 4 };

// bytes[i] = table[clamp(in[i] + offset, 0, 65535)] for the samples
// in[i] > last, i < n: the tail of a step taken from the table. Out of line
// and given plain values, so that the kernel's constants stay in registers.
QX_NOINLINE void TakeTailFromTable(const int16_t *in, std::ptrdiff_t n, int16_t last,
                                   const uint8_t *table, int64_t offset, uint8_t *bytes) {
    // Without a branch per sample: whether a sample lies in the tail is as
    // random as the image.
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const uint8_t entry = table[Clamp64(in[i] + offset, 0, kLutSize - 1)];
        bytes[i] = in[i] > last ? entry : bytes[i];
    }
}

// Lane offsets 0, 1, 2, ...: the samples of a generated step.
alignas(64) constexpr int16_t kIota[64] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
    22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
    44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};

// Whether a lower-edge window may leave k = saturated v - lo unclamped
// above: every k from W up gives a value of 255 or more (the corrected ramp
// is exact for every k < 2^15, the estimate never falls with k), so the
// clamp matters only where the window's top lies above the effective
// samples and samples beyond them exist. A tail of 255 starts above the
// window (it is then never below hi) and needs nothing either.
inline bool OpenTop(const ArithmeticMap &m) {
    const bool topInside = m.lower.kMax == m.lower.width;
    if (m.hasTail) return m.tailValue == 255 && topInside;
    return topInside || m.sampleHigh == INT16_MAX;
}

template <LaneSet L>
struct WindowLanes {
    typename L::V clampLow, clampHigh, lo, kMax, width, half, multiplier;
    typename L::Count shift;

    explicit WindowLanes(const RampLanes &r)
        : clampLow(L::Set(r.clampLow)),
          clampHigh(L::Set(r.clampHigh)),
          lo(L::Set(r.lo)),
          kMax(L::Set(r.kMax)),
          width(L::Set(r.width)),
          half(L::Set(r.half)),
          multiplier(L::Set(r.multiplier)),
          shift(L::CountOf(r.shift)) {
        // Without this the compiler turns the multiply by W back into
        // shifts and adds where W is a known constant.
        L::Opaque(width);
    }
};

template <LaneSet L, Shape kShape, int kCorrection, int kTail>
struct Kernel {
    using V = typename L::V;
    WindowLanes<L> lower, upper;
    V times255, sampleLow, sampleHigh, split, tailStart, tailValue, tailK, rotation, rotatedLo;
    // A table tail: the samples above tailStart take table[clamp(s + offset)].
    int16_t tailLast;
    const uint8_t *table;
    int64_t tableOffset;

    // A zero tail above t rotates the samples: a = v + (32767 - t) (modulo
    // 2^16) keeps the order of the samples up to t and puts those above it
    // below them all, so k = saturated a - (lo + 32767 - t) is v - lo up to
    // t and negative (a value of 0) above it. Both constants fit int16
    // since lo <= t.
    explicit Kernel(const ArithmeticMap &m)
        : lower(m.lower),
          upper(m.upper),
          times255(L::Set(255)),
          sampleLow(L::Set(m.sampleLow)),
          sampleHigh(L::Set(m.sampleHigh)),
          split(L::Set(m.split)),
          tailStart(L::Set(m.tailStart)),
          tailValue(L::Set(m.tailValue)),
          tailK(L::Set(m.tailK)),
          rotation(L::Set(INT16_MAX - int32_t{m.tailStart})),
          rotatedLo(L::Set(int32_t{m.lower.lo} + INT16_MAX - m.tailStart)),
          tailLast(m.tailStart),
          table(m.tailTable),
          tableOffset(m.tailOffset) {
        L::Opaque(times255);
    }

    // The ramp value of k (K = k << shift), estimated and corrected.
    QX_INLINE V Ramp(const WindowLanes<L> &w, V k, V scaled) const {
        const V e = L::MulRound(scaled, w.multiplier);
        if constexpr (kCorrection == kNone) {
            return e;
        } else {
            if constexpr (kCorrection == kNarrow) {
                const V u = L::Sub(L::MulLo(e, w.width), L::Times255(k, times255));
                return L::DecrementWhere(e, L::Greater(u, w.half));
            } else {
                // h - u lies in [-W, W): its sign is the correction, with no
                // constant. (Here 255 k is a multiply on every set: with the
                // shifted form the 32-bit AVX-512 kernel ran a fifth slower.)
                const V u = L::Sub(L::MulLo(e, w.width), L::MulLo(k, times255));
                return L::Add(e, L::SignOf(L::Sub(w.half, u)));
            }
        }
    }

    QX_INLINE V Clamped(const WindowLanes<L> &w, V v) const {
        const V k = L::Sub(L::Min(L::Max(v, w.clampLow), w.clampHigh), w.lo);
        return Ramp(w, k, L::ShiftLeft(k, w.shift));
    }

    // Values of kLanes samples; lower-edge values may be below 0 or 256,
    // which the saturating pack makes 0 and 255.
    QX_INLINE V Map(V v) const {
        if constexpr (kShape == Shape::LowerEdge) {
            V k;
            if constexpr (kTail == kZeroTail)
                k = L::SubSat(L::Add(v, rotation), rotatedLo);
            else if constexpr (kTail == kValueTail)
                k = L::MinUpTo(v, tailStart, L::SubSat(v, lower.lo), lower.kMax, tailK);
            else if constexpr (kTail == kOpenTop || kTail == kTableTail)
                // A table tail starts at or above the window's top (the
                // builder writes the window whole), so the built span needs
                // no upper clamp either, and the tail's bytes are the table's.
                k = L::SubSat(v, lower.lo);
            else
                k = L::Min(L::SubSat(v, lower.lo), lower.kMax);
            return Ramp(lower, k, k);
        } else {
            V q;
            if constexpr (kShape == Shape::Clamped) {
                q = Clamped(lower, v);
            } else {
                const V s = L::Min(L::Max(v, sampleLow), sampleHigh);
                q = L::Select(L::Greater(s, split), Clamped(upper, s), Clamped(lower, s));
            }
            // The tail starts inside the effective samples, so the raw
            // sample compares as the clamped one would.
            if constexpr (kTail == kValueTail)
                q = L::Select(L::Greater(v, tailStart), tailValue, q);
            return q;
        }
    }

    QX_INLINE typename L::B Bytes(V a, V b) const { return L::Pack(Map(a), Map(b)); }

    // The bytes of the step at `in`. With a table tail, a step holding a
    // sample above the built span takes those samples' bytes from the table
    // and counts in `taken`.
    QX_INLINE typename L::B StepBytes(const int16_t *in, std::ptrdiff_t &taken) const {
        const V a = L::Load(in), b = L::Load(in + L::kLanes);
        typename L::B bytes = Bytes(a, b);
        if constexpr (kTail == kTableTail) {
            if (L::AnyAbove(a, b, tailStart)) {
                uint8_t step[2 * L::kLanes];
                L::StoreBytes(step, bytes);
                TakeTailFromTable(in, 2 * L::kLanes, tailLast, table, tableOffset, step);
                bytes = L::LoadBytes(step);
                ++taken;
            }
        }
        return bytes;
    }

    QX_INLINE void Step(const int16_t *in, uint8_t *out, std::ptrdiff_t &taken) const {
        L::StoreBytes(out, StepBytes(in, taken));
    }

    // The bytes of in[0 .. n) into out; returns how many samples that is.
    // With a table tail the run stops after a stretch of samples where more
    // than a quarter of the steps took bytes from the table: the caller
    // looks up the rest, which is then faster.
    std::ptrdiff_t Run(const int16_t *in, std::ptrdiff_t n, uint8_t *out) const {
        // A local copy: the byte stores could alias the object the constants
        // live in, which would make the compiler reload them after each one.
        const Kernel k = *this;
        constexpr std::ptrdiff_t kStep = 2 * L::kLanes;
        // With a table tail the steps are counted in stretches of 4096
        // samples: short enough that an image mostly in the tail costs
        // little more than its lookup. Other runs are one stretch.
        constexpr std::ptrdiff_t kCounted = 4096;
        const std::ptrdiff_t stretch = kTail == kTableTail ? kCounted : n;
        std::ptrdiff_t taken = 0;
        const auto too_many = [&taken](std::ptrdiff_t done, std::ptrdiff_t all) {
            const bool many = taken * kStep * 4 > kCounted && done < all;
            taken = 0;
            return kTail == kTableTail && many;
        };
        std::ptrdiff_t i = 0;
        if (n >= 2 * kStep) {
            // One step at the start, then steps whose stores each fill one
            // aligned vector of bytes: a store across two cache lines costs
            // two, and the samples of a large image rarely start aligned.
            k.Step(in, out, taken);
            i = kStep - static_cast<std::ptrdiff_t>(reinterpret_cast<std::uintptr_t>(out) % kStep);
        }
        if (n >= kStreamMinSamples) {
            // The bytes of a long run go straight to memory: the cache could
            // not keep them anyway, and reading each line of the output in
            // before it is written costs a quarter of the memory traffic.
            while (i + kStep <= n) {
                const std::ptrdiff_t end = n - i > stretch ? i + stretch : n;
                for (; i + kStep <= end; i += kStep) {
                    L::StreamBytes(out + i, k.StepBytes(in + i, taken));
                    L::Ahead(in + i + kAheadSamples);
                }
                if (too_many(i, n)) {
                    L::Fence();
                    return i;
                }
            }
            L::Fence();
        }
        while (i + kStep <= n) {
            const std::ptrdiff_t end = n - i > stretch ? i + stretch : n;
            for (; i + kStep <= end; i += kStep) {
                k.Step(in + i, out + i, taken);
                L::Ahead(in + i + kAheadSamples);
            }
            if (too_many(i, n)) return i;
        }
        if (i == n) return n;
        if (n >= kStep) {
            // The rest as one more step over the last samples, rewriting a
            // few bytes with the values they already hold.
            k.Step(in + n - kStep, out + n - kStep, taken);
            return n;
        }
        // A run shorter than a step goes through a padded copy.
        int16_t samples[kStep] = {};
        uint8_t bytes[kStep];
        std::memcpy(samples, in, static_cast<std::size_t>(n) * sizeof(int16_t));
        k.Step(samples, bytes, taken);
        std::memcpy(out, bytes, static_cast<std::size_t>(n));
        return n;
    }

    // Whether the bytes of the samples first .. first + n - 1 (all within
    // int16) are entries[0 .. n): the samples are made in registers and the
    // bytes compared there, with nothing written.
    bool MatchesRamp(int16_t first, std::ptrdiff_t n, const uint8_t *entries) const {
        const Kernel k = *this;
        constexpr std::ptrdiff_t kStep = 2 * L::kLanes;
        const auto at = [](std::ptrdiff_t sample) { return L::Set(static_cast<int32_t>(sample)); };
        const V iota0 = L::Load(kIota), iota1 = L::Load(kIota + L::kLanes);
        if (n < kStep) {
            // The lanes past the last sample may wrap; their bytes are left out.
            uint8_t bytes[kStep];
            L::StoreBytes(bytes, k.Bytes(L::Add(at(first), iota0), L::Add(at(first), iota1)));
            return std::memcmp(bytes, entries, static_cast<std::size_t>(n)) == 0;
        }
        const V step = L::Set(kStep);
        V a = L::Add(at(first), iota0), b = L::Add(at(first), iota1);
        auto differ = L::SetBytes(0);
        std::ptrdiff_t i = 0;
        for (; i + kStep <= n; i += kStep) {
            differ = L::OrXor(differ, k.Bytes(a, b), L::LoadBytes(entries + i));
            a = L::Add(a, step);
            b = L::Add(b, step);
        }
        if (i < n) {
            // The last step again over the last samples.
            const V last = at(first + n - kStep);
            differ = L::OrXor(differ, k.Bytes(L::Add(last, iota0), L::Add(last, iota1)),
                              L::LoadBytes(entries + n - kStep));
        }
        return L::NoBits(differ);
    }
};

// Calls use(kernel) with the kernel of the map and estimate.
template <class L, Shape kShape, int kCorrection, class Use>
void WithTail(const ArithmeticMap &map, Use use) {
    if (map.hasTail && map.tailTable != nullptr) {
        use(Kernel<L, kShape, kCorrection, kTableTail>(map));
    } else if constexpr (kShape == Shape::LowerEdge) {
        if (OpenTop(map))
            use(Kernel<L, kShape, kCorrection, kOpenTop>(map));
        else if (!map.hasTail)
            use(Kernel<L, kShape, kCorrection, kNoTail>(map));
        else if (map.tailValue == 0 && map.tailStart >= map.lower.lo)
            use(Kernel<L, kShape, kCorrection, kZeroTail>(map));
        else
            use(Kernel<L, kShape, kCorrection, kValueTail>(map));
    } else {
        if (!map.hasTail)
            use(Kernel<L, kShape, kCorrection, kNoTail>(map));
        else
            use(Kernel<L, kShape, kCorrection, kValueTail>(map));
    }
}

template <class L, Shape kShape, class Use>
void WithCorrection(const ArithmeticMap &map, Estimate estimate, Use use) {
    const bool wide = map.lower.wide || (map.isDouble && map.upper.wide);
    if (estimate == Estimate::Alone)
        WithTail<L, kShape, kNone>(map, use);
    else if (wide)
        WithTail<L, kShape, kWide>(map, use);
    else
        WithTail<L, kShape, kNarrow>(map, use);
}

template <class L, class Use>
void WithKernel(const ArithmeticMap &map, Estimate estimate, Use use) {
    if (map.isDouble)
        WithCorrection<L, Shape::Double>(map, estimate, use);
    else if (map.lower.lowerEdge)
        WithCorrection<L, Shape::LowerEdge>(map, estimate, use);
    else
        WithCorrection<L, Shape::Clamped>(map, estimate, use);
}

template <class L>
std::ptrdiff_t MapRunOf(const ArithmeticMap &map, Estimate estimate, const int16_t *in,
                        std::ptrdiff_t n, uint8_t *out) {
    std::ptrdiff_t done = 0;
    WithKernel<L>(map, estimate, [&](const auto &kernel) { done = kernel.Run(in, n, out); });
    return done;
}

// Whether the kernel's bytes for the samples first .. first + n - 1 are
// entries[0 .. n).
template <class L>
bool RampMatchesOf(const ArithmeticMap &map, Estimate estimate, int16_t first, std::ptrdiff_t n,
                   const uint8_t *entries) {
    bool same = false;
    WithKernel<L>(map, estimate,
                  [&](const auto &kernel) { same = kernel.MatchesRamp(first, n, entries); });
    return same;
}

// True when every byte of p[0..n) is c.
template <class L>
bool AllBytesAre(const uint8_t *p, std::ptrdiff_t n, uint8_t c) {
    constexpr std::ptrdiff_t kStep = 2 * L::kLanes;
    const auto value = L::SetBytes(c);
    // Four accumulators: one would chain every step on the latency of the
    // logic operation.
    auto a0 = L::SetBytes(0), a1 = a0, a2 = a0, a3 = a0;
    std::ptrdiff_t i = 0;
    for (; i + 4 * kStep <= n; i += 4 * kStep) {
        a0 = L::OrXor(a0, L::LoadBytes(p + i), value);
        a1 = L::OrXor(a1, L::LoadBytes(p + i + kStep), value);
        a2 = L::OrXor(a2, L::LoadBytes(p + i + 2 * kStep), value);
        a3 = L::OrXor(a3, L::LoadBytes(p + i + 3 * kStep), value);
    }
    for (; i + kStep <= n; i += kStep) a0 = L::OrXor(a0, L::LoadBytes(p + i), value);
    if (i < n && n >= kStep) a0 = L::OrXor(a0, L::LoadBytes(p + n - kStep), value);
    bool same = L::NoBits(a0) && L::NoBits(a1) && L::NoBits(a2) && L::NoBits(a3);
    if (i < n && n < kStep)
        for (; i < n; ++i) same = same && p[i] == c;
    return same;
}

// Compares the table with the kernel stretch by stretch, in blocks: the
// constant stretches with one byte of the kernel, the varying ones with the
// kernel run over their samples. For each block that differs it calls
// differs(first sample, entries, n, kernel bytes or nullptr, constant),
// which returns whether to go on. With `ramps_first` the varying stretches
// go first: where the estimate alone differs from the table, it differs
// there, and a check stops early. Returns false when it was stopped.
template <class L, class Differs>
bool CompareStretches(const ArithmeticMap &map, Estimate estimate, const uint8_t *lut,
                      int64_t offset, bool ramps_first, Differs differs) {
    constexpr std::ptrdiff_t kBlock = 2048;
    const Stretches stretches = StretchesOf(map);
    int16_t samples[kBlock];
    uint8_t bytes[kBlock];
    for (int pass = ramps_first ? 0 : 2; pass < 3; ++pass) {
        for (int i = 0; i < stretches.count; ++i) {
            // A check that stops early takes the constant stretches from the
            // top: a 12-bit table's stale tail, the last, differs most often.
            const int s = pass == 1 ? stretches.count - 1 - i : i;
            const Stretch &st = stretches.list[s];
            if (pass < 2 && st.ramp != (pass == 0)) continue;
            uint8_t c = 0;
            if (!st.ramp) MapRunOf<L>(map, estimate, &st.first, 1, &c);
            const std::ptrdiff_t count = std::ptrdiff_t{st.last} - st.first + 1;
            for (std::ptrdiff_t done = 0; done < count; done += kBlock) {
                const std::ptrdiff_t n = Least(count - done, kBlock);
                const int64_t first = int64_t{st.first} + done;
                const uint8_t *entries = lut + (first + offset);
                if (st.ramp) {
                    const auto from = static_cast<int16_t>(first);
                    if (RampMatchesOf<L>(map, estimate, from, n, entries)) continue;
                    // The bytes themselves, for the caller to see where.
                    for (std::ptrdiff_t i = 0; i < n; ++i)
                        samples[i] = static_cast<int16_t>(from + static_cast<int16_t>(i));
                    MapRunOf<L>(map, estimate, samples, n, bytes);
                    if (!differs(first, entries, n, bytes, c)) return false;
                } else if (!AllBytesAre<L>(entries, n, c) &&
                           !differs(first, entries, n, nullptr, c)) {
                    return false;
                }
            }
        }
        if (pass == 1) break;
    }
    return true;
}

// True when every effective sample's entry is the kernel's byte.
template <class L>
bool TableMatchesOf(const ArithmeticMap &map, Estimate estimate, const uint8_t *lut,
                    int64_t offset) {
    const auto stop = [](int64_t, const uint8_t *, std::ptrdiff_t, const uint8_t *, uint8_t) {
        return false;
    };
    return CompareStretches<L>(map, estimate, lut, offset, true, stop);
}

// The samples first .. last whose entries differ from the kernel's bytes
// (first > last when none do), to the first and the last difference.
template <class L>
SampleSpan TableDifferencesOf(const ArithmeticMap &map, Estimate estimate, const uint8_t *lut,
                              int64_t offset) {
    SampleSpan span{1, 0};
    const auto note = [&span](int64_t first, const uint8_t *entries, std::ptrdiff_t n,
                              const uint8_t *bytes, uint8_t c) {
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            if (entries[i] == (bytes != nullptr ? bytes[i] : c)) continue;
            if (span.first > span.last) span.first = static_cast<int16_t>(first + i);
            span.last = static_cast<int16_t>(first + i);
        }
        return true;
    };
    CompareStretches<L>(map, estimate, lut, offset, false, note);
    return span;
}

// Looks up again every step of the run with a sample in first .. last
// (whose entries differ from the kernel's bytes); returns the number of
// steps looked up.
template <class L>
std::ptrdiff_t PatchRunOf(const int16_t *in, std::ptrdiff_t n, const uint8_t *lut, int64_t offset,
                          SampleSpan differing, uint8_t *out) {
    constexpr std::ptrdiff_t kStep = 2 * L::kLanes;
    const auto first = L::Set(differing.first);
    const auto span = L::Set(static_cast<int16_t>(static_cast<uint16_t>(differing.last) -
                                                  static_cast<uint16_t>(differing.first)));
    std::ptrdiff_t patched = 0;
    const auto patch = [&](std::ptrdiff_t at, std::ptrdiff_t count) {
        ++patched;
        for (std::ptrdiff_t i = at; i < at + count; ++i)
            out[i] = lut[Clamp64(in[i] + offset, 0, kLutSize - 1)];
    };
    std::ptrdiff_t i = 0;
    for (; i + kStep <= n; i += kStep)
        if (L::AnyWithin(L::Load(in + i), L::Load(in + i + L::kLanes), first, span))
            patch(i, kStep);
    const auto lo = static_cast<uint16_t>(differing.first);
    const auto width = static_cast<uint16_t>(static_cast<uint16_t>(differing.last) - lo);
    for (; i < n; ++i)
        if (static_cast<uint16_t>(static_cast<uint16_t>(in[i]) - lo) <= width) patch(i, 1);
    return patched;
}

}  // namespace
}  // namespace qx

// The row's mapping, check, search for differences and patching, defined
// in the including file's row namespace over its Lanes.
#define QX_DEFINE_ROW_KERNELS                                                                    \
    static_assert(LaneSet<Lanes>, "the row's Lanes lacks a lane operation");                     \
    std::ptrdiff_t MapRun(const ArithmeticMap &map, Estimate estimate, const int16_t *in,        \
                          std::ptrdiff_t n, uint8_t *out) {                                      \
        return MapRunOf<Lanes>(map, estimate, in, n, out);                                       \
    }                                                                                            \
    bool TableMatches(const ArithmeticMap &map, Estimate estimate, const uint8_t *lut,           \
                      int64_t offset) {                                                          \
        return TableMatchesOf<Lanes>(map, estimate, lut, offset);                                \
    }                                                                                            \
    SampleSpan TableDifferences(const ArithmeticMap &map, Estimate estimate, const uint8_t *lut, \
                                int64_t offset) {                                                \
        return TableDifferencesOf<Lanes>(map, estimate, lut, offset);                            \
    }                                                                                            \
    std::ptrdiff_t PatchRun(const int16_t *in, std::ptrdiff_t n, const uint8_t *lut,             \
                            int64_t offset, SampleSpan differing, uint8_t *out) {                \
        return PatchRunOf<Lanes>(in, n, lut, offset, differing, out);                            \
    }
