// The kit's fixed-width bitmap font: printable ASCII in 5 x 9 glyphs (a
// 7-pixel cap height and two rows below the baseline for descenders), each
// in a 6 x 10 cell that leaves one blank column and one blank row as spacing.
#pragma once

#include <cstdint>

namespace qxkit {

inline constexpr int kGlyphColumns = 5;
inline constexpr int kGlyphRows = 9;
inline constexpr int kCellWidth = 6;
inline constexpr int kCellHeight = 10;

// The glyph rows of byte `c`, top row first; in each row bit 4 is the
// leftmost pixel. Bytes outside 0x20..0x7E get a hollow box, so every byte
// still takes one cell and texts keep their fixed-width layout.
const uint8_t *GlyphRows(unsigned char c);

}  // namespace qxkit
