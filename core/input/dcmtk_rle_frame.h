// An RLE frame decoded by DCMTK's RLE decoder (DcmRLEDecoder) from its
// bytes where they lie, laid out as DCMTK's RLE codec lays it out. The codec
// itself reads a frame from a copy in a data set of its own and keeps one
// segment's buffer beside the decoded frame; here each segment is unpacked
// into its own buffer and every buffer given back as its bytes are put in
// place, so that the segments and the frame take about the frame's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dcmtk_frame.h"

namespace quelix {

// Decodes the frame (size bytes: its fragments joined, padded to even
// length) into out (out_size bytes): one segment for each byte of each
// sample, most significant first, the samples interleaved and the words in
// the host's order. The toolkit's error text, empty on success.
std::string DecodeRleFrame(const DcmtkFrameAttributes &attributes, const uint8_t *frame,
                           size_t size, uint8_t *out, size_t out_size);

}  // namespace quelix
