// Conversion of sample rectangles to 8-bit pixels and the one-call change of
// window. The table is the source of truth: the arithmetic kernel is used
// only over samples whose table entries were compared with its mapping in
// this call, so a host that edits the table still gets the table's bytes.
#include "convert.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qx {

namespace {

// Samples converted per step of the arithmetic path: the run stays in the
// first-level cache for a fallback to the lookup.
constexpr std::ptrdiff_t kChunk = 8192;
// Indices computed per block of the clamped lookup (on the stack).
constexpr std::ptrdiff_t kIndexBlock = 256;
// Table entries compared per step of the verification (on the stack).
constexpr int64_t kVerifyBlock = 4096;

// Two table entries for two 16-bit indices loaded as one 32-bit word and
// taken apart in registers (one extra instruction each, no extra load).
// Signed indices address the table's middle (entry s + 32768 of `base`).
template <bool kSigned>
inline uint64_t Pair(const uint8_t *base, const unsigned char *src) {
    if constexpr (kSigned) {
        int32_t w = 0;
        std::memcpy(&w, src, 4);
        const int64_t wide = w;
        return uint64_t{base[static_cast<int16_t>(wide)]} | uint64_t{base[wide >> 16]} << 8;
    } else {
        uint32_t w = 0;
        std::memcpy(&w, src, 4);
        return uint64_t{base[w & 0xFFFF]} | uint64_t{base[w >> 16]} << 8;
    }
}

// Looks up n (a multiple of 8) entries for the 16-bit indices at `idx`,
// eight per 64-bit store. A lookup is bound by the load ports and the
// instructions around each table read, so the indices are read in pairs and
// the bytes gathered in a register.
template <bool kSigned>
void LookupEights(const void *idx, std::ptrdiff_t n, const uint8_t *base, uint8_t *out) {
    const auto *src = static_cast<const unsigned char *>(idx);
    for (std::ptrdiff_t i = 0; i < n; i += 8, src += 16) {
        const uint64_t bytes = Pair<kSigned>(base, src) | Pair<kSigned>(base, src + 4) << 16 |
                               Pair<kSigned>(base, src + 8) << 32 |
                               Pair<kSigned>(base, src + 12) << 48;
        std::memcpy(out + i, &bytes, 8);
    }
}

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// Table entries of n samples under the clamped index rule, offset already
// brought into [-32768, 98303] so that no sum overflows.
void ClampedIndices(const int16_t *in, std::ptrdiff_t n, int32_t offset, uint16_t *idx) {
    std::ptrdiff_t i = 0;
#if defined(__SSE2__)
    // idx = (s + 32768) + (offset - 32768) with unsigned saturation: the
    // clamp to 0..65535 costs one instruction per eight samples.
    const int32_t delta = std::clamp(offset - 32768, -65535, 65535);
    const __m128i amount = _mm_set1_epi16(static_cast<int16_t>(delta < 0 ? -delta : delta));
    const __m128i flip = _mm_set1_epi16(INT16_MIN);
    for (; i + 8 <= n; i += 8) {
        const __m128i u =
            _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i)), flip);
        const __m128i e = delta < 0 ? _mm_subs_epu16(u, amount) : _mm_adds_epu16(u, amount);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(idx + i), e);
    }
#endif
    for (; i < n; ++i) idx[i] = static_cast<uint16_t>(std::clamp(in[i] + offset, 0, 65535));
}

}  // namespace

SampleRect RectOf(const DisplayRecord &record) {
    // The counts in 64 bits first: the difference of two int32 may not fit
    // a 32-bit pointer-width integer, nor their product.
    const int64_t rows = int64_t{record.RowLimit} - record.FirstRow;
    const int64_t cols = int64_t{record.ColumnLimit} - record.FirstColumn;
    SampleRect rect{nullptr, record.RowPitch, 0, 0, true};
    if (rows <= 0 || cols <= 0) return rect;
    if (rows > PTRDIFF_MAX / cols) {
        rect.addressable = false;
        return rect;
    }
    rect.rows = static_cast<std::ptrdiff_t>(rows);
    rect.cols = static_cast<std::ptrdiff_t>(cols);
    if (record.PixelData != nullptr)
        rect.first = record.PixelData + static_cast<std::ptrdiff_t>(record.FirstRow) * rect.pitch +
                     record.FirstColumn;
    return rect;
}

