// The stored values of one decoded frame, row after row: its 8- or 16-bit
// samples (where the parsed file holds them, or as a decoder wrote them),
// read as the display goes; or 32-bit values in a vector, or in the memory
// a decoder's child process wrote them into, used where they are.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "child_process.h"
#include "stored_frame.h"

namespace quelix {

class FrameSamples {
  public:
    explicit FrameSamples(std::vector<int32_t> values)
        : vector_(std::move(values)), values_(vector_) {}
    // count values at byte offset of memory (aligned for int32_t).
    FrameSamples(SharedMemory memory, size_t offset, size_t count)
        : memory_(std::move(memory)),
          values_(reinterpret_cast<int32_t *>(memory_.data() + offset), count) {}

    // The stored values of a 32-bit or floating-point frame.
    explicit FrameSamples(std::vector<double> wide) : wide_(std::move(wide)), is_wide_(true) {}

    // 8- or 16-bit samples in byte order `order`: a decoder's output, kept
    // here, or bytes of the parsed file, which must outlive this frame.
    FrameSamples(const DicomAttributes &a, std::vector<uint8_t> bytes, std::endian order)
        : bytes_(std::move(bytes)), samples_(a, bytes_, order), has_samples_(true) {}
    FrameSamples(const DicomAttributes &a, std::span<const uint8_t> bytes, std::endian order)
        : samples_(a, bytes, order), has_samples_(true) {}

    // The same, size bytes at offset of memory (a decoder's output).
    FrameSamples(const DicomAttributes &a, SharedMemory memory, size_t offset, size_t size,
                 std::endian order)
        : memory_(std::move(memory)),
          samples_(a, {memory_.data() + offset, size}, order),
          has_samples_(true) {}

    // count 16-bit words of the stored values at byte offset of memory, as
    // a decoder wrote them (StoredFrame::Decoded), used where they are.
    FrameSamples(const DicomAttributes &a, SharedMemory memory, size_t offset, size_t count)
        : memory_(std::move(memory)),
          samples_(StoredFrame::Decoded(a, {memory_.data() + offset, 2 * count},
                                        std::endian::native, count)),
          has_samples_(true) {}

    // The 32-bit values (empty for samples).
    std::span<int32_t> values() { return values_; }
    std::span<const int32_t> values() const { return values_; }
    // The stored values, from the samples or the 32-bit values.
    StoredFrame stored() const { return has_samples_ ? samples_ : StoredFrame(values_); }
    bool is_wide() const { return is_wide_; }
    std::vector<double> TakeWide() { return std::move(wide_); }

  private:
    std::vector<int32_t> vector_;  // moving a vector or the mapping keeps the values' address
    SharedMemory memory_;
    std::span<int32_t> values_;
    std::vector<uint8_t> bytes_;  // moving the vector keeps the samples' address too
    StoredFrame samples_;
    bool has_samples_ = false;
    std::vector<double> wide_;
    bool is_wide_ = false;
};

}  // namespace quelix
