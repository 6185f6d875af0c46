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

    std::span<int32_t> values() { return values_; }
    std::span<const int32_t> values() const { return values_; }

  private:
    std::vector<int32_t> vector_;  // moving a vector or the mapping keeps the values' address
    SharedMemory memory_;
    std::span<int32_t> values_;
};

}  // namespace quelix