void LookupRun16(const int16_t *in, std::ptrdiff_t n, const uint8_t *lut, uint8_t *out) {
    std::ptrdiff_t i = 0;
    if constexpr (kLittleEndian) {
        i = n & ~std::ptrdiff_t{7};
        LookupEights<true>(in, i, lut + kOffset16, out);
    }
    for (; i < n; ++i) out[i] = lut[in[i] + kOffset16];
}

void LookupRunClamped(const int16_t *in, std::ptrdiff_t n, const uint8_t *lut, int64_t offset,
                      uint8_t *out) {
    const auto off = static_cast<int32_t>(std::clamp<int64_t>(offset, -32768, 98303));
    uint16_t idx[kIndexBlock];
    for (std::ptrdiff_t i = 0; i < n; i += kIndexBlock) {
        const std::ptrdiff_t count = std::min(kIndexBlock, n - i);
        ClampedIndices(in + i, count, off, idx);
        std::ptrdiff_t j = 0;
        if constexpr (kLittleEndian) {
            j = count & ~std::ptrdiff_t{7};
            LookupEights<false>(idx, j, lut, out + i);
        }
        for (; j < count; ++j) out[i + j] = lut[idx[j]];
    }
}

namespace {

void LookupRun(const int16_t *in, std::ptrdiff_t n, const uint8_t *lut, int64_t offset,
               uint8_t *out) {
    if (offset == kOffset16)
        LookupRun16(in, n, lut, out);
    else
        LookupRunClamped(in, n, lut, offset, out);
}

// True when the table entries of the samples first .. last hold the map's
// intensities. The expected entries come from the table writers themselves.
bool EntriesMatch(const uint8_t *lut, int64_t offset, const ArithmeticMap &map, int64_t first,
                  int64_t last) {
    uint8_t expected[kVerifyBlock];
    for (int64_t s = first; s <= last; s += kVerifyBlock) {
        const int64_t count = std::min(kVerifyBlock, last - s + 1);
        // Samples up to the tail follow the windows, the rest the tail value.
        const int64_t windowed =
            map.hasTail ? std::clamp<int64_t>(map.tailStart - s + 1, 0, count) : count;
        const TableSpan span{expected, -s, windowed};
        if (map.isDouble)
            WriteDoubleTable(span, map.lowerWindow, map.upperWindow);
        else
            WriteSingleTable(span, map.lowerWindow);
        std::memset(expected + windowed, map.tailValue, static_cast<std::size_t>(count - windowed));
        if (std::memcmp(expected, lut + s + offset, static_cast<std::size_t>(count)) != 0)
            return false;
    }
    return true;
}

// The samples whose entries were verified in this call: an interval of
// effective samples (after the index clamp), empty at first.
struct Verified {
    int64_t low = 1;
    int64_t high = 0;

