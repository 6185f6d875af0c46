/*
 * Works out how a decoded frame's samples are arranged and reads them as integers. DecodedLayout
 * corrects the stored layout for what the decoders change, and DecodedSamples takes from it the
 * count that ColourStoredValues reads, so a decoder that arranges its output differently must be
 * matched in DecodedLayout.
 */
#include "decoded_colour.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <algorithm>

#include "colour_image.h"
#include "dicom_attributes.h"
#include "stored_values.h"
#include "types.h"

namespace quelix {

ColourLayout DecodedLayout(const DicomAttributes &a) {
    ColourLayout layout = StoredLayout(a);
    if (!a.encapsulated) return layout;
    const DcmXfer xfer(a.transfer_syntax_uid.c_str());
    const bool jpeg2000 = xfer.getXfer() == EXS_JPEG2000LosslessOnly ||
                          xfer.getXfer() == EXS_JPEG2000 ||
                          IsHighThroughputJpeg2000(a.transfer_syntax_uid);
    const bool jpeg = xfer.getJPEGProcess8Bit() != 0 || xfer.getJPEGProcess12Bit() != 0;
    layout.subsampled = false;
    layout.planar = jpeg2000;
    const ColourModel m = layout.model;
    // RLE and JPEG-LS have no JPEG process number, so their YBR frames keep their model.
    if ((jpeg && (m == ColourModel::YbrFull || m == ColourModel::YbrFull422)) ||
        (jpeg2000 && (m == ColourModel::YbrIct || m == ColourModel::YbrRct)))
        layout.model = ColourModel::Rgb;
    return layout;
}

std::vector<int32_t> ColourStoredValues(const DicomAttributes &a, std::span<const uint8_t> bytes,
                                        std::endian order) {
    const size_t count = DecodedSamples(a);
    if (a.bits_allocated != 32) return StoredValues(a, bytes, order, count);
    if (bytes.size() < 4 * count)
        throw Error("a colour frame of " + std::to_string(count) + " samples needs " +
                    std::to_string(4 * count) + " bytes, " + std::to_string(bytes.size()) +
                    " were decoded");
    // With 20 bits stored and high bit 19, low is 0 and drop is 4, so 0xFFFFF becomes 0xFFFF. The
    // mask is built in 64 bits because a shift by 32 would be undefined in 32.
    const int low = a.high_bit + 1 - a.bits_stored;
    const int drop = std::max(0, a.bits_stored - 16);
    const uint64_t mask = (uint64_t(1) << a.bits_stored) - 1;
    std::vector<int32_t> values(count);
    for (size_t i = 0; i < count; ++i) {
        uint32_t word = 0;
        // b counts from the least significant byte, which big-endian data holds last.
        for (int b = 0; b < 4; ++b)
            word |= uint32_t(bytes[4 * i + size_t(order == std::endian::big ? 3 - b : b)])
                    << (8 * b);
        values[i] = int32_t(((word >> low) & mask) >> drop);
    }
    return values;
}

size_t DecodedSamples(const DicomAttributes &a) {
    // Grayscale returns early because DecodedLayout requires a.colour.
    if (!a.colour) return size_t(a.rows) * a.columns;
    return SamplesOfFrame(DecodedLayout(a), a.columns, a.rows);
}

}  // namespace quelix
