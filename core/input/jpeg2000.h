// JPEG 2000 frames through OpenJPEG: DCMTK has no JPEG 2000 decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "frame_samples.h"

namespace quelix {

// Decodes one frame (a J2K codestream or a JP2 file) of the attributes'
// Columns x Rows pixels of 1 sample (its 16-bit words, read as the stored
// values), or 3 for colour (32-bit values) of at most 16 bits; row after
// row, one component after the other. OpenJPEG runs in a child process,
// since some broken streams make it abort: the samples come back in memory shared with it.
// quelix::Error when the stream is broken, holds another image, or the decoder crashes (the message
// names frame, counted from 1).
// The codestream is the fragments joined, in the decoder's memory.
FrameSamples DecodeJpeg2000(std::span<const std::span<const uint8_t>> fragments,
                            const DicomAttributes &a, int32_t frame);

// The decoder's side, in the sandboxed worker or child: decodes the frame
// into region (the report, then the samples at Jpeg2000SamplesOffset()).
// data lies in memory shared with the tool, which keeps it: the pages read
// are dropped from this process as the decoder goes on.
void DecodeJpeg2000Into(uint8_t *region, const uint8_t *data, size_t size, int32_t width,
                        int32_t height, int32_t components = 1) noexcept;
size_t Jpeg2000SamplesOffset();

}  // namespace quelix
