// The 16-bit display (--bits 16): the VOI's output scaled to 0 .. 65535
// instead of 0 .. 255, rounded by the same rule, through the Presentation
// LUT's P-values scaled to 0 .. 65535 where it applies one.
#pragma once

#include <cstdint>
#include <vector>

#include "display_attributes.h"
#include "grayscale_pipeline.h"

namespace quelix {

// floor(y + 1/2) within 0 .. 65535.
uint16_t WideValue(double y);

// A Presentation LUT's P-values scaled from 0 .. 2^bits - 1 to 0 .. 65535.
std::vector<uint16_t> WidePresentation(const StoredLut &lut);

// The value of a VOI output given in the Presentation LUT's input range
// (0 .. size - 1): the input rounded by the one rule.
uint16_t PresentedWide(const std::vector<uint16_t> &values, double input);

// BuildTable at 16 bits: entry i for the sample i - 32768 (stored value
// i - 32768 + stored_shift); padding entries 0.
std::vector<uint16_t> BuildWideTable(const DicomAttributes &a, const VoiChoice &choice,
                                     int32_t stored_shift);

}  // namespace quelix
