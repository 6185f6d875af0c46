/*
 * Collects the overlay bit planes of a DICOM data set and merges them into a byte mask for one
 * image frame. ReadOverlays walks the overlay groups and has ReadPlane fill an OverlayPlane for
 * each group present, with bits from Overlay Data or, through BitsFromPixelData, from a spare bit
 * of the pixel cells. Both sources end in the same packed layout, lowest bit first, so OverlayMask
 * needs no case for where a plane came from. A non-empty problem marks a plane whose bits must not
 * be read: it is set while reading, warned about, skipped by OverlayMask and printed by Describe.
 */
#include "overlays.h"

#include <algorithm>
#include <charconv>

#include "read_attributes.h"

namespace quelix {
namespace {

std::string GroupName(uint16_t group) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", group);
    return text;
}

// Reads the whole text as a decimal integer. from_chars stops at the first character it cannot
// use, so "12a" would pass as 12 without the comparison of end. Blank text and values beyond 64
// bits also give nullopt.
std::optional<int64_t> IntegerText(const std::string &text) {
    const std::string t = Trimmed(text);
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return v;
}

// The plane's bits taken from bit `bit` of every pixel cell, all frames.
std::string BitsFromPixelData(const AttributeSource &ds, const DicomAttributes &a,
                              OverlayPlane &plane) {
    // The result is the reason for refusal, or "" on success, and ReadPlane stores it as the
    // plane's problem. All checks come before the plane is changed, so a refused plane keeps its
    // empty bits.
    if (a.encapsulated)
        return "its bits lie in compressed pixel data (" + a.transfer_syntax_name +
               "), which is decoded frame by frame without them";
    if (a.colour) return "its bits lie in colour pixel data, which holds none for overlays";
    if (a.bits_allocated != 8 && a.bits_allocated != 16)
        return "its bits lie in " + std::to_string(a.bits_allocated) +
               "-bit pixel cells (8 or 16 only)";
    // The lowest bit the samples use. With High Bit 11 and Bits Stored 12 it is 0, so in 16-bit
    // cells bits 0 to 11 are refused and bits 12 to 15 can hold a plane.
    const int32_t stored_low = a.high_bit + 1 - a.bits_stored;
    if (plane.bit_position >= a.bits_allocated ||
        (plane.bit_position >= stored_low && plane.bit_position <= a.high_bit))
        return "its Overlay Bit Position " + std::to_string(plane.bit_position) +
               " is not an unused bit of the " + std::to_string(a.bits_allocated) +
               "-bit pixel cells";
    if (plane.rows != a.rows || plane.columns != a.columns)
        return "it lies in the pixel data but its size differs from the image's";
    const auto cells = ds.Bytes(tag::kPixelData);
    const uint64_t count = uint64_t(a.rows) * a.columns * uint64_t(a.frames);
    const uint64_t size = a.bits_allocated / 8;
    // Counts whole cells, so an odd byte at the end does not help. The loop below indexes without
    // further checks and relies on this one.
    if (!cells || cells->size() / size < count)
        return "the pixel data holding its bits cannot be read or is cut short";
    // Every cell of every frame carries one bit of the plane, so the plane covers exactly the
    // image's frames.
    plane.frames = a.frames;
    plane.first_frame = 1;
    plane.bits.assign((count + 7) / 8, 0);
    const uint8_t *p = cells->data();
    for (uint64_t i = 0; i < count; ++i) {
        // 16-bit cells are put together low byte first, whatever the host's byte order.
        const uint32_t cell = size == 2 ? uint32_t(p[2 * i]) | uint32_t(p[2 * i + 1]) << 8 : p[i];
        // Packs like Overlay Data, lowest bit first: pixel 10 goes to byte 1, bit 2.
        if ((cell >> plane.bit_position) & 1u) plane.bits[i / 8] |= uint8_t(1u << (i % 8));
    }
    return "";
}

// The plane's attributes; its problem says what keeps it from being drawn.
OverlayPlane ReadPlane(const AttributeSource &ds, const DicomAttributes &a, uint16_t group) {
    const auto at = [group](uint32_t t) { return tag::OverlayTag(t, group); };
    OverlayPlane plane;
    plane.group = group;
    plane.rows = ds.Unsigned16(at(tag::kOverlayRows)).value_or(0);
    plane.columns = ds.Unsigned16(at(tag::kOverlayColumns)).value_or(0);
    plane.type = Trimmed(ds.Text(at(tag::kOverlayType)));
    plane.description = Trimmed(ds.Text(at(tag::kOverlayDescription)));
    plane.label = Trimmed(ds.Text(at(tag::kOverlayLabel)));
    if (const auto row = ds.Signed16(at(tag::kOverlayOrigin), 0)) plane.origin_row = *row;
    if (const auto column = ds.Signed16(at(tag::kOverlayOrigin), 1)) plane.origin_column = *column;
    // A plane of size 0 would need 0 bytes and so pass the length check further down; it has to be
    // refused here.
    if (plane.rows == 0 || plane.columns == 0) {
        plane.problem = "its Overlay Rows or Columns are missing or 0";
        return plane;
    }
    if (!ds.Has(at(tag::kOverlayData))) {
        const auto bit = ds.Unsigned16(at(tag::kOverlayBitPosition));
        // Overlay Bits Allocated 1, also assumed when it is absent, describes a plane with its own
        // data, which this group lacks. A larger value describes the pixel cell the plane shares.
        if (!bit || ds.Unsigned16(at(tag::kOverlayBitsAllocated)).value_or(1) == 1) {
            plane.problem = "it has neither Overlay Data nor a bit of the pixel data";
            return plane;
        }
        // Must be set before the call, which reads it from the plane. It stays set on refusal, so
        // Describe can still name the bit.
        plane.bit_position = *bit;
        plane.problem = BitsFromPixelData(ds, a, plane);
        return plane;
    }
    if (ds.Has(at(tag::kNumberOfFramesInOverlay))) {
        const std::string text = ds.Text(at(tag::kNumberOfFramesInOverlay));
        const auto frames = IntegerText(text);
        // The upper limit keeps the conversion to int32_t exact and the bit count below within 64
        // bits: 65535 x 65535 x 2^31 is less than 2^63.
        if (!frames || *frames < 1 || *frames > INT32_MAX) {
            plane.problem = "its Number of Frames in Overlay '" + text + "' is not a frame count";
            return plane;
        }
        plane.frames = int32_t(*frames);
    }
    plane.first_frame = ds.Unsigned16(at(tag::kImageFrameOrigin)).value_or(1);
    if (plane.first_frame < 1) {
        plane.problem = "its Image Frame Origin is 0 (frames count from 1)";
        return plane;
    }
    auto bits = ds.Bytes(at(tag::kOverlayData));
    // Frames follow each other without padding, so rounding up to bytes happens once for the whole
    // plane: two frames of 3 x 3 are 18 bits, (18 + 7) / 8 = 3 bytes. Longer data is accepted.
    const uint64_t needed = (uint64_t(plane.rows) * plane.columns * uint64_t(plane.frames) + 7) / 8;
    if (!bits || bits->size() < needed) {
        plane.problem = "its Overlay Data holds " + std::to_string(bits ? bits->size() : 0) +
                        " bytes, " + std::to_string(plane.frames) + " frame" +
                        (plane.frames == 1 ? "" : "s") + " of " + std::to_string(plane.rows) +
                        " x " + std::to_string(plane.columns) + " need " + std::to_string(needed);
        return plane;
    }
    plane.bits = std::move(*bits);
    return plane;
}

}  // namespace

