#include "jpeg2000.h"

#include <malloc.h>
#include <openjpeg.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "decoder_requests.h"
#include "decoder_workers.h"
#include "frame_fragments.h"
#include "types.h"

namespace quelix {
namespace {

// The codestream in the memory shared with the tool. What OpenJPEG has
// read (into its own buffers) is dropped from this process as it goes on;
// the tool still holds it, so that a read after a seek back finds it.
struct MemoryStream {
    const uint8_t *data;
    size_t size;
    size_t position = 0;
    size_t dropped = 0;  // the position when pages were last dropped
};

OPJ_SIZE_T Read(void *buffer, OPJ_SIZE_T count, void *user) {
    auto &s = *static_cast<MemoryStream *>(user);
    if (s.position >= s.size) return static_cast<OPJ_SIZE_T>(-1);
    const size_t n = std::min<size_t>(count, s.size - s.position);
    std::memcpy(buffer, s.data + s.position, n);
    s.position += n;
    if (s.position > s.dropped + (size_t{1} << 20)) {
        GiveBackPages(s.data, s.position);
        s.dropped = s.position;
    }
    return n;
}

OPJ_OFF_T Skip(OPJ_OFF_T count, void *user) {
    auto &s = *static_cast<MemoryStream *>(user);
    if (count < 0) {
        const size_t back = std::min<size_t>(static_cast<size_t>(-count), s.position);
        s.position -= back;
        return -static_cast<OPJ_OFF_T>(back);
    }
    const size_t n = std::min<size_t>(static_cast<size_t>(count), s.size - s.position);
    s.position += n;
    return static_cast<OPJ_OFF_T>(n);
}

OPJ_BOOL Seek(OPJ_OFF_T to, void *user) {
    auto &s = *static_cast<MemoryStream *>(user);
    if (to < 0 || static_cast<uint64_t>(to) > s.size) return OPJ_FALSE;
    s.position = static_cast<size_t>(to);
    return OPJ_TRUE;
}

// How far the child's decode got, and what it saw: at the start of the
// memory shared with the parent, which words the messages.
enum class Stage : int32_t {
    kNone,        // the child ended before it began
    kStart,       // no codec or stream
    kParameters,  // the decoder refused its parameters
    kHeader,      // the header cannot be read
    kComponents,  // not as many components as the file announces samples
    kUnlike,      // components subsampled, or of other precisions or signs
    kGeometry,    // not the size the file announces, or not 1 to 16 bits
    kLevels,      // more resolution levels than the tiles hold
    kCodestream,  // the decode failed (truncated data among it)
    kTiles,       // tiles missing
    kIncomplete,  // no samples or other dimensions after it
    kMemory,      // an allocation failed: the memory limit
    kDecoded,     // the samples follow the report
};

struct Report {
    Stage stage;
    uint32_t components;
    int64_t width, height;
    uint32_t precision, dx, dy;
    uint32_t levels, tile_width, tile_height;  // resolution levels, and the tiles' size
    uint32_t tiles, tiles_decoded;
    char error[480];  // OpenJPEG's first error message
};

// The samples' place in the shared memory, after the report.
constexpr size_t kSamplesOffset = (sizeof(Report) + 63) / 64 * 64;

// The samples moved out of OpenJPEG's planes at a time, their pages given
// back after each move.
constexpr size_t kMoveSamples = size_t{1} << 19;

// The bytes of a sample in the shared memory: a 16-bit word for grayscale
// (the stored value in its low bits), a 32-bit value each for colour.
size_t SampleBytes(int32_t components) { return components == 1 ? 2 : 4; }

// Keeps OpenJPEG's first error message in the report, without allocating:
// it runs in the child.
void KeepError(const char *message, void *user) {
    char *error = static_cast<Report *>(user)->error;
    if (error[0] != '\0') return;
    size_t n = 0;
    while (n + 1 < sizeof(Report::error) && message[n] != '\0') ++n;
    while (n > 0 && (message[n - 1] == '\n' || message[n - 1] == ' ')) --n;
    std::memcpy(error, message, n);
    error[n] = '\0';
}

void Ignore(const char *, void *) {}

struct CodecDeleter {
    void operator()(opj_codec_t *c) const { opj_destroy_codec(c); }
};
struct StreamDeleter {
    void operator()(opj_stream_t *s) const { opj_stream_destroy(s); }
};
struct ImageDeleter {
    void operator()(opj_image_t *i) const { opj_image_destroy(i); }
};

bool IsJp2File(const uint8_t *data, size_t size) {
    static const uint8_t kSignature[] = {0, 0, 0, 0x0c, 'j', 'P', ' ', ' '};
    return size >= sizeof kSignature && std::memcmp(data, kSignature, sizeof kSignature) == 0;
}

// Within 1 to 16 bits and the file's announced size, the announced samples
// per pixel.
bool Fits(const Report &r, int32_t width, int32_t height, int32_t components) {
    if (r.components != uint32_t(components)) return false;
    return r.dx == 1 && r.dy == 1 && r.width == width && r.height == height && r.precision >= 1 &&
           r.precision <= 16;
}

// Sample i of a tile that OpenJPEG wrote with bytes per sample.
int32_t Sample(const uint8_t *data, size_t i, uint64_t bytes, bool is_signed) noexcept {
    if (bytes == 1) return is_signed ? int32_t(int8_t(data[i])) : int32_t(data[i]);
    if (bytes == 2) {
        uint16_t v;
        std::memcpy(&v, data + 2 * i, 2);
        return is_signed ? int32_t(int16_t(v)) : int32_t(v);
    }
    int32_t v;
    std::memcpy(&v, data + 4 * i, 4);
    return v;
}

// The child's work: OpenJPEG decodes the frame, its samples are copied into
// the shared memory after the report. Nothing here throws or writes to a
// stream; the header is checked before decoding, so the samples fit.
struct ChildDecode {
    const uint8_t *data;
    size_t size;
    int32_t width, height;
    int32_t components;  // 1, or 3 for colour: written one after the other
    uint8_t *shared;

