/*
 * Fills a table of 65536 display values, one for each 16-bit sample, by passing its stored value
 * through the VOI and then through plain rounding or the Presentation LUT. Both ways clamp before
 * the cast, so an output beyond the range takes an end value.
 */
#include "wide_table.h"

#include <algorithm>
#include <cmath>

namespace quelix {

uint16_t WideValue(double y) {
    return static_cast<uint16_t>(std::clamp(std::floor(y + 0.5), 0.0, 65535.0));
}

std::vector<uint16_t> WidePresentation(const StoredLut &lut) {
    std::vector<uint16_t> values(lut.data.size());
    const double top = double((1u << lut.bits) - 1);
    // With 8 bits, top is 255 and a P-value of 128 becomes 128 * 257 = 32896.
    for (size_t i = 0; i < values.size(); ++i) values[i] = WideValue(lut.data[i] * 65535.0 / top);
    return values;
}

uint16_t PresentedWide(const std::vector<uint16_t> &values, double input) {
    const double last = double(values.size()) - 1;
    return values[static_cast<size_t>(std::clamp(std::floor(input + 0.5), 0.0, last))];
}

std::vector<uint16_t> BuildWideTable(const DicomAttributes &a, const VoiChoice &choice,
                                     int32_t stored_shift) {
    std::vector<uint16_t> presentation;
    if (a.AppliesPresentationLut()) presentation = WidePresentation(*a.presentation_lut);
    const double top = presentation.empty() ? 65535 : double(presentation.size()) - 1;
    std::vector<uint16_t> table(65536);
    for (int32_t i = 0; i < 65536; ++i) {
        const int32_t stored = i - 32768 + stored_shift;
        // The table starts zeroed, so skipping a padding value leaves its entry at 0.
        if (a.padding && stored >= a.padding->first && stored <= a.padding->second) continue;
        const double y = VoiOutput(a, choice, stored, top);
        table[size_t(i)] = presentation.empty() ? WideValue(y) : PresentedWide(presentation, y);
    }
    return table;
}

}  // namespace quelix
