#include "stored_values.h"

#include <string>

#include "types.h"

namespace quelix {

StoredValue StoredValueOf(const DicomAttributes &a, int shift) {
    return {shift, (1u << a.bits_stored) - 1, 1u << (a.bits_stored - 1), a.is_signed};
}

std::vector<int32_t> StoredValues(const DicomAttributes &a, std::span<const uint8_t> samples,
                                  std::endian order) {
    const size_t count = size_t(a.rows) * a.columns, bytes = a.bits_allocated / 8u;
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

}  // namespace quelix
