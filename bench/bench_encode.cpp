// The output formats' encoders on a 512 x 512 picture of the CT-like
// phantom (bench_images.h) at L 40 W 400. Time per picture, and the file's
// size as the counter "bytes".
#include <benchmark/benchmark.h>

#include <memory>

#include "bench_images.h"
#include "output_formats.h"
#include "render.h"

namespace {

quelix::Picture PhantomPicture() {
    quelix::Image image;
    image.width = image.height = 512;
    image.samples = qxbench::Phantom(512);
    quelix::RenderOptions options;
    options.window.single = quelix::FileWindow{40, 400};
    quelix::Diagnostics diagnostics("phantom");
    const auto record = std::make_unique<DisplayRecord>();
    return quelix::Render(image, options, *record, diagnostics);
}

void Encode(benchmark::State &state, const char *name) {
    static const quelix::Picture picture = PhantomPicture();
    const quelix::OutputFormat &format = quelix::FormatNamed(name);
    size_t bytes = 0;
    for (auto _ : state) {
        const std::vector<uint8_t> file = format.encode(picture, quelix::EncodeOptions{});
        bytes = file.size();
        benchmark::DoNotOptimize(file.data());
    }
    state.counters["bytes"] = double(bytes);
}

}  // namespace

BENCHMARK_CAPTURE(Encode, png, "png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Encode, bmp, "bmp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Encode, pgm, "pgm")->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
