// A colour frame's stored values as the image the renderer shows: 8-bit
// RGB by the model its decoder hands back.
#pragma once

#include <span>

#include "colour.h"
#include "display_attributes.h"
#include "types.h"

namespace quelix {

// The layout of an uncompressed frame: the file's model, planar
// configuration and (YBR_FULL_422, YBR_PARTIAL_422) subsampling;
// quelix::Error for uncompressed YBR_PARTIAL_420.
ColourLayout StoredLayout(const DicomAttributes &a);

// The image: RGB bytes, the pixel aspect, and as its label the full range
// of the samples, which the picture shows unwindowed. quelix::Error as
// RgbOf. a.colour must be set.
Image ColourImage(std::span<const int32_t> stored, const DicomAttributes &a,
                  const ColourLayout &layout);

}  // namespace quelix
