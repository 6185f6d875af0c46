// The stored values of one decoded frame, row after row: in a vector, or in
// the memory a decoder's child process wrote them into, used where they are.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "child_process.h"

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

    std::span<int32_t> values() { return values_; }
    std::span<const int32_t> values() const { return values_; }
    bool is_wide() const { return is_wide_; }
    std::vector<double> TakeWide() { return std::move(wide_); }

  private:
    std::vector<int32_t> vector_;  // moving a vector or the mapping keeps the values' address
    SharedMemory memory_;
    std::span<int32_t> values_;
    std::vector<double> wide_;
    bool is_wide_ = false;
};

}  // namespace quelix
