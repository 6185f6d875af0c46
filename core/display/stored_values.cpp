#include "stored_values.h"

#include <string>

#include "types.h"

namespace quelix {

StoredValue StoredValueOf(const DicomAttributes &a, int shift) {
    return {shift, (1u << a.bits_stored) - 1, 1u << (a.bits_stored - 1), a.is_signed};
}

std::vector<int32_t> StoredValues(const DicomAttributes &a, std::span<const uint8_t> samples,
                                  std::endian order, size_t count) {
    if (a.bits_allocated != 8 && a.bits_allocated != 16)
        throw Error("StoredValues takes 8- or 16-bit samples, not " +
                    std::to_string(a.bits_allocated) + "-bit ones");
    if (count == 0) count = size_t(a.rows) * a.columns;
    const size_t bytes = a.bits_allocated / 8u;
    if (samples.size() < count * bytes)
        throw Error("a frame of " + std::to_string(count) + " samples needs " +
                    std::to_string(count * bytes) + " bytes, " + std::to_string(samples.size()) +
                    " were decoded");
    const StoredValue stored = StoredValueOf(a, a.high_bit + 1 - a.bits_stored);
    const uint8_t *p = samples.data();
    std::vector<int32_t> values(count);
    if (bytes == 2) {
        const int high = order == std::endian::big ? 0 : 1;
        for (size_t i = 0; i < count; ++i)
            values[i] = stored(uint32_t(p[2 * i + high]) << 8 | p[2 * i + 1 - high]);
    } else {
        for (size_t i = 0; i < count; ++i) values[i] = stored(p[i]);
    }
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
        values[i] = stored((bits[bit / 8] >> (bit % 8)) & 1u);
    }
    return values;
}

}  // namespace quelix
