/*
 * Decodes one grayscale JPEG 2000 frame from memory with OpenJPEG. The library pulls its input
 * through Read, Skip and Seek, which share the cursor in MemoryStream, while KeepError stores the
 * error text that the thrown messages quote. DecodeJpeg2000 reads the header first, compares it
 * with the size the caller expects, and only then decodes and copies the samples out. The deleters
 * release the library's objects on every way out, exceptions included.
 */
#include "jpeg2000.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "types.h"

namespace quelix {
namespace {

// A cursor over bytes it does not own. The callbacks keep position within 0..size, which their
// unsigned subtractions rely on.
struct MemoryStream {
    const uint8_t *data;
    size_t size;
    size_t position = 0;
};

OPJ_SIZE_T Read(void *buffer, OPJ_SIZE_T count, void *user) {
    auto &s = *static_cast<MemoryStream *>(user);
    // OpenJPEG takes -1, not 0, as the end of the stream.
    if (s.position >= s.size) return static_cast<OPJ_SIZE_T>(-1);
    const size_t n = std::min<size_t>(count, s.size - s.position);
    std::memcpy(buffer, s.data + s.position, n);
    s.position += n;
    return n;
}

// Moves as far as the data allows and returns the distance covered: at position 8 of 10 bytes, a
// skip of 5 returns 2 and a skip of -20 returns -8.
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
    // A seek to exactly the end is allowed; the next Read then reports the end of the stream.
    if (to < 0 || static_cast<uint64_t>(to) > s.size) return OPJ_FALSE;
    s.position = static_cast<size_t>(to);
    return OPJ_TRUE;
}

// Keeps the first message only, since later ones tend to be consequences of it. Trailing newlines
// and blanks go because the text is put in parentheses.
void KeepError(const char *message, void *user) {
    auto &text = *static_cast<std::string *>(user);
    if (text.empty()) {
        text = message;
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    }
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

// Compares the first 8 bytes with the start of the JP2 signature box: its length, 12, and its
// type. Anything else is handed to the raw codestream decoder.
bool IsJp2File(const uint8_t *data, size_t size) {
    static const uint8_t kSignature[] = {0, 0, 0, 0x0c, 'j', 'P', ' ', ' '};
    return size >= sizeof kSignature && std::memcmp(data, kSignature, sizeof kSignature) == 0;
}

}  // namespace

std::vector<int32_t> DecodeJpeg2000(const uint8_t *data, size_t size, int32_t width,
                                    int32_t height) {
    // This and error are declared before the codec and the stream, which hold pointers to them,
    // and so are destroyed after them.
    MemoryStream memory{data, size};
    std::string error;
    const std::unique_ptr<opj_codec_t, CodecDeleter> codec(
        opj_create_decompress(IsJp2File(data, size) ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    const std::unique_ptr<opj_stream_t, StreamDeleter> stream(opj_stream_create(1 << 16, OPJ_TRUE));
    if (!codec || !stream) throw Error("cannot start the JPEG 2000 decoder");
    opj_set_error_handler(codec.get(), KeepError, &error);
    opj_set_warning_handler(codec.get(), Ignore, nullptr);
    opj_set_info_handler(codec.get(), Ignore, nullptr);
    opj_stream_set_user_data(stream.get(), &memory, nullptr);
    // OpenJPEG works out from this length how many bytes are left in the stream.
    opj_stream_set_user_data_length(stream.get(), size);
    opj_stream_set_read_function(stream.get(), Read);
    opj_stream_set_skip_function(stream.get(), Skip);
    opj_stream_set_seek_function(stream.get(), Seek);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    // Builds the exception without throwing it; error is captured by reference, so the text
    // includes what the library has reported up to the call.
    auto fail = [&error](const char *what) {
        return Error(std::string("cannot decode the JPEG 2000 frame: ") + what +
                     (error.empty() ? "" : " (" + error + ")"));
    };
    if (!opj_setup_decoder(codec.get(), &parameters)) throw fail("bad decoder parameters");

    opj_image_t *raw_image = nullptr;
    if (!opj_read_header(stream.get(), codec.get(), &raw_image)) throw fail("unreadable header");
    const std::unique_ptr<opj_image_t, ImageDeleter> image(raw_image);
    // The announced size is checked before anything is decoded.
    if (image->numcomps != 1)
        throw Error("the JPEG 2000 frame holds " + std::to_string(image->numcomps) +
                    " components, a grayscale image one");
    const opj_image_comp_t &header = image->comps[0];
    // The size is the extent on the reference grid, so x0 = 16 and x1 = 528 make a width of 512.
    // It equals the sample count only while dx and dy are 1. The 64-bit difference turns negative,
    // instead of wrapping, when x1 is below x0.
    if (header.dx != 1 || header.dy != 1 || int64_t(image->x1) - image->x0 != width ||
        int64_t(image->y1) - image->y0 != height || header.prec < 1 || header.prec > 16)
        throw Error("the JPEG 2000 frame is " + std::to_string(image->x1 - image->x0) + "x" +
                    std::to_string(image->y1 - image->y0) + " with " + std::to_string(header.prec) +
                    " bits, the file announces " + std::to_string(width) + "x" +
                    std::to_string(height) + " of at most 16");
    if (!opj_decode(codec.get(), stream.get(), image.get()) ||
        !opj_end_decompress(codec.get(), stream.get()))
        throw fail("broken codestream");
    const opj_image_comp_t &c = image->comps[0];
    // The copy below reads width * height values, so the decoded component must exist and have
    // exactly that size.
    if (c.data == nullptr || c.w != uint32_t(width) || c.h != uint32_t(height))
        throw fail("incomplete image");
    // Copies the samples because image frees its own on return. The product is widened first:
    // 50000 x 50000 would overflow 32 bits.
    return std::vector<int32_t>(c.data, c.data + size_t(width) * height);
}

}  // namespace quelix
