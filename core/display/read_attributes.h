// Reads and checks the display attributes of a grayscale image from its data
// set, whatever parsed it (an AttributeSource): the pixel module, the
// rescale or Modality LUT and the windows or VOI LUTs of a frame (its
// functional groups where it has them), the Presentation LUT, padding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "attribute_source.h"
#include "diagnostics.h"
#include "display_attributes.h"

namespace quelix {

// The attributes, the rescale and the windows those of frame (from 0);
// refuses (quelix::Error) what cannot be shown as one grayscale sample per
// pixel, warns about values it replaces. The transfer syntax is the
// parser's to fill in.
DicomAttributes ReadDisplayAttributes(const AttributeSource &ds, Diagnostics &diagnostics,
                                      int32_t frame = 0);

// A decimal string as DICOM stores it ("  -1.5E2 "): nullopt unless the whole
// text is one finite number.
std::optional<double> ParseDecimal(const std::string &text);

// The text without leading and trailing spaces.
std::string Trimmed(const std::string &text);

}  // namespace quelix
