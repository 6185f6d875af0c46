// 8-bit grayscale or RGB JPEG through libjpeg-turbo's TurboJPEG interface, at the
// quality asked for (--quality).
#include <turbojpeg.h>

#include <memory>

#include "output_formats.h"

namespace quelix {
namespace {

struct HandleDeleter {
    void operator()(void *handle) const { tjDestroy(handle); }
};

struct BufferDeleter {
    void operator()(unsigned char *buffer) const { tjFree(buffer); }
};

}  // namespace

std::vector<uint8_t> EncodeJpeg(const Picture &picture, const EncodeOptions &options) {
    if (options.quality < 1 || options.quality > 100)
        throw Error("JPEG: the quality must lie in 1..100, got " + std::to_string(options.quality));
    const std::unique_ptr<void, HandleDeleter> handle(tjInitCompress());
    if (!handle) throw Error(std::string("JPEG: ") + tjGetErrorStr());
    const bool colour = !picture.rgb.empty();
    const std::vector<uint8_t> pixels = colour ? picture.rgb : GrayPixels(picture);
    unsigned char *data = nullptr;
    unsigned long size = 0;
    // Colour as YCbCr without chroma subsampling: medical pictures are
    // looked at closely, and their edges and text keep their colours.
    const int failed =
        tjCompress2(handle.get(), pixels.data(), picture.width, picture.width * (colour ? 3 : 1),
                    picture.height, colour ? TJPF_RGB : TJPF_GRAY, &data, &size,
                    colour ? TJSAMP_444 : TJSAMP_GRAY, options.quality, 0);
    const std::unique_ptr<unsigned char, BufferDeleter> owned(data);
    if (failed) throw Error(std::string("JPEG: ") + tjGetErrorStr2(handle.get()));
    return {data, data + size};
}

}  // namespace quelix
