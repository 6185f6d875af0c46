// Overlay planes (groups 6000 to 601E): bit planes drawn over the image,
// kept in their own Overlay Data or, in older files, in the unused high bits
// of the pixel data. A plane may cover several frames (Number of Frames in
// Overlay, from Image Frame Origin) and lie partly or wholly off the image
// (Overlay Origin, 1-based, may be negative): what falls outside is clipped.
// Plain data read through an AttributeSource; a plane whose values cannot be
// used is kept with the reason and never drawn.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "attribute_source.h"
#include "diagnostics.h"
#include "display_attributes.h"

namespace quelix {

struct OverlayPlane {
    uint16_t group = 0x6000;
    uint16_t rows = 0, columns = 0;
    int32_t origin_row = 1, origin_column = 1;  // of the plane's first pixel, 1-based
    std::string type;                           // "G" (graphics) or "R" (region of interest)
    std::string description, label;
    int32_t frames = 1;       // Number of Frames in Overlay
    int32_t first_frame = 1;  // Image Frame Origin: the image frame of overlay frame 1
    // -1: in Overlay Data; else the bit of each pixel cell that holds it.
    int32_t bit_position = -1;
    // frames x rows x columns bits, row after row, eight to a byte with the
    // first in the lowest bit (Overlay Data as stored; for planes in the
    // pixel data, the bits taken from its cells).
    std::vector<uint8_t> bits;
    std::string problem;  // non-empty: not drawn, and why
};

// Every overlay plane of the data set. Planes that cannot be drawn are
// warned about (and kept, with their problem, for `info`). The pixel data's
// cells are read (Bytes) only when a plane lies in them, and only when the
// pixel data is uncompressed.
std::vector<OverlayPlane> ReadOverlays(const AttributeSource &ds, const DicomAttributes &a,
                                       Diagnostics &diagnostics);

// The planes drawn over image frame `frame` (from 1): Rows x Columns bytes,
// 1 where a plane's pixel is set; null when no plane touches the frame.
std::shared_ptr<const std::vector<uint8_t>> OverlayMask(const std::vector<OverlayPlane> &planes,
                                                        const DicomAttributes &a, int32_t frame);

// "6000: 512 x 512 at row 1, column 1, graphics, 1 frame (from frame 1), in
// Overlay Data, "label" "description"" for `info`.
std::string Describe(const OverlayPlane &plane);

}  // namespace quelix
