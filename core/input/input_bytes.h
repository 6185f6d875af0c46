// An input's bytes, read once: in a vector, or — for a file read from a
// path — in a memory file (memfd), where the DICOM parser's worker reads
// them in place rather than from a copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "child_process.h"

namespace quelix {

class InputBytes {
  public:
    InputBytes() = default;
    InputBytes(std::vector<uint8_t> bytes) : vector_(std::move(bytes)) {}  // NOLINT: implicit
    InputBytes(const uint8_t *first, const uint8_t *last) : vector_(first, last) {}
    // size bytes at kMemoryFileOffset of memory.
    InputBytes(SharedMemory memory, size_t size) : memory_(std::move(memory)), size_(size) {}

    // Where a memory file holds the bytes: the page before them is left
    // free, for the report of a parser that works in the same file.
    static constexpr size_t kMemoryFileOffset = 4096;

    const uint8_t *data() const {
        return memory_.data() ? memory_.data() + kMemoryFileOffset : vector_.data();
    }
    size_t size() const { return memory_.data() ? size_ : vector_.size(); }
    bool empty() const { return size() == 0; }
    uint8_t operator[](size_t i) const { return data()[i]; }
    const uint8_t *begin() const { return data(); }
    const uint8_t *end() const { return data() + size(); }
    operator std::span<const uint8_t>() const { return {data(), size()}; }  // NOLINT: implicit

    // The memory file that holds the bytes, or null when they are in a vector.
    const SharedMemory *memory_file() const { return memory_.data() ? &memory_ : nullptr; }

    // Frees the bytes.
    void Release() {
        std::vector<uint8_t>().swap(vector_);
        memory_ = SharedMemory();
        size_ = 0;
    }

  private:
    std::vector<uint8_t> vector_;
    SharedMemory memory_;
    size_t size_ = 0;
};

}  // namespace quelix