std::vector<OverlayPlane> ReadOverlays(const AttributeSource &ds, const DicomAttributes &a,
                                       Diagnostics &diagnostics) {
    std::vector<OverlayPlane> planes;
    for (uint16_t group = 0x6000; group <= 0x601E; group += 2) {
        const auto at = [group](uint32_t t) { return tag::OverlayTag(t, group); };
        // A group counts as an overlay when it has a size, data or a bit position. One holding
        // just a label or description is passed over without a warning.
        if (!ds.Has(at(tag::kOverlayRows)) && !ds.Has(at(tag::kOverlayData)) &&
            !ds.Has(at(tag::kOverlayBitPosition)))
            continue;
        planes.push_back(ReadPlane(ds, a, group));
        if (!planes.back().problem.empty())
            diagnostics.Warn("overlay " + GroupName(group) +
                             " cannot be drawn: " + planes.back().problem);
    }
    return planes;
}

std::shared_ptr<const std::vector<uint8_t>> OverlayMask(const std::vector<OverlayPlane> &planes,
                                                        const DicomAttributes &a, int32_t frame) {
    std::shared_ptr<std::vector<uint8_t>> mask;
    const int64_t height = a.rows, width = a.columns;
    for (const OverlayPlane &plane : planes) {
        // The overlay's own frame, from 0: with first_frame 3 and two frames, image frames 3 and 4
        // give k 0 and 1, and image frame 5 gives 2, which is past the end.
        const int64_t k = int64_t(frame) - plane.first_frame;
        if (!plane.problem.empty() || k < 0 || k >= plane.frames) continue;
        // Plane pixel (r, c) covers image pixel (origin_row - 1 + r, origin_column - 1 + c).
        const int64_t top = plane.origin_row - 1, left = plane.origin_column - 1;
        // Clips to the image before the loop, so no pixel needs its own test. With origin_row -4,
        // top is -5 and drawing starts at plane row 5. A plane wholly outside leaves r0 >= r1 or
        // c0 >= c1, and its loops do nothing.
        const int64_t r0 = std::max<int64_t>(0, -top),
                      r1 = std::min<int64_t>(plane.rows, height - top);
        const int64_t c0 = std::max<int64_t>(0, -left),
                      c1 = std::min<int64_t>(plane.columns, width - left);
        // A bit index, not a byte index: frame 1 of a 3 x 3 plane starts at bit 9, which is byte
        // 1, bit 1.
        const uint64_t first = uint64_t(k) * plane.rows * plane.columns;
        for (int64_t r = r0; r < r1; ++r)
            for (int64_t c = c0; c < c1; ++c) {
                const uint64_t bit = first + uint64_t(r) * plane.columns + uint64_t(c);
                if (!((plane.bits[bit / 8] >> (bit % 8)) & 1u)) continue;
                // Created at the first set pixel, so the result is also null when planes cover the
                // frame but have no bit set within the image. Later planes add to the same mask.
                if (!mask) mask = std::make_shared<std::vector<uint8_t>>(size_t(height * width), 0);
                (*mask)[size_t((top + r) * width + left + c)] = 1;
            }
    }
    return mask;
}

std::string Describe(const OverlayPlane &plane) {
    std::string text =
        GroupName(plane.group) + ": " + std::to_string(plane.rows) + " x " +
        std::to_string(plane.columns) + " at row " + std::to_string(plane.origin_row) +
        ", column " + std::to_string(plane.origin_column) + ", " +
        (plane.type == "R"   ? "region of interest"
         : plane.type == "G" ? "graphics"
                             : "type '" + plane.type + "'") +
        ", " + std::to_string(plane.frames) + (plane.frames == 1 ? " frame" : " frames") +
        " (from frame " + std::to_string(plane.first_frame) + "), " +
        (plane.bit_position < 0
             ? std::string("in Overlay Data")
             : "in bit " + std::to_string(plane.bit_position) + " of the pixel data");
    if (!plane.label.empty()) text += " \"" + plane.label + "\"";
    if (!plane.description.empty()) text += " \"" + plane.description + "\"";
    if (!plane.problem.empty()) text += " (not drawn: " + plane.problem + ")";
    return text;
}

}  // namespace quelix