    // Extends the interval to the samples of `seen`; false when an entry
    // there differs from the mapping.
    bool Cover(const uint8_t *lut, int64_t offset, const ArithmeticMap &map, SampleRange seen) {
        const int64_t first = std::clamp<int64_t>(seen.low, map.sampleLow, map.sampleHigh);
        const int64_t last = std::clamp<int64_t>(seen.high, map.sampleLow, map.sampleHigh);
        if (low > high) {
            if (!EntriesMatch(lut, offset, map, first, last)) return false;
            low = first;
            high = last;
            return true;
        }
        if (first < low) {
            if (!EntriesMatch(lut, offset, map, first, low - 1)) return false;
            low = first;
        }
        if (last > high) {
            if (!EntriesMatch(lut, offset, map, high + 1, last)) return false;
            high = last;
        }
        return true;
    }
};

using MapRunFn = SampleRange (*)(const ArithmeticMap &, const int16_t *, std::ptrdiff_t, uint8_t *,
                                 bool);
using LookupFn = void (*)(const int16_t *, std::ptrdiff_t, const uint8_t *, int64_t, uint8_t *);

bool HasAvx2() {
#if QX_HAVE_AVX2_KERNEL
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// The kernels of one call, chosen per call from the path and the machine.
struct Kernels {
    LookupFn lookup = LookupRun;
    MapRunFn map = nullptr;
};

Kernels KernelsFor(const SampleRect &rect, bool mapped, Path path) {
    Kernels k;
    if (path == Path::Best) {
        if (!HasAvx2()) return k;  // the portable kernel is slower than a lookup
        path = Path::Avx2;
        mapped = mapped && rect.cols >= kArithmeticMinColumns &&
                 rect.rows * rect.cols >= kArithmeticMinSamples;
    }
    if (path == Path::Portable) {
        if (mapped) k.map = MapRunPortable;
        return k;
    }
#if QX_HAVE_AVX2_KERNEL
    k.lookup = LookupRunAvx2;
    if (mapped) k.map = MapRunAvx2;
#endif
    return k;
}

}  // namespace

bool PathAvailable(Path path) { return path != Path::Avx2 || HasAvx2(); }

void ConvertRect(const SampleRect &rect, const uint8_t *lut, int64_t offset,
                 const ArithmeticMap *map, Path path, uint8_t *out) {
    if (rect.rows <= 0 || rect.cols <= 0) return;
    Kernels kernels = KernelsFor(rect, map != nullptr, path);
    Verified verified;
    // On a large rectangle the whole table is checked once, which costs
    // less than tracking the samples' range on the way.
    bool track = true;
    if (kernels.map != nullptr && rect.rows * rect.cols >= kWholeTableMinSamples)
        track = !verified.Cover(lut, offset, *map, SampleRange{INT16_MIN, INT16_MAX});
    for (std::ptrdiff_t y = 0; y < rect.rows; ++y) {
        const int16_t *src = rect.first + y * rect.pitch;
        uint8_t *dst = out + y * rect.cols;
        for (std::ptrdiff_t x = 0; x < rect.cols; x += kChunk) {
            const std::ptrdiff_t n = std::min(kChunk, rect.cols - x);
            if (kernels.map != nullptr) {
                const SampleRange seen = kernels.map(*map, src + x, n, dst + x, track);
                if (!track || verified.Cover(lut, offset, *map, seen)) continue;
                // The table differs from the mapping: redo this run and the
                // rest by lookup.
                kernels.map = nullptr;
            }
            kernels.lookup(src + x, n, lut, offset, dst + x);
        }
    }
}

}  // namespace qx

namespace {

bool Convert12(const DisplayRecord &record, uint8_t *output) {
    if (record.PixelData == nullptr || output == nullptr) return false;
    qx::ArithmeticMap map{};
    bool mapped = record.DoubleWindow != 0
                      ? qx::PrepareDouble(record.CurWl1, record.CurWw1, record.CurWl2,
                                          record.CurWw2, record.LutOffset, map)
                      : qx::PrepareSingle(record.CurWl, record.CurWw, record.LutOffset, map);
    if (mapped) {
        // The entries a builder of these windows writes, 0 .. count-1.
        // Above them the table keeps whatever it held, taken as one value
        // and verified like the rest.
        const int64_t count = qx::Count12(record, map.upperWindow.hi);
        const uint8_t after = count >= 0 && count < qx::kLutSize ? record.Lut[count] : 0;
        mapped = qx::SetTail(count - 1 - int64_t{record.LutOffset}, after, map);
    }
    const qx::SampleRect rect = qx::RectOf(record);
    if (!rect.addressable) return false;
    qx::ConvertRect(rect, record.Lut, record.LutOffset, mapped ? &map : nullptr, qx::Path::Best,
                    output);
    return true;
}

}  // namespace

extern "C" {

QX_API QxBool QX_CALL Make8bitImage(const DisplayRecord *record, uint8_t *output) {
    return record != nullptr && Convert12(*record, output);
}

QX_API QxBool QX_CALL Make8bitImage16(const DisplayRecord *record, uint8_t *output) {
    if (record == nullptr || record->PixelData == nullptr || output == nullptr) return 0;
    qx::ArithmeticMap map{};
    const bool mapped = qx::PrepareSingle(record->CurWl, record->CurWw, qx::kOffset16, map);
    const qx::SampleRect rect = qx::RectOf(*record);
    if (!rect.addressable) return 0;
    qx::ConvertRect(rect, record->Lut, qx::kOffset16, mapped ? &map : nullptr, qx::Path::Best,
                    output);
    return 1;
}

QX_API QxBool QX_CALL ChangeQuelixValue(DisplayRecord *record, uint8_t *output) {
    if (record == nullptr) return 0;
    // SetDoubleLut runs the double window's acceptance test itself.
    const QxBool built = record->DoubleWindow != 0 ? SetDoubleLut(record) : SetSingleLut(record);
    return built != 0 && Convert12(*record, output);
}

}  // extern "C"
