/*
 * Gives the range of stored values that bit depth and sign allow, and looks up LUT entries.
 */
#include "display_attributes.h"

#include <algorithm>

namespace quelix {

const char *NameOf(VoiFunction function) {
    switch (function) {
        case VoiFunction::LinearExact:
            return "LINEAR_EXACT";
        case VoiFunction::Sigmoid:
            return "SIGMOID";
        case VoiFunction::Linear:
            break;
    }
    return "LINEAR";
}

uint16_t StoredLut::operator()(int64_t input) const {
    // Needs at least one entry. With first 10 and 4 entries, input 8 reads entry 0 and input 99
    // entry 3.
    const int64_t at = std::clamp<int64_t>(input - first, 0, int64_t(entries) - 1);
    return data[static_cast<size_t>(at)];
}

int64_t DicomAttributes::StoredLow() const {
    return is_signed ? -(int64_t(1) << (bits_stored - 1)) : 0;
}

int64_t DicomAttributes::StoredHigh() const {
    return is_signed ? (int64_t(1) << (bits_stored - 1)) - 1 : (int64_t(1) << bits_stored) - 1;
}

}  // namespace quelix
