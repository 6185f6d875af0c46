// libFuzzer target for the quelix tool's whole pipeline: the input's first
// 16 bytes choose the options (window or double window and path, crop,
// frame, bar, overlay and its position, output format), the rest is the
// file. Any input must either be refused with the tool's own error, or go
// through the limits, the reader, the window choice, the conversion and the
// decorations to an encoded picture of the right size. The limits are those
// of a small machine: a file that gets past them and still needs more memory
// than the fuzzer allows (-rss_limit_mb, -malloc_limit_mb) is a finding.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>

#include "fuzz_decoding.h"
#include "output_formats.h"
#include "readers.h"
#include "render.h"

namespace {

constexpr size_t kOptionBytes = 16;

int32_t Coordinate(FuzzedDataProvider &in) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0:
            return in.ConsumeIntegral<int32_t>();
        case 1:
            return in.ConsumeBool() ? INT32_MAX : INT32_MIN;
        default:
            return in.ConsumeIntegralInRange<int32_t>(-64, 256);
    }
}

quelix::ReadOptions ReadOptionsOf(FuzzedDataProvider &in) {
    quelix::ReadOptions o;
    o.limits.max_pixels = uint64_t{1} << 22;
    o.limits.memory = uint64_t{64} << 20;
    // Zero option bytes (the seeds') give the defaults: no raw size.
    if (in.ConsumeIntegralInRange<int>(0, 7) == 7)
        o.raw_size = std::make_pair(in.ConsumeIntegralInRange<int32_t>(1, 64),
                                    in.ConsumeIntegralInRange<int32_t>(1, 64));
    o.frame = in.ConsumeIntegralInRange<int32_t>(1, 4);
    o.pgm_offset = in.ConsumeBool() ? 32768 : in.ConsumeIntegralInRange<int32_t>(-2048, 2048);
    return o;
}

quelix::RenderOptions RenderOptionsOf(FuzzedDataProvider &in) {
    quelix::RenderOptions o;
    quelix::WindowRequest &w = o.window;
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 1:
            w.single = quelix::FileWindow{in.ConsumeIntegral<int16_t>(),
                                          in.ConsumeIntegralInRange<int32_t>(1, 40000)};
            break;
        case 2:
            w.upper = quelix::FileWindow{in.ConsumeIntegralInRange<int32_t>(-2100, 4100),
                                         in.ConsumeIntegralInRange<int32_t>(1, 6100)};
            w.lower = quelix::FileWindow{in.ConsumeIntegralInRange<int32_t>(-2100, 4100),
                                         in.ConsumeIntegralInRange<int32_t>(1, 6100)};
            break;
        default:
            break;  // the file's window or the full range
    }
    w.path = static_cast<quelix::ConversionPath>(in.ConsumeIntegralInRange<int>(0, 2));
    if (in.ConsumeBool())
        o.crop = quelix::Crop{
            in.ConsumeIntegralInRange<int32_t>(-1, 64), in.ConsumeIntegralInRange<int32_t>(-1, 64),
            in.ConsumeIntegralInRange<int32_t>(0, 200), in.ConsumeIntegralInRange<int32_t>(0, 200)};
    o.bar.enabled = in.ConsumeBool();
    o.bar.stepped = in.ConsumeBool();
    o.bar.single = in.ConsumeBool();
    quelix::OverlayOptions &ov = o.overlay;
    ov.enabled = in.ConsumeBool();
    if (in.ConsumeBool()) ov.position = std::make_pair(Coordinate(in), Coordinate(in));
    ov.scale = in.ConsumeIntegralInRange<int32_t>(0, 4);
    ov.gray = in.ConsumeIntegral<uint8_t>();
    ov.box = in.ConsumeBool();
    ov.nl_number = in.ConsumeIntegral<uint8_t>();
    ov.ew = in.ConsumeBool();
    return o;
}

[[noreturn]] void Fail(const char *what, const quelix::Picture &p) {
    std::fprintf(stderr, "%s: picture %d x %d with %zu indices\n", what, p.width, p.height,
                 p.indices.size());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    quelix::InitReaders();
    DecodeInFuzzer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    if (size < kOptionBytes) return 0;
    FuzzedDataProvider options(data, kOptionBytes);
    quelix::ReadOptions read = ReadOptionsOf(options);
    const quelix::RenderOptions render = RenderOptionsOf(options);
    const std::span<const quelix::OutputFormat> formats = quelix::OutputFormats();
    const quelix::OutputFormat &format =
        formats[options.ConsumeIntegralInRange<std::size_t>(0, formats.size() - 1)];
    read.voi.wide = format.encode16 != nullptr;  // a 16-bit row renders a Picture16
    const quelix::InputData input{"fuzz", {data + kOptionBytes, data + size}};
    // The record is about 70 KiB: on the heap, as the tool's workers have it.
    static const auto record = std::make_unique<DisplayRecord>();
    try {
        quelix::Diagnostics diagnostics(input.name);
        quelix::Image image = quelix::ReadInput(input, read, diagnostics);
        if (format.encode16) {
            const quelix::Picture16 wide = quelix::Render16(image, render, diagnostics);
            if (wide.width < 1 || wide.height < 1 ||
                wide.grays.size() != size_t(wide.width) * size_t(wide.height))
                std::abort();  // an inconsistent 16-bit picture
            if (format.encode16(wide, quelix::EncodeOptions{}).size() < 8) std::abort();
            return 0;
        }
        const quelix::Picture picture = quelix::Render(image, render, *record, diagnostics);
        // A colour picture holds R, G, B per pixel in place of indices.
        const size_t pixels = size_t(picture.width) * size_t(picture.height);
        const bool consistent = picture.rgb.empty() ? picture.indices.size() == pixels
                                                    : picture.rgb.size() == 3 * pixels;
        if (picture.width < 1 || picture.height < 1 || !consistent)
            Fail("inconsistent picture", picture);
        const std::vector<uint8_t> encoded = format.encode(picture, quelix::EncodeOptions{});
        if (format.name == "pgm" && encoded.size() < picture.indices.size() + 11)
            Fail("short PGM", picture);
        if (encoded.size() < 8) Fail("empty encoding", picture);
    } catch (const quelix::Error &) {
        // Refused with a message for the user: what a bad file must get.
    }
    return 0;
}
