// Conversion of whole images against the floor (a vectorized narrowing copy
// of the same samples), the textbook lookup loop and, when OpenCV is there,
// convertTo with the window's scale and offset.
//
// Image kinds: 0 a CT-like phantom, 1 uniform random int16. Sizes 512, 2048,
// 4096. Windows: 16-bit L 40 W 400 and L 0 W 32767; 12-bit L 40 W 400 and
// L 1000 W 6000.
#include <benchmark/benchmark.h>

#include <immintrin.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_images.h"
#include "convert.h"
#include "quelixman.h"

#if defined(QX_HAVE_OPENCV)
#include <opencv2/core.hpp>
#endif

namespace {

using qxbench::kPhantom;
using qxbench::kUniform;

const std::vector<int16_t> &Image(int kind, int n) {
    static std::map<std::pair<int, int>, std::vector<int16_t>> cache;
    auto &img = cache[{kind, n}];
    if (img.empty()) img = qxbench::MakeImage(kind, n);
    return img;
}

struct Setup {
    std::unique_ptr<DisplayRecord> record = std::make_unique<DisplayRecord>();
    std::vector<uint8_t> out;
    int n;
};

// A zeroed record over the image with the window built on the given path.
Setup Prepare(const benchmark::State &state, bool twelve_bit) {
    Setup s;
    s.n = static_cast<int>(state.range(1));
    const auto &img = Image(static_cast<int>(state.range(0)), s.n);
    std::memset(s.record.get(), 0, sizeof(DisplayRecord));
    DisplayRecord &r = *s.record;
    r.PixelData = img.data();
    r.RowPitch = r.ColumnLimit = r.ImageWidth = s.n;
    r.RowLimit = r.ImageHeight = s.n;
    r.NewWl = static_cast<int32_t>(state.range(2));
    r.NewWw = static_cast<int32_t>(state.range(3));
    if (twelve_bit) {
        r.LutOffset = 2000;
        r.RangeLow = -2000;
        r.RangeHigh = 4000;
        SetSingleLut(&r);
    } else {
        SetSingleLut16(&r);
    }
    s.out.assign(static_cast<std::size_t>(s.n) * s.n, 0);
    return s;
}

void Finish(benchmark::State &state, const Setup &s) {
    const auto samples = static_cast<int64_t>(s.n) * s.n;
    state.SetItemsProcessed(state.iterations() * samples);
    // Seconds per (10^9 samples): nanoseconds per sample.
    state.counters["ns/sample"] = benchmark::Counter(
        static_cast<double>(samples) * static_cast<double>(state.iterations()) / 1e9,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Times `step(setup)` on the image and window of the arguments.
template <class Step>
void Run(benchmark::State &state, bool twelve_bit, Step step) {
    Setup s = Prepare(state, twelve_bit);
    for (auto _ : state) {
        step(s);
        benchmark::ClobberMemory();
    }
    Finish(state, s);
}

// out[i] = low byte of in[i], 32 samples per step.
__attribute__((target("avx2"))) void Narrow(const int16_t *in, std::size_t n, uint8_t *out) {
    const __m256i low = _mm256_set1_epi16(0xFF);
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i a =
            _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i)), low);
        const __m256i b = _mm256_and_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i + 16)), low);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i),
                            _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8));
    }
    for (; i < n; ++i) out[i] = static_cast<uint8_t>(in[i]);
}

void BM_Floor(benchmark::State &state) {
    if (!__builtin_cpu_supports("avx2")) return state.SkipWithError("no AVX2");
    Run(state, false, [](Setup &s) { Narrow(s.record->PixelData, s.out.size(), s.out.data()); });
}

// The loop a C++ user writes first.
__attribute__((noinline)) void Textbook(const int16_t *in, std::size_t n, const uint8_t *lut,
                                        uint8_t *out) {
    for (std::size_t i = 0; i < n; ++i) out[i] = lut[in[i] + 32768];
}

void BM_Textbook(benchmark::State &state) {
    Run(state, false,
        [](Setup &s) { Textbook(s.record->PixelData, s.out.size(), s.record->Lut, s.out.data()); });
}

void BM_Make8bitImage16(benchmark::State &state) {
    Run(state, false,
        [](Setup &s) { benchmark::DoNotOptimize(Make8bitImage16(s.record.get(), s.out.data())); });
}

void BM_Make8bitImage(benchmark::State &state) {
    Run(state, true,
        [](Setup &s) { benchmark::DoNotOptimize(Make8bitImage(s.record.get(), s.out.data())); });
}

