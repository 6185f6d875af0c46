// Reads and checks the colour attributes of an image from its data set,
// whatever parsed it: the model, the samples per pixel and their planar
// configuration, and the Palette Color tables (normal or segmented).
#pragma once

#include <string>

#include "attribute_source.h"
#include "colour.h"
#include "diagnostics.h"

namespace quelix {

// A colour image: more than one sample per pixel, or a colour model named.
bool IsColourImage(const AttributeSource &ds, const std::string &photometric);

// The colour attributes; quelix::Error for a model, sample count, planar
// configuration or palette that cannot be shown (a palette whose data is
// shorter than its descriptor announces among them).
ColourAttributes ReadColourAttributes(const AttributeSource &ds, const std::string &photometric,
                                      bool is_signed, Diagnostics &diagnostics);

}  // namespace quelix
