#include "jpeg2000.h"

#include <openjpeg.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>

#include "child_process.h"

#include "types.h"

namespace quelix {
namespace {

struct MemoryStream {
    const uint8_t *data;
    size_t size;
    size_t position = 0;
};

OPJ_SIZE_T Read(void *buffer, OPJ_SIZE_T count, void *user) {
    auto &s = *static_cast<MemoryStream *>(user);
    if (s.position >= s.size) return static_cast<OPJ_SIZE_T>(-1);
    const size_t n = std::min<size_t>(count, s.size - s.position);
    std::memcpy(buffer, s.data + s.position, n);
    s.position += n;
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
    kComponents,  // not one component
    kGeometry,    // not the size the file announces, or not 1 to 16 bits
    kCodestream,  // the decode failed
    kIncomplete,  // no samples or other dimensions after it
    kDecoded,     // the samples follow the report
};

struct Report {
    Stage stage;
    uint32_t components;
    int64_t width, height;
    uint32_t precision, dx, dy;
    char error[480];  // OpenJPEG's first error message
};

// The samples' place in the shared memory, after the report.
constexpr size_t kSamplesOffset = (sizeof(Report) + 63) / 64 * 64;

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

// Within 1 to 16 bits and the file's announced size, one sample per pixel.
bool Fits(const Report &r, int32_t width, int32_t height) {
    return r.dx == 1 && r.dy == 1 && r.width == width && r.height == height && r.precision >= 1 &&
           r.precision <= 16;
}

// The child's work: OpenJPEG decodes the frame, its samples are copied into
// the shared memory after the report. Nothing here throws or writes to a
// stream; the header is checked before decoding, so the samples fit.
struct ChildDecode {
    const uint8_t *data;
    size_t size;
    int32_t width, height;
    uint8_t *shared;

    void operator()() noexcept {
        Report &report = *reinterpret_cast<Report *>(shared);
        report.stage = Decode(report);
    }

    Stage Decode(Report &report) const noexcept {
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
        if (!opj_setup_decoder(codec.get(), &parameters)) return Stage::kParameters;

        opj_image_t *raw_image = nullptr;
        if (!opj_read_header(stream.get(), codec.get(), &raw_image)) return Stage::kHeader;
        const std::unique_ptr<opj_image_t, ImageDeleter> image(raw_image);
        // The announced size is checked before anything is decoded.
        report.components = image->numcomps;
        if (image->numcomps != 1) return Stage::kComponents;
        const opj_image_comp_t &header = image->comps[0];
        report.width = int64_t(image->x1) - image->x0;
        report.height = int64_t(image->y1) - image->y0;
        report.precision = header.prec;
        report.dx = header.dx;
        report.dy = header.dy;
        if (!Fits(report, width, height)) return Stage::kGeometry;
        if (!opj_decode(codec.get(), stream.get(), image.get()) ||
            !opj_end_decompress(codec.get(), stream.get()))
            return Stage::kCodestream;
        const opj_image_comp_t &c = image->comps[0];
        if (c.data == nullptr || c.w != uint32_t(width) || c.h != uint32_t(height))
            return Stage::kIncomplete;
        std::memcpy(shared + kSamplesOffset, c.data, size_t(width) * height * sizeof(int32_t));
        return Stage::kDecoded;
    }
};

// The error for a child that ended without decoding.
Error Failure(const Report &r, int32_t width, int32_t height) {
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
                         " components, a grayscale image one");
        case Stage::kGeometry:
            return Error("the JPEG 2000 frame is " + std::to_string(r.width) + "x" +
                         std::to_string(r.height) + " with " + std::to_string(r.precision) +
                         " bits, the file announces " + std::to_string(width) + "x" +
                         std::to_string(height) + " of at most 16");
        case Stage::kCodestream:
            return fail("broken codestream");
        default:
            return fail("incomplete image");
    }
}

}  // namespace

FrameSamples DecodeJpeg2000(const uint8_t *data, size_t size, int32_t width, int32_t height,
                            int32_t frame) {
    // The frame's samples are the buffer the memory estimate counts: the
    // child writes them here once, and they are used where they are.
    const size_t count = size_t(width) * size_t(height);
    SharedMemory shared(kSamplesOffset + count * sizeof(int32_t), "the JPEG 2000 frame");
    ChildDecode work{data, size, width, height, shared.data()};
    const ChildEnd end = RunInChild(work, "the JPEG 2000 decoder");
    const std::string where = "frame " + std::to_string(frame) + ": the JPEG 2000 decoder ";
    if (end.signalled) {
        // SIGKILL is what the kernel sends when memory runs out.
        const bool killed = end.code == SIGKILL || end.code == SIGXCPU;
        throw Error(where + (killed ? "was killed (" : "crashed (") + SignalName(end.code) +
                    "); the frame is not shown");
    }
    if (end.code != 0)
        throw Error(where + "failed (exit status " + std::to_string(end.code) +
                    "); the frame is not shown");
    const Report &report = *reinterpret_cast<const Report *>(shared.data());
    if (report.stage == Stage::kNone)
        throw Error(where + "ended without a result; the frame is not shown");
    if (report.stage != Stage::kDecoded || !Fits(report, width, height))
        throw Failure(report, width, height);
    return FrameSamples(std::move(shared), kSamplesOffset, count);
}

}  // namespace quelix
