/*
 * Extracts stored values from raw samples, for 8- and 16-bit cells and for packed single bits.
 * Both routes use the same shift, mask and sign rule; StoredFrame applies it as samples are read,
 * and StoredValues merely runs through such a frame to fill a vector.
 */
#include "stored_values.h"

#include <string>

#include "stored_frame.h"
#include "types.h"

namespace quelix {

// For 12 stored bits the mask is 0xFFF and the sign bit 0x800, so a signed 0xFFF reads as 4095 -
// 4095 - 1 = -1. BitsStored must be 1 to 31 for these shifts to be defined.
StoredValue StoredValueOf(const DicomAttributes &a, int shift) {
    return {shift, (1u << a.bits_stored) - 1, 1u << (a.bits_stored - 1), a.is_signed};
}

// The frame only views bytes, which must outlive it. A count of 0 stands for Rows x Columns.
StoredFrame::StoredFrame(const DicomAttributes &a, std::span<const uint8_t> bytes,
                         std::endian order, size_t count)
    : bytes_(bytes),
      count_(count == 0 ? size_t(a.rows) * a.columns : count),
      sample_bytes_(a.bits_allocated / 8),
      order_(order) {
    // Other sizes must not get through: 1-bit samples would give sample_bytes_ 0, which ForEach
    // takes to mean ready-made values.
    if (a.bits_allocated != 8 && a.bits_allocated != 16)
        throw Error("StoredValues takes 8- or 16-bit samples, not " +
                    std::to_string(a.bits_allocated) + "-bit ones");
    if (bytes.size() < count_ * size_t(sample_bytes_))
        throw Error("a frame of " + std::to_string(count_) + " samples needs " +
                    std::to_string(count_ * size_t(sample_bytes_)) + " bytes, " +
                    std::to_string(bytes.size()) + " were decoded");
    stored_ = StoredValueOf(a, a.high_bit + 1 - a.bits_stored);
}

StoredFrame StoredFrame::Decoded(const DicomAttributes &a, std::span<const uint8_t> words,
                                 std::endian order, size_t count) {
    DicomAttributes words16 = a;
    words16.bits_allocated = 16;
    // This makes the constructor's shift 0: with 12 stored bits HighBit becomes 11, and 11 + 1 -
    // 12 = 0.
    words16.high_bit = uint16_t(a.bits_stored - 1);  // the stored bits from bit 0
    return StoredFrame(words16, words, order, count);
}

std::vector<int32_t> StoredValues(const DicomAttributes &a, std::span<const uint8_t> samples,
                                  std::endian order, size_t count) {
    const StoredFrame frame(a, samples, order, count);
    std::vector<int32_t> values(frame.size());
    frame.ForEach([&values](size_t i, int32_t v) { values[i] = v; });
    return values;
}

std::vector<int32_t> StoredBits(const DicomAttributes &a, std::span<const uint8_t> bits,
                                uint64_t first_bit) {
    const uint64_t count = uint64_t(a.rows) * a.columns;
    if (first_bit + count > uint64_t(bits.size()) * 8)
        throw Error("a frame of " + std::to_string(count) + " 1-bit samples needs " +
                    std::to_string((first_bit + count + 7) / 8) + " bytes, " +
                    std::to_string(bits.size()) + " were read");
    const StoredValue stored = StoredValueOf(a, 0);
    std::vector<int32_t> values(count);
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t bit = first_bit + i;
        // Bit 10 is bit 2 of byte 1. With BitsStored 1 and signed data, a set bit becomes -1.
        values[i] = stored((bits[bit / 8] >> (bit % 8)) & 1u);
    }
    return values;
}

}  // namespace quelix
