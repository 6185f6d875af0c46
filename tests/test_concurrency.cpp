// Every export at once from several threads, each on its own record and
// buffers (the raster canvas too): the library shares nothing between calls,
// so each thread's results equal those of a run on its own. Built in every
// preset; the tsan preset runs it under ThreadSanitizer.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "quelix_raster_canvas.h"
#include "quelixman.h"
#include "reference.h"

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 40;
constexpr int kSide = 64;

// Everything one pass over the exports produces, byte for byte.
struct Results {
    std::vector<uint8_t> bytes;

    void Add(const void *data, std::size_t size) {
        const auto *p = static_cast<const uint8_t *>(data);
        bytes.insert(bytes.end(), p, p + size);
    }
    void Add(int value) { Add(&value, sizeof value); }
};

// One pass over all fifteen exports on a record of the thread's own, with a
// window that depends on `seed`.
Results RunEveryExport(int seed) {
    Results out;
    auto record = ref::NormalRecord();
    std::vector<int16_t> samples(kSide * kSide);
    for (int i = 0; i < kSide * kSide; ++i)
        samples[i] = static_cast<int16_t>((i * 37 + seed * 101) % 5000 - 1500);
    record->PixelData = samples.data();
    record->RowPitch = kSide;
    record->ColumnLimit = kSide;
    record->RowLimit = kSide;
    record->ImageWidth = kSide;
    record->ImageHeight = kSide;
    std::vector<uint8_t> image(kSide * kSide);

    out.Add(CheckSingleWlVal(400 + seed, 40));
    out.Add(CheckDoubleWlVal(200, 300 + seed, 100, 0));
    out.Add(CheckSingleWlVal16(32767, seed));
    out.Add(CreateQuelixDatas(seed));
    std::array<char, 8> version{};
    GetVersionNo(version.data());
    out.Add(version.data(), version.size());
    const char *row = GetKernelRow();
    out.Add(row, std::strlen(row));

    record->NewWl = 40 + seed, record->NewWw = 400 + 3 * seed;
    out.Add(SetSingleLut(record.get()));
    out.Add(Make8bitImage(record.get(), image.data()));
    out.Add(image.data(), image.size());
    record->NewWl1 = 600 + seed, record->NewWw1 = 300, record->NewWl2 = 0,
    record->NewWw2 = 200 + seed;
    out.Add(SetDoubleLut(record.get()));
    record->DoubleWindow = seed % 2;
    out.Add(ChangeQuelixValue(record.get(), image.data()));
    out.Add(image.data(), image.size());
    record->NewWl = -500 + seed, record->NewWw = 20000;
    out.Add(SetSingleLut16(record.get()));
    out.Add(Make8bitImage16(record.get(), image.data()));
    out.Add(image.data(), image.size());
    out.Add(record->Lut, sizeof record->Lut);

    out.Add(SetPalette(record.get(), nullptr));
    QuelixBitmapInfo info;
    out.Add(MakeBitmapInfo(record.get(), &info));
    out.Add(&info, sizeof info);
    std::vector<uint8_t> bar(4096);
    out.Add(MakeGrayScale(seed & 1, seed & 2, bar.data(), &info, record->Palette));
    out.Add(bar.data(), bar.size());

    // The overlay drawn by the kit's raster canvas into the converted image.
    QuelixRasterCanvas canvas;
    QuelixRasterCanvasInit(&canvas, image.data(), kSide, kSide, kSide, QUELIX_PIXELS_INDEXED8);
    record->DisplayBitmap = &canvas.canvas;
    record->NlNumber = static_cast<uint8_t>(seed);
    OverlayLayout layout{};
    layout.WwTextX = 60, layout.WwTextY = 2, layout.WlTextX = 60, layout.WlTextY = 20;
    SetDisplayWwWl(record.get(), &layout);
    out.Add(image.data(), image.size());
    return out;
}

}  // namespace

TEST(Concurrency, EveryExportOnOwnRecordsFromEightThreads) {
    std::vector<Results> expected;
    for (int t = 0; t < kThreads; ++t) expected.push_back(RunEveryExport(t));

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &expected, &mismatches] {
            for (int round = 0; round < kRounds; ++round)
                if (RunEveryExport(t).bytes != expected[t].bytes) ++mismatches;
        });
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}
