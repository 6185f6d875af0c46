// One compressed frame decoded by DCMTK's codecs (RLE, JPEG, JPEG-LS) from
// its bytes alone: the frame's fragments joined, and the few attributes the
// codecs read, in a data set of their own. The same call runs in a decoder
// worker and, where there is none, in the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quelix {

struct DcmtkFrameAttributes {
    char transfer_syntax[68];
    char photometric[20];
    uint16_t rows, columns;
    uint16_t bits_allocated, bits_stored, high_bit;
    uint16_t pixel_representation;
    uint16_t samples_per_pixel;  // 3: decoded interleaved (Planar Configuration 0)
};

// Fills attributes' texts, truncated to their fields.
void SetTexts(DcmtkFrameAttributes &attributes, const std::string &transfer_syntax,
              const std::string &photometric);

// Decodes the frame into out (out_size bytes, even); the toolkit's error
// text, empty on success. RLE frames go to DCMTK's RLE decoder where they
// lie (dcmtk_rle_frame.h). Call InitReaders first (the codecs).
std::string DecodeDcmtkFrame(const DcmtkFrameAttributes &attributes, const uint8_t *frame,
                             size_t size, uint8_t *out, size_t out_size);

// The same by the transfer syntax's DCMTK codec, whatever it is, on a copy
// of the frame in a data set of its own (DecodeDcmtkFrame's way for JPEG
// and JPEG-LS).
std::string DecodeByCodec(const DcmtkFrameAttributes &attributes, const uint8_t *frame, size_t size,
                          uint8_t *out, size_t out_size);

}  // namespace quelix
