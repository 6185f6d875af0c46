// Caller buffers with guard bytes, shared by the tests and the fuzzers: a
// call that writes past either end of what it was given shows in the guards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace fixture {

inline constexpr std::size_t kGuardSize = 64;  // guard bytes on each side of a buffer
inline constexpr uint8_t kGuardFill = 0xCD;    // what the guard bytes hold

// A buffer with kGuardSize guard bytes on both sides; data() is 16-byte
// aligned.
class Guarded {
  public:
    explicit Guarded(std::size_t size = 0)
        : bytes_(size + 2 * kGuardSize, kGuardFill), size_(size) {}
    uint8_t *data() { return bytes_.data() + kGuardSize; }
    const uint8_t *data() const { return bytes_.data() + kGuardSize; }
    std::size_t size() const { return size_; }
    void Fill(uint8_t value) { std::memset(data(), value, size_); }
    bool GuardsIntact() const {
        for (std::size_t i = 0; i < kGuardSize; ++i)
            if (bytes_[i] != kGuardFill || bytes_[kGuardSize + size_ + i] != kGuardFill)
                return false;
        return true;
    }
    const std::vector<uint8_t> &all() const { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
    std::size_t size_;
};

}  // namespace fixture
