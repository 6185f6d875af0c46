// Table builders against the floor of filling 64 KiB with memset.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "quelixman.h"
#include "reference.h"

namespace {

using ref::NormalRecord;

// Its byte rate is the ceiling for the table builders, since a fill computes nothing per entry.
void BM_Memset64K(benchmark::State &state) {
    auto record = NormalRecord();
    int value = 0;
    for (auto _ : state) {
        // The fill byte changes on each pass, wrapping from 255 to 0.
        std::memset(record->Lut, value++ & 0xFF, sizeof record->Lut);
        // Exposing the table and then clobbering memory keeps the compiler from dropping stores
        // that are never read back.
        benchmark::DoNotOptimize(record->Lut);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 65536);
}
BENCHMARK(BM_Memset64K);

// Arguments: level, width.
void BM_SetSingleLut16(benchmark::State &state) {
    auto record = NormalRecord();
    // The window is set once, outside the timed loop, so every pass requests the same table.
    record->NewWl = static_cast<int32_t>(state.range(0));
    record->NewWw = static_cast<int32_t>(state.range(1));
    for (auto _ : state) {
        benchmark::DoNotOptimize(SetSingleLut16(record.get()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 65536);
}
// At level -32768 about half the window lies below the int16 range.
BENCHMARK(BM_SetSingleLut16)
    ->Args({0, 1})
    ->Args({40, 400})
    ->Args({0, 32767})
    ->Args({-32768, 32767});

void BM_SetSingleLut(benchmark::State &state) {
    auto record = NormalRecord();
    record->NewWl = static_cast<int32_t>(state.range(0));
    record->NewWw = static_cast<int32_t>(state.range(1));
    for (auto _ : state) {
        benchmark::DoNotOptimize(SetSingleLut(record.get()));
        benchmark::ClobberMemory();
    }
    // 6001 matches the inclusive range -2000 to 4000: 4000 + 2000 + 1.
    state.SetBytesProcessed(state.iterations() * 6001);
}
BENCHMARK(BM_SetSingleLut)->Args({0, 1})->Args({40, 400})->Args({1000, 6000});

// Arguments: lower level, lower width, upper level, upper width.
void BM_SetDoubleLut(benchmark::State &state) {
    auto record = NormalRecord();
    // The lower window goes into the fields numbered 2, the upper into those numbered 1.
    record->NewWl2 = static_cast<int32_t>(state.range(0));
    record->NewWw2 = static_cast<int32_t>(state.range(1));
    record->NewWl1 = static_cast<int32_t>(state.range(2));
    record->NewWw1 = static_cast<int32_t>(state.range(3));
    for (auto _ : state) {
        benchmark::DoNotOptimize(SetDoubleLut(record.get()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 6001);
}
// The last pair meets at 1000: -500 + 1500 and 2500 - 1500.
BENCHMARK(BM_SetDoubleLut)
    ->Args({0, 1, 100, 1})
    ->Args({40, 400, 1000, 400})
    ->Args({-500, 3000, 2500, 3000});

}  // namespace

BENCHMARK_MAIN();
