// How the decoders hand a colour frame back, by transfer syntax: the
// layout of its samples and the model they are in.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "colour.h"
#include "display_attributes.h"

namespace quelix {

// Uncompressed frames as stored. DCMTK's codecs (RLE, JPEG, JPEG-LS)
// interleave the samples; its JPEG decoder turns YBR_FULL and YBR_FULL_422
// into RGB. JPEG 2000 frames come back one component after the other, RGB
// for YBR_ICT and YBR_RCT (OpenJPEG undoes the component transform). a.colour
// must be set.
ColourLayout DecodedLayout(const DicomAttributes &a);

// The stored values of a decoded colour frame's bytes (DecodedSamples of
// them; 16-bit and 32-bit words in byte order). Samples of more than 16
// bits keep their 16 highest (StoredLayout counts them as 16-bit).
std::vector<int32_t> ColourStoredValues(const DicomAttributes &a, std::span<const uint8_t> bytes,
                                        std::endian order);

// The samples a decoded frame holds: one per pixel for grayscale, else as
// its layout says.
size_t DecodedSamples(const DicomAttributes &a);

}  // namespace quelix