// Make8bitImage over a record whose entries past the 12-bit table held
// something before it was built (argument 4): 0 zeroes, 1 255s, 2 the
// 16-bit table of another window, 3 random bytes (memory never cleared).
void BM_Make8bitImageTail(benchmark::State &state) {
    Setup s = Prepare(state, true);
    DisplayRecord &r = *s.record;
    const int tail = static_cast<int>(state.range(4));
    if (tail == 1) std::memset(r.Lut, 255, sizeof r.Lut);
    if (tail == 2) {
        r.NewWl = 300, r.NewWw = 20000;
        SetSingleLut16(&r);
    }
    uint32_t bits = 1;
    if (tail == 3)
        for (auto &e : r.Lut)
            e = static_cast<uint8_t>((bits = bits * 1664525u + 1013904223u) >> 24);
    r.NewWl = static_cast<int32_t>(state.range(2));
    r.NewWw = static_cast<int32_t>(state.range(3));
    SetSingleLut(&r);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Make8bitImage(&r, s.out.data()));
        benchmark::ClobberMemory();
    }
    Finish(state, s);
}

// The map of the record's applied window and the index rule's offset.
struct RecordMap {
    qx::ArithmeticMap map{};
    bool mapped;
    int64_t offset;

    RecordMap(const DisplayRecord &r, bool twelve_bit)
        : mapped(twelve_bit ? qx::PrepareRecord12(r, map)
                            : qx::PrepareSingle(r.CurWl, r.CurWw, qx::kOffset16, map)),
          offset(twelve_bit ? r.LutOffset : qx::kOffset16) {}
};

// One kernel row as a conversion uses it: the map of the record's window,
// then the rectangle with the given strategy (Auto: as the exports decide,
// Arithmetic: the check and the kernel whatever the size, Lookup: the path
// of a host-edited table).
void RowConvert(benchmark::State &state, const qx::KernelRow *row, qx::Strategy strategy,
                bool twelve_bit) {
    Run(state, twelve_bit, [=](Setup &s) {
        const DisplayRecord &r = *s.record;
        const RecordMap m(r, twelve_bit);
        qx::ConvertRect(qx::RectOf(r), r.Lut, m.offset, m.mapped ? &m.map : nullptr, *row, strategy,
                        s.out.data());
    });
}

// The table check alone (the corrected kernel's), per row.
void RowCheck(benchmark::State &state, const qx::KernelRow *row, bool twelve_bit) {
    Run(state, twelve_bit, [=](Setup &s) {
        const DisplayRecord &r = *s.record;
        const RecordMap m(r, twelve_bit);
        benchmark::DoNotOptimize(
            m.mapped && row->tableMatches(m.map, qx::Estimate::Corrected, r.Lut, m.offset));
    });
}

// The corrected kernel alone over the image, without the table check.
void RowKernel(benchmark::State &state, const qx::KernelRow *row, bool twelve_bit) {
    Run(state, twelve_bit, [=](Setup &s) {
        const DisplayRecord &r = *s.record;
        const RecordMap m(r, twelve_bit);
        if (m.mapped)
            row->mapRun(m.map, qx::Estimate::Corrected, r.PixelData,
                        static_cast<std::ptrdiff_t>(s.out.size()), s.out.data());
    });
}

#if defined(QX_HAVE_OPENCV)
// convertTo with the linear map through the window: 255 (v - lo) / W.
void ConvertTo(benchmark::State &state, bool twelve_bit) {
    Setup s = Prepare(state, twelve_bit);
    const double level = static_cast<double>(state.range(2));
    const double width = static_cast<double>(state.range(3));
    const double lo = std::floor(level - width / 2);
    const cv::Mat src(s.n, s.n, CV_16S, const_cast<int16_t *>(s.record->PixelData));
    cv::Mat dst(s.n, s.n, CV_8U, s.out.data());
    for (auto _ : state) {
        src.convertTo(dst, CV_8U, 255.0 / width, -255.0 * lo / width);
        benchmark::ClobberMemory();
    }
    Finish(state, s);
}
void BM_ConvertTo16(benchmark::State &state) { ConvertTo(state, false); }
void BM_ConvertTo12(benchmark::State &state) { ConvertTo(state, true); }
#endif

// ChangeQuelixValue on a 512 x 512 phantom, alternating two windows so that
// every call rebuilds the table; SetSingleLut alone for its share.
void BM_ChangeQuelixValue(benchmark::State &state) {
    int flip = 0;
    Run(state, true, [&flip](Setup &s) {
        s.record->NewWl = 40 + (flip ^= 1);
        benchmark::DoNotOptimize(ChangeQuelixValue(s.record.get(), s.out.data()));
    });
}

void BM_SetSingleLutShare(benchmark::State &state) {
    int flip = 0;
    Run(state, true, [&flip](Setup &s) {
        s.record->NewWl = 40 + (flip ^= 1);
        benchmark::DoNotOptimize(SetSingleLut(s.record.get()));
    });
}

