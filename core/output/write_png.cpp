// 8-bit and 16-bit grayscale and 8-bit RGB PNG, written chunk by chunk: each row filtered with the
// filter that leaves it smallest, the filtered rows compressed as one zlib
// stream by libdeflate, the chunks' CRCs from libdeflate too. A whole picture
// in memory needs no streaming encoder, and libdeflate compresses a buffer
// several times faster than zlib.
#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

#include "output_formats.h"

namespace quelix {
namespace {

// Measured on CT pictures of 512 x 512 (bench_encode): the rows filtered by
// the best of None, Sub and Up, compressed at libdeflate's level 1, make
// files 3-10 % smaller than libpng's adaptive filters at zlib's level 3,
// in a third of the time. Average and Paeth made the files no smaller at
// several times the filtering cost; higher levels gain 1-5 % for 20-60 %
// more time.
constexpr int kCompressionLevel = 1;

enum Filter : uint8_t { kNone = 0, kSub = 1, kUp = 2 };
constexpr Filter kFilters[] = {kNone, kSub, kUp};

// The row (width bytes) filtered against the row above (zeros for the first
// row); the left neighbour of a byte is the byte one pixel (bpp bytes) before.
void FilterRow(Filter filter, const uint8_t *row, const uint8_t *above, size_t width, size_t bpp,
               uint8_t *out) {
    switch (filter) {
        case kNone:
            std::copy(row, row + width, out);
            break;
        case kSub:
            std::copy(row, row + bpp, out);
            for (size_t x = bpp; x < width; ++x)
                out[x] = static_cast<uint8_t>(row[x] - row[x - bpp]);
            break;
        case kUp:
            for (size_t x = 0; x < width; ++x) out[x] = static_cast<uint8_t>(row[x] - above[x]);
            break;
    }
}

// The usual heuristic: the filter whose output, read as signed bytes, has
// the smallest sum of magnitudes.
uint64_t Cost(const uint8_t *filtered, size_t width) {
    uint64_t sum = 0;
    for (size_t x = 0; x < width; ++x) sum += uint64_t(std::abs(int(int8_t(filtered[x]))));
    return sum;
}

// Every row (width bytes) as its filter byte and its filtered bytes; with
// grays, each byte of pixels is first replaced by its gray (a palette
// picture's indices), a row at a time rather than in a copy of the picture.
std::vector<uint8_t> FilteredRows(const std::vector<uint8_t> &pixels, size_t width, size_t height,
                                  size_t bpp, const std::array<uint8_t, 256> *grays = nullptr) {
    std::vector<uint8_t> out((width + 1) * height);
    std::vector<uint8_t> previous(width, 0), current(width);
    std::array<std::vector<uint8_t>, std::size(kFilters)> trial;
    for (auto &t : trial) t.resize(width);
    for (size_t y = 0; y < height; ++y) {
        const uint8_t *row = pixels.data() + y * width;
        const uint8_t *above = y ? row - width : previous.data();
        if (grays) {
            std::transform(row, row + width, current.begin(),
                           [grays](uint8_t i) { return (*grays)[i]; });
            row = current.data();
            above = previous.data();
        }
        Filter best = kNone;
        uint64_t best_cost = UINT64_MAX;
        for (const Filter f : kFilters) {
            FilterRow(f, row, above, width, bpp, trial[f].data());
            const uint64_t cost = Cost(trial[f].data(), width);
            if (cost < best_cost) best = f, best_cost = cost;
        }
        uint8_t *line = out.data() + y * (width + 1);
        line[0] = best;
        std::copy(trial[best].begin(), trial[best].end(), line + 1);
        if (grays) previous.swap(current);
    }
    return out;
}

void AppendBig32(std::vector<uint8_t> &out, uint32_t v) {
    for (const int shift : {24, 16, 8, 0}) out.push_back(static_cast<uint8_t>(v >> shift));
}

// A chunk: length, type, data, and the CRC of type and data.
void AppendChunk(std::vector<uint8_t> &out, const char (&type)[5], const uint8_t *data,
                 size_t size) {
    AppendBig32(out, static_cast<uint32_t>(size));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    AppendBig32(out, libdeflate_crc32(0, out.data() + start, out.size() - start));
}

struct CompressorDeleter {
    void operator()(libdeflate_compressor *c) const { libdeflate_free_compressor(c); }
};

std::vector<uint8_t> Compressed(const std::vector<uint8_t> &data) {
    const std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
        libdeflate_alloc_compressor(kCompressionLevel));
    if (!compressor) throw Error("PNG: out of memory");
    // Left uninitialized: only the pages the stream is written to take memory.
    const size_t bound = libdeflate_zlib_compress_bound(compressor.get(), data.size());
    const std::unique_ptr<uint8_t[]> out(new uint8_t[bound]);
    const size_t size =
        libdeflate_zlib_compress(compressor.get(), data.data(), data.size(), out.get(), bound);
    if (size == 0) throw Error("PNG: the compressed rows do not fit their bound");
    return std::vector<uint8_t>(out.get(), out.get() + size);
}

// PNG's colour types.
constexpr uint8_t kGray = 0, kRgb = 2;

// A PNG of rows of samples of depth bits (8 or 16, big-endian), channels per
// pixel (1: grayscale, 3: RGB).
std::vector<uint8_t> Png(const std::vector<uint8_t> &rows, uint32_t width, uint32_t height,
                         uint8_t depth, uint8_t channels,
                         const std::array<uint8_t, 256> *grays = nullptr) {
    const size_t bpp = depth / 8 * channels;
    const std::vector<uint8_t> stream =
        Compressed(FilteredRows(rows, width * bpp, height, bpp, grays));

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<uint8_t> header;
    AppendBig32(header, width);
    AppendBig32(header, height);
    // The depth, the colour type, deflate, adaptive filtering, not interlaced.
    header.insert(header.end(), {depth, channels == 3 ? kRgb : kGray, 0, 0, 0});
    AppendChunk(png, "IHDR", header.data(), header.size());
    // IDAT chunks of at most 1 MiB, as decoders commonly expect.
    constexpr size_t kChunk = size_t(1) << 20;
    for (size_t at = 0; at < stream.size(); at += kChunk)
        AppendChunk(png, "IDAT", stream.data() + at, std::min(kChunk, stream.size() - at));
    AppendChunk(png, "IEND", nullptr, 0);
    return png;
}

}  // namespace

std::vector<uint8_t> EncodePng(const Picture &picture, const EncodeOptions &) {
    const auto width = static_cast<uint32_t>(picture.width);
    const auto height = static_cast<uint32_t>(picture.height);
    if (!picture.rgb.empty()) return Png(picture.rgb, width, height, 8, 3);
    const std::array<uint8_t, 256> grays = GraysOf(picture);
    return Png(picture.indices, width, height, 8, 1, &grays);
}

std::vector<uint8_t> EncodePng16(const Picture16 &picture, const EncodeOptions &) {
    std::vector<uint8_t> rows;
    rows.reserve(2 * picture.grays.size());
    for (const uint16_t v : picture.grays) {
        rows.push_back(static_cast<uint8_t>(v >> 8));
        rows.push_back(static_cast<uint8_t>(v));
    }
    return Png(rows, static_cast<uint32_t>(picture.width), static_cast<uint32_t>(picture.height),
               16, 1);
}

}  // namespace quelix
