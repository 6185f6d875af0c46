// Hostile DICOM files for the tool's tests, written byte by byte (the
// toolkit's own writer would recurse into the nesting, or need the decoded
// gigabytes in memory).
#pragma once

#include <string>

// nested.dcm: 6,000 nested undefined-length sequences; rle_bomb.dcm and
// jpegls_bomb.dcm: a few kilobytes announcing 32767 x 32767 16-bit pixels;
// rle_large.dcm: 16384 x 16384, within the pixel limit; deflate_bomb.dcm:
// half a megabyte inflating to 512 MiB of pixel data; overlong.dcm: a value
// claiming 2 GiB in a file of a few hundred bytes; many_elements.dcm:
// 600,000 tiny elements in 6 MB; items_bomb.dcm: 358 KiB of deflated data
// set holding 8 million items; unordered.dcm: 40,000 elements in falling tag
// order.
void WriteHostileFiles(const std::string &dir);
