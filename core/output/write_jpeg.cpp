// 8-bit grayscale JPEG through libjpeg-turbo's TurboJPEG interface, at the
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
    const std::vector<uint8_t> gray = GrayPixels(picture);
    unsigned char *data = nullptr;
    unsigned long size = 0;
    const int failed =
        tjCompress2(handle.get(), gray.data(), picture.width, picture.width, picture.height,
                    TJPF_GRAY, &data, &size, TJSAMP_GRAY, options.quality, 0);
    const std::unique_ptr<unsigned char, BufferDeleter> owned(data);
    if (failed) throw Error(std::string("JPEG: ") + tjGetErrorStr2(handle.get()));
    return {data, data + size};
}

}  // namespace quelix
