// A grayscale frame's stored values as the display reads them, without a
// frame of 32-bit values in between: the 8- or 16-bit samples where they lie
// (each value taken out by StoredValue as it is read), or values a decoder
// made already.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>
#include <utility>

#include "stored_values.h"

namespace quelix {

class StoredFrame {
  public:
    StoredFrame() = default;
    explicit StoredFrame(std::span<const int32_t> values)
        : values_(values), count_(values.size()) {}
    // The Rows x Columns samples (or count of them) at the start of bytes,
    // 16-bit words in byte order `order`; quelix::Error for samples of
    // other sizes and when bytes hold fewer.
    StoredFrame(const DicomAttributes &a, std::span<const uint8_t> bytes, std::endian order,
                size_t count = 0);

    // count 16-bit words in byte order `order` that hold the stored values
    // in their low BitsStored bits (a decoder's output, whatever BitsAllocated
    // says); quelix::Error when words hold fewer.
    static StoredFrame Decoded(const DicomAttributes &a, std::span<const uint8_t> words,
                               std::endian order, size_t count);

    size_t size() const { return count_; }

    // Calls f(i, stored value of sample i) for every sample, in order.
    template <class F>
    void ForEach(F &&f) const {
        if (sample_bytes_ == 0) {
            for (size_t i = 0; i < count_; ++i) f(i, values_[i]);
        } else if (sample_bytes_ == 1) {
            for (size_t i = 0; i < count_; ++i) f(i, stored_(bytes_[i]));
        } else {
            const int high = order_ == std::endian::big ? 0 : 1;
            const uint8_t *p = bytes_.data();
            for (size_t i = 0; i < count_; ++i)
                f(i, stored_(uint32_t(p[2 * i + high]) << 8 | p[2 * i + 1 - high]));
        }
    }

    // The lowest and highest stored value ({0, -1} for no samples).
    std::pair<int32_t, int32_t> MinMax() const {
        int32_t low = INT32_MAX, high = INT32_MIN;
        if (count_ == 0) return {0, -1};
        ForEach([&low, &high](size_t, int32_t v) {
            low = std::min(low, v);
            high = std::max(high, v);
        });
        return {low, high};
    }

  private:
    std::span<const int32_t> values_;
    std::span<const uint8_t> bytes_;
    size_t count_ = 0;
    int sample_bytes_ = 0;  // 1 or 2 for samples; 0 for values_
    std::endian order_ = std::endian::little;
    StoredValue stored_{0, 0, 0, false};
};

}  // namespace quelix
