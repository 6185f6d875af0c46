// JPEG 2000 frames through OpenJPEG: DCMTK has no JPEG 2000 decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quelix {

// Decodes one frame (a J2K codestream or a JP2 file) of width x height
// single-component samples of at most 16 bits; the sample values row after
// row. quelix::Error when the stream is broken or holds another image.
std::vector<int32_t> DecodeJpeg2000(const uint8_t *data, size_t size, int32_t width,
                                    int32_t height);

}  // namespace quelix
