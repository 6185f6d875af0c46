#include "window_rgba.h"

#include <cstring>
#include <type_traits>

#if defined(__wasm_simd128__)
#include "convert.h"
#include "lanes_simd128.h"
#include "ramp_kernel.h"
#endif

namespace quelix::web {
namespace {

inline uint32_t Opaque(uint8_t gray) { return 0xFF000000u | gray * 0x010101u; }

inline void Store(uint8_t *rgba, std::ptrdiff_t i, uint8_t gray) {
    const uint32_t pixel = Opaque(gray);
    std::memcpy(rgba + 4 * i, &pixel, 4);
}

#if defined(__wasm_simd128__)
using qx::Lanes;
constexpr std::ptrdiff_t kStep = 2 * Lanes::kLanes;

// Eight opaque pixels from the kernel's values of eight samples (int16
// lanes): packed to bytes with saturation beside eight 255s, then each gray
// put in the R, G and B bytes of its pixel and a 255 in its alpha byte, four
// pixels a byte swizzle. The swizzles' indices are constants below 16, which
// engines compile to one byte shuffle (pshufb on x86) each.
QX_INLINE void SpreadLanes(v128_t values, uint8_t *rgba) {
    const v128_t bytes = wasm_u8x16_narrow_i16x8(values, wasm_i16x8_splat(255));
    wasm_v128_store(rgba, wasm_i8x16_swizzle(bytes, wasm_i8x16_const(0, 0, 0, 8, 1, 1, 1, 8, 2, 2,
                                                                     2, 8, 3, 3, 3, 8)));
    wasm_v128_store(rgba + 16, wasm_i8x16_swizzle(bytes, wasm_i8x16_const(4, 4, 4, 8, 5, 5, 5, 8, 6,
                                                                          6, 6, 8, 7, 7, 7, 8)));
}

// The pixels of the kernel's step at `in` (the maps here have no tail, so
// the kernel's values are its bytes).
template <class K>
QX_INLINE void RgbaStep(const K &k, const int16_t *in, uint8_t *rgba) {
    SpreadLanes(k.Map(Lanes::Load(in)), rgba);
    SpreadLanes(k.Map(Lanes::Load(in + Lanes::kLanes)), rgba + 4 * Lanes::kLanes);
}

// The kernel's steps over in[0 .. n), written as RGBA; the last samples as
// one more step ending at n (rewriting pixels with the values they hold), a
// run shorter than a step through a padded copy.
template <class K>
void RgbaRun(const qx::ArithmeticMap &map, const int16_t *in, std::ptrdiff_t n, uint8_t *rgba) {
    const K k(map);
    std::ptrdiff_t i = 0;
    for (; i + kStep <= n; i += kStep) RgbaStep(k, in + i, rgba + 4 * i);
    if (i == n) return;
    if (n >= kStep) {
        RgbaStep(k, in + n - kStep, rgba + 4 * (n - kStep));
        return;
    }
    int16_t samples[kStep] = {};
    uint8_t grays[kStep];
    std::memcpy(samples, in, size_t(n) * sizeof(int16_t));
    std::ptrdiff_t taken = 0;  // steps whose bytes came from a table: none without a tail
    Lanes::StoreBytes(grays, k.StepBytes(samples, taken));
    for (std::ptrdiff_t j = 0; j < n; ++j) Store(rgba, j, grays[j]);
}
#endif

}  // namespace

bool RgbaKernel::Compute(const int16_t *samples, std::ptrdiff_t n, int32_t level, int32_t width,
                         uint8_t *rgba) {
#if defined(__wasm_simd128__)
    // A window the table builder writes whole is its ramp, and the corrected
    // kernel gives the ramp's byte for every sample: no table is built and
    // none is checked.
    qx::ArithmeticMap map{};
    if (!qx::PrepareSingle(level, width, qx::kOffset16, map)) return false;
    const int16_t multiplier = ExactMultiplier(width);
    if (multiplier != 0) map.lower.multiplier = map.upper.multiplier = multiplier;
    const qx::Estimate estimate = multiplier != 0 ? qx::Estimate::Alone : qx::Estimate::Corrected;
    // The kernel's run is called through a pointer: each kernel's loop stays
    // a small function of its own, which the engine compiles with the
    // kernel's constants in registers (inlined into one function with every
    // other kernel, the loop ran 40 % slower in V8).
    void (*run)(const qx::ArithmeticMap &, const int16_t *, std::ptrdiff_t, uint8_t *) = nullptr;
    qx::WithKernel<Lanes>(map, estimate, [&run](const auto &kernel) {
        run = &RgbaRun<std::remove_cvref_t<decltype(kernel)>>;
    });
    run(map, samples, n, rgba);
    return true;
#else
    (void)samples, (void)n, (void)level, (void)width, (void)rgba;
    return false;
#endif
}

#if defined(__wasm_simd128__)
namespace {

// Whether the estimate alone gives the ramp's byte for every sample of `map`
// (a single window).
bool AloneMatchesRamp(const qx::ArithmeticMap &map) {
    const qx::Stretches stretches = qx::StretchesOf(map);
    uint8_t ramp[qx::kEstimateAloneMaxWidth];
    for (int s = 0; s < stretches.count; ++s) {
        const qx::Stretch &st = stretches.list[s];
        if (!st.ramp) {
            // Its ends: k = 0 or below, k = W or above.
            const int16_t ends[2] = {st.first, st.last};
            uint8_t bytes[2];
            qx::MapRunOf<Lanes>(map, qx::Estimate::Alone, ends, 2, bytes);
            if (bytes[0] != qx::SingleIntensity(map.lowerWindow, st.first) ||
                bytes[1] != qx::SingleIntensity(map.lowerWindow, st.last))
                return false;
            continue;
        }
        const std::ptrdiff_t count = std::ptrdiff_t{st.last} - st.first + 1;
        for (std::ptrdiff_t i = 0; i < count; ++i)
            ramp[i] = qx::SingleIntensity(map.lowerWindow, st.first + i);
        if (!qx::RampMatchesOf<Lanes>(map, qx::Estimate::Alone, st.first, count, ramp))
            return false;
    }
    return true;
}

}  // namespace
#endif

// The multiplier with which the estimate alone gives the ramp's byte for
// every sample under any window of this width: the map's own, else the
// nearest within 8 of it that does; 0 when none does. The kernel's byte for
// a sample depends only on its k = sample - lo, clamped to 0 .. W (the
// lower-edge form leaves k below 0, whose estimate packs to 0, and above W,
// whose estimate is 255 or more since it never falls with k), and on W and
// the multiplier: so a window wholly inside the samples (level 0) shows
// every k there is, and its verdict holds at every level.
int16_t RgbaKernel::ExactMultiplier(int32_t width) {
#if defined(__wasm_simd128__)
    static_assert(std::tuple_size_v<decltype(exact_)> == qx::kEstimateAloneMaxWidth);
    if (width >= qx::kEstimateAloneMaxWidth) return 0;
    int16_t &known = exact_[size_t(width)];
    if (known != 0) return known > 0 ? known : 0;
    qx::ArithmeticMap map{};
    qx::PrepareSingle(0, width, qx::kOffset16, map);
    const int32_t own = map.lower.multiplier;
    known = -1;
    for (int32_t d = 0; d <= 8 && known < 0; ++d)
        for (const int32_t m : {own - d, own + d}) {
            if (m < 1 || m > INT16_MAX || known > 0) continue;
            map.lower.multiplier = map.upper.multiplier = int16_t(m);
            if (AloneMatchesRamp(map)) known = int16_t(m);
        }
    return known > 0 ? known : 0;
#else
    (void)width, (void)exact_;
    return 0;
#endif
}

void LookupRgba(const int16_t *samples, std::ptrdiff_t n, const uint8_t *lut, uint8_t *rgba) {
    for (std::ptrdiff_t i = 0; i < n; ++i) Store(rgba, i, lut[samples[i] + 32768]);
}

void GrayRgba(const uint8_t *grays, std::ptrdiff_t n, uint8_t *rgba) {
    for (std::ptrdiff_t i = 0; i < n; ++i) Store(rgba, i, grays[i]);
}

}  // namespace quelix::web