    void operator()() noexcept {
        Report &report = *reinterpret_cast<Report *>(shared);
        try {
            report.stage = Decode(report);
        } catch (const std::bad_alloc &) {
            report.stage = Stage::kMemory;
        }
        // OpenJPEG reports a failed allocation as an error of its own.
        if (report.stage != Stage::kDecoded && std::strstr(report.error, "memory") != nullptr)
            report.stage = Stage::kMemory;
    }

    Stage Decode(Report &report) const {
        MemoryStream memory{data, size};
        const std::unique_ptr<opj_codec_t, CodecDeleter> codec(
            opj_create_decompress(IsJp2File(data, size) ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
        const std::unique_ptr<opj_stream_t, StreamDeleter> stream(
            opj_stream_create(1 << 16, OPJ_TRUE));
        if (!codec || !stream) return Stage::kStart;
        opj_set_error_handler(codec.get(), KeepError, &report);
        opj_set_warning_handler(codec.get(), Ignore, nullptr);
        opj_set_info_handler(codec.get(), Ignore, nullptr);
        opj_stream_set_user_data(stream.get(), &memory, nullptr);
        opj_stream_set_user_data_length(stream.get(), size);
        opj_stream_set_read_function(stream.get(), Read);
        opj_stream_set_skip_function(stream.get(), Skip);
        opj_stream_set_seek_function(stream.get(), Seek);
        opj_dparameters_t parameters;
        opj_set_default_decoder_parameters(&parameters);
        // A JP2 file's palette and channel boxes are not applied: the
        // samples are the codestream's, as the tiles hold them.
        parameters.flags |= OPJ_DPARAMETERS_IGNORE_PCLR_CMAP_CDEF_FLAG;
        if (!opj_setup_decoder(codec.get(), &parameters)) return Stage::kParameters;
        // Truncated data is an error rather than samples left zero.
        if (!opj_decoder_set_strict_mode(codec.get(), OPJ_TRUE)) return Stage::kParameters;

        opj_image_t *raw_image = nullptr;
        if (!opj_read_header(stream.get(), codec.get(), &raw_image)) return Stage::kHeader;
        const std::unique_ptr<opj_image_t, ImageDeleter> image(raw_image);
        // The announced size is checked before anything is decoded.
        report.components = image->numcomps;
        if (image->numcomps != uint32_t(components)) return Stage::kComponents;
        const opj_image_comp_t &header = image->comps[0];
        // Colour components alike: none subsampled, one precision and sign.
        for (uint32_t c = 1; c < image->numcomps; ++c) {
            const opj_image_comp_t &other = image->comps[c];
            if (other.dx != header.dx || other.dy != header.dy || other.prec != header.prec ||
                other.sgnd != header.sgnd)
                return Stage::kUnlike;
        }
        report.width = int64_t(image->x1) - image->x0;
        report.height = int64_t(image->y1) - image->y0;
        report.precision = header.prec;
        report.dx = header.dx;
        report.dy = header.dy;
        if (!Fits(report, width, height, components)) return Stage::kGeometry;
        const Stage levels = CheckLevels(codec.get(), report);
        if (levels != Stage::kDecoded) return levels;
        // A frame of one tile whole: OpenJPEG decodes it into 32-bit planes
        // it hands over, rather than into its own plus a copy for the caller.
        if (report.tiles == 1) return DecodeWhole(codec.get(), stream.get(), *image, report);
        return DecodeTiles(codec.get(), stream.get(), {image->x0, image->y0}, header.sgnd != 0,
                           report);
    }

    // A level past the tiles' size holds no samples: the header is
    // inconsistent (OpenJPEG decodes it without a word).
    static Stage CheckLevels(opj_codec_t *codec, Report &report) noexcept {
        opj_codestream_info_v2_t *info = opj_get_cstr_info(codec);
        if (info == nullptr || info->m_default_tile_info.tccp_info == nullptr) {
            opj_destroy_cstr_info(&info);
            return Stage::kHeader;
        }
        report.levels = info->m_default_tile_info.tccp_info[0].numresolutions;
        report.tile_width = std::min<uint32_t>(info->tdx, uint32_t(report.width));
        report.tile_height = std::min<uint32_t>(info->tdy, uint32_t(report.height));
        report.tiles = info->tw * info->th;
        opj_destroy_cstr_info(&info);
        const uint32_t smaller = std::min(report.tile_width, report.tile_height);
        if (report.levels < 1 || report.levels > 32 || (smaller >> (report.levels - 1)) == 0)
            return Stage::kLevels;
        return Stage::kDecoded;
    }

    // The frame of one tile at once. OpenJPEG hands over its 32-bit
    // planes; each is moved into the shared samples a piece at a time, the
    // piece's pages given back as soon as it is copied, so that the planes
    // and the shared samples are not held whole together.
    Stage DecodeWhole(opj_codec_t *codec, opj_stream_t *stream, opj_image_t &image,
                      Report &report) const {
        const bool decoded = opj_decode(codec, stream, &image) != 0;
        const bool whole = decoded && Holds(image);
        const size_t plane = size_t(width) * size_t(height);
        for (uint32_t c = 0; c < image.numcomps; ++c) {
            OPJ_INT32 *from = image.comps[c].data;
            for (size_t first = 0; whole && first < plane; first += kMoveSamples) {
                const size_t count = std::min<size_t>(kMoveSamples, plane - first);
                Store(from + first, count, c, first);
                // The last piece is freed with the plane.
                if (first + count < plane) GiveBackPages(from + first, count * sizeof(OPJ_INT32));
            }
            opj_image_data_free(from);
            image.comps[c].data = nullptr;
        }
        if (!decoded) return Stage::kCodestream;
        if (!whole) return Stage::kIncomplete;
        if (!opj_end_decompress(codec, stream)) return Stage::kCodestream;
        report.tiles_decoded = 1;
        return Stage::kDecoded;
    }

    // Every component decoded, of the frame's size.
    bool Holds(const opj_image_t &image) const noexcept {
        if (image.numcomps != uint32_t(components)) return false;
        for (uint32_t c = 0; c < image.numcomps; ++c) {
            const opj_image_comp_t &comp = image.comps[c];
            if (comp.data == nullptr || comp.w != uint32_t(width) || comp.h != uint32_t(height))
                return false;
        }
        return true;
    }

    // count samples of component c into its plane of the shared samples
    // from sample first on.
    void Store(const OPJ_INT32 *from, size_t count, uint32_t c, size_t first) const noexcept {
        if (components == 1) {
            uint16_t *words = reinterpret_cast<uint16_t *>(shared + kSamplesOffset) + first;
            for (size_t i = 0; i < count; ++i)
                words[i] = uint16_t(from[i]);  // the 16 bits hold a stored value whole
        } else {
            const size_t plane = size_t(width) * size_t(height);
            int32_t *samples = reinterpret_cast<int32_t *>(shared + kSamplesOffset);
            std::memcpy(samples + c * plane + first, from, count * sizeof(int32_t));
        }
    }

    // Tile after tile into the shared samples, so that a tile the stream
    // lacks is seen (opj_decode leaves it zero without a word).
    Stage DecodeTiles(opj_codec_t *codec, opj_stream_t *stream, std::pair<int64_t, int64_t> origin,
                      bool is_signed, Report &report) const {
        int32_t *samples = reinterpret_cast<int32_t *>(shared + kSamplesOffset);
        uint16_t *words = reinterpret_cast<uint16_t *>(shared + kSamplesOffset);
        std::vector<uint8_t> tile_data;
        std::vector<bool> seen(report.tiles, false);
        for (;;) {
            OPJ_UINT32 tile = 0, size = 0, components = 0;
            OPJ_INT32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            OPJ_BOOL more = OPJ_FALSE;
            if (!opj_read_tile_header(codec, stream, &tile, &size, &x0, &y0, &x1, &y1, &components,
                                      &more))
                return Stage::kCodestream;
            if (!more) break;
            x0 = OPJ_INT32(x0 - origin.first), x1 = OPJ_INT32(x1 - origin.first);
            y0 = OPJ_INT32(y0 - origin.second), y1 = OPJ_INT32(y1 - origin.second);
            const uint64_t area = uint64_t(x1 - x0) * uint64_t(y1 - y0);
            if (components != uint32_t(this->components) || x0 < 0 || y0 < 0 || x1 > width ||
                y1 > height || x1 <= x0 || y1 <= y0 || tile >= report.tiles ||
                size % (area * components) != 0)
                return Stage::kIncomplete;
            const uint64_t bytes = size / (area * components);  // 1, 2 or 4 by the precision
            tile_data.resize(size);
            if (!opj_decode_tile_data(codec, tile, tile_data.data(), size, stream))
                return Stage::kCodestream;
            // The tile's components one after the other, each into its plane.
            const size_t plane = size_t(width) * size_t(height);
            size_t i = 0;
            for (uint32_t c = 0; c < components; ++c)
                for (int32_t y = y0; y < y1; ++y)
                    for (int32_t x = x0; x < x1; ++x, ++i) {
                        const size_t at = c * plane + size_t(y) * size_t(width) + size_t(x);
                        const int32_t v = Sample(tile_data.data(), i, bytes, is_signed);
                        if (components == 1)
                            words[at] = uint16_t(v);  // the 16 bits hold a stored value whole
                        else
                            samples[at] = v;
                    }
            if (!seen[tile]) ++report.tiles_decoded;
            seen[tile] = true;
        }
        if (!opj_end_decompress(codec, stream)) return Stage::kCodestream;
        if (report.tiles_decoded != report.tiles) return Stage::kTiles;
        return Stage::kDecoded;
    }
};

// The error for a child that ended without decoding.
Error Failure(const Report &r, int32_t width, int32_t height, int32_t components) {
    auto fail = [&r](const char *what) {
        const std::string error(r.error, strnlen(r.error, sizeof r.error));
        return Error(std::string("cannot decode the JPEG 2000 frame: ") + what +
                     (error.empty() ? "" : " (" + error + ")"));
    };
    switch (r.stage) {
        case Stage::kStart:
            return Error("cannot start the JPEG 2000 decoder");
        case Stage::kParameters:
            return fail("bad decoder parameters");
        case Stage::kHeader:
            return fail("unreadable header");
        case Stage::kComponents:
            return Error("the JPEG 2000 frame holds " + std::to_string(r.components) +
                         " components, the file announces " + std::to_string(components) +
                         " samples per pixel");
        case Stage::kUnlike:
            return Error("the JPEG 2000 frame's " + std::to_string(r.components) +
                         " components are not alike (subsampled, or of other precisions or "
                         "signs): they cannot be read as the samples of one pixel");
        case Stage::kGeometry:
            return Error("the JPEG 2000 frame is " + std::to_string(r.width) + "x" +
                         std::to_string(r.height) + " with " + std::to_string(r.precision) +
                         " bits, the file announces " + std::to_string(width) + "x" +
                         std::to_string(height) + " of at most 16");
        case Stage::kLevels:
            return Error("the JPEG 2000 header announces " + std::to_string(r.levels) +
                         " resolution levels, more than its " + std::to_string(r.tile_width) +
                         " x " + std::to_string(r.tile_height) + " tiles hold");
        case Stage::kCodestream:
            return fail("broken or truncated codestream");
        case Stage::kTiles:
            return Error("the JPEG 2000 frame holds " + std::to_string(r.tiles_decoded) +
                         " of its " + std::to_string(r.tiles) + " tiles");
        default:
            return fail("incomplete image");
    }
}

}  // namespace

void DecodeJpeg2000Into(uint8_t *region, const uint8_t *data, size_t size, int32_t width,
                        int32_t height, int32_t components) noexcept {
    if (components != 1 && components != 3) return;  // the report says kNone
    ChildDecode{data, size, width, height, components, region}();
    // The worker serves further frames: the heap OpenJPEG used for a large
    // one goes back to the system now rather than while it is rendered (a
    // small one's is kept for the next, rather than faulted in again).
    if (uint64_t(width) * uint64_t(height) * uint64_t(components) > kMoveSamples) malloc_trim(0);
}

size_t Jpeg2000SamplesOffset() { return kSamplesOffset; }

FrameSamples DecodeJpeg2000(std::span<const std::span<const uint8_t>> fragments,
                            const DicomAttributes &a, int32_t frame) {
    const int32_t width = a.columns, height = a.rows;
    const size_t size = JoinedSize(fragments);
    const int32_t components = a.colour ? a.colour->samples_per_pixel : 1;
    if (components != 1 && components != 3)
        throw Error("JPEG 2000 frames of " + std::to_string(components) +
                    " samples per pixel are not supported");
    // The frame's samples are the buffer the memory estimate counts: the
    // decoder writes them here once, and they are used where they are.
    const size_t count = size_t(width) * size_t(height) * size_t(components);
    const size_t samples_size = kSamplesOffset + count * SampleBytes(components);
    const SandboxLimits limits =
        DecoderLimits(uint64_t(width) * uint64_t(components), uint64_t(height), size);
    const std::string what = "the JPEG 2000 decoder";
    // The codestream follows the samples in the decoder's memory, its
    // fragments joined there.
    SharedMemory shared = DecoderRegion(samples_size + size, "the JPEG 2000 frame");
    JoinInto(fragments, shared.data() + samples_size);
    WorkRequest request{};
    request.kind = WorkKind::kJpeg2000;
    request.input_offset = samples_size;
    request.input_size = size;
    request.width = width;
    request.height = height;
    request.components = components;
    const ChildEnd end = RunDecoder(request, shared, limits, what);
    // The codestream's copy is not read again.
    shared.Discard(samples_size, size);
    const std::string where = "frame " + std::to_string(frame) + ": " + what + " ";
    ThrowIfFailed(end, limits, where);
    const Report &report = *reinterpret_cast<const Report *>(shared.data());
    if (report.stage == Stage::kNone)
        throw Error(where + "ended without a result; the frame is not shown");
    if (report.stage == Stage::kMemory)
        throw Error(where + "exceeded " + MemoryLimitText(limits) + "; the frame is not shown");
    if (report.stage != Stage::kDecoded || !Fits(report, width, height, components))
        throw Failure(report, width, height, components);
    if (components == 1) return FrameSamples(a, std::move(shared), kSamplesOffset, count);
    return FrameSamples(std::move(shared), kSamplesOffset, count);
}

}  // namespace quelix