// Arguments: kind, size, level, width.
// Both image kinds at the three sizes, under the CT window and `wide`.
void Images(benchmark::internal::Benchmark *b, std::pair<int, int> wide) {
    for (int n : {512, 2048, 4096})
        for (int kind : {kPhantom, kUniform})
            for (auto w : {std::pair{40, 400}, wide}) b->Args({kind, n, w.first, w.second});
    b->ArgNames({"kind", "n", "L", "W"});
}
void Images16(benchmark::internal::Benchmark *b) { Images(b, {0, 32767}); }
void Images12(benchmark::internal::Benchmark *b) { Images(b, {1000, 6000}); }
void Slice(benchmark::internal::Benchmark *b) {
    b->Args({kPhantom, 512, 40, 400})->ArgNames({"kind", "n", "L", "W"});
}

BENCHMARK(BM_Floor)->Apply(Images16);
BENCHMARK(BM_Textbook)->Apply(Images16);
#if defined(QX_HAVE_OPENCV)
BENCHMARK(BM_ConvertTo16)->Apply(Images16);
BENCHMARK(BM_ConvertTo12)->Apply(Images12);
#endif
BENCHMARK(BM_Make8bitImage16)->Apply(Images16);
BENCHMARK(BM_Make8bitImage)->Apply(Images12);

// Arguments: kind, size, level, width, tail.
void Tails(benchmark::internal::Benchmark *b) {
    for (int n : {512, 2048, 4096})
        for (int kind : {kPhantom, kUniform})
            for (int tail : {0, 1, 2, 3}) b->Args({kind, n, 40, 400, tail});
    b->ArgNames({"kind", "n", "L", "W", "tail"});
}
BENCHMARK(BM_Make8bitImageTail)->Apply(Tails);
// Small images, where the check of the table must pay for itself: the
// dispatch sizes come from these.
void Small(benchmark::internal::Benchmark *b, std::pair<int, int> wide) {
    for (int n : {32, 40, 48, 64, 96, 128, 192, 256, 362, 512})
        for (auto w : {std::pair{40, 400}, wide}) b->Args({kPhantom, n, w.first, w.second});
    for (int n : {64, 128, 256, 362, 512}) b->Args({kUniform, n, wide.first, wide.second});
    b->ArgNames({"kind", "n", "L", "W"});
}
void Small16(benchmark::internal::Benchmark *b) { Small(b, {0, 32767}); }
void Small12(benchmark::internal::Benchmark *b) { Small(b, {1000, 6000}); }
BENCHMARK(BM_Make8bitImage16)->Apply(Small16)->Name("Small/Make8bitImage16");
BENCHMARK(BM_ChangeQuelixValue)->Apply(Slice);
BENCHMARK(BM_SetSingleLutShare)->Apply(Slice);

// Every row this machine runs, by name: the whole conversion as the exports
// run it, the kernel forced, the lookup, and the check alone; the small
// images give each row's threshold (where Arith meets Lookup).
void RegisterRows() {
    for (const qx::KernelRow &row : qx::KernelRows()) {
        if (!row.supported()) continue;
        const std::string name = row.name;
        const qx::KernelRow *r = &row;
        for (const bool twelve : {false, true}) {
            const std::string path = twelve ? "12" : "16";
            const auto images = twelve ? Images12 : Images16;
            const auto small = twelve ? Small12 : Small16;
            using S = qx::Strategy;
            benchmark::RegisterBenchmark((name + "/Convert" + path).c_str(), RowConvert, r, S::Auto,
                                         twelve)
                ->Apply(images);
            benchmark::RegisterBenchmark((name + "/Arith" + path).c_str(), RowConvert, r,
                                         S::Arithmetic, twelve)
                ->Apply(images);
            benchmark::RegisterBenchmark((name + "/Lookup" + path).c_str(), RowConvert, r,
                                         S::Lookup, twelve)
                ->Apply(images);
            benchmark::RegisterBenchmark((name + "/Kernel" + path).c_str(), RowKernel, r, twelve)
                ->Apply(images);
            benchmark::RegisterBenchmark((name + "/Check" + path).c_str(), RowCheck, r, twelve)
                ->Apply(images);
            benchmark::RegisterBenchmark(("Small/" + name + "/Arith" + path).c_str(), RowConvert, r,
                                         S::Arithmetic, twelve)
                ->Apply(small);
            benchmark::RegisterBenchmark(("Small/" + name + "/Lookup" + path).c_str(), RowConvert,
                                         r, S::Lookup, twelve)
                ->Apply(small);
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    RegisterRows();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
