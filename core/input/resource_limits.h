// Resource limits of the tool, checked from what a file announces before
// anything is decoded: the pixels of a frame, the memory one file needs to
// be rendered, and the memory budget that the workers of a batch share.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace quelix {

// 16384 x 16384: far above any grayscale modality (a mammogram is about
// 4096 x 5120), far below the 32767 x 32767 a file may announce.
constexpr uint64_t kDefaultMaxPixels = uint64_t{1} << 28;

// Deeper nesting of sequences is refused before the DICOM toolkit, whose
// parser recurses once per level, reads the file. Real files nest a few levels.
constexpr int kMaxSequenceDepth = 64;

// What the DICOM toolkit keeps for each element or item it parses (its
// object and list node: 210 to 250 bytes measured), with room. A file of
// tiny elements takes some twenty times its size, a deflated one far more.
constexpr uint64_t kBytesPerElement = 320;

struct Limits {
    uint64_t max_pixels = kDefaultMaxPixels;  // pixels per frame (--max-pixels)
    uint64_t memory = 0;                      // bytes for the batch (--memory); 0: the default
};

// What a file announces, read from its header without decoding it.
struct Announced {
    uint64_t width = 0, height = 0;
    uint64_t frames = 1;
    uint64_t samples_per_pixel = 1;
    uint64_t bytes_per_sample = 2;
    bool decoded = false;        // compressed pixel data (decoded a frame at a time)
    uint64_t held_bytes = 0;     // bytes of the file and of its parsed copy kept while rendering
    bool stored_values = false;  // DICOM: each frame's stored values first
    bool bit_samples = false;    // 1-bit samples
};

// Half of the memory this process may use: the least of the physical memory,
// the cgroup's limit and the address-space and data limits.
uint64_t DefaultMemoryBudget();

// The budget in force: limits.memory, or the default.
uint64_t MemoryBudgetOf(const Limits &limits);

// The bytes rendering a file needs: in all (the file held and one frame in
// progress), and for each further frame in progress at the same time.
struct MemoryNeed {
    uint64_t total = 0;
    uint64_t frame = 0;
};

// Checks the announced size against the limits and returns the bytes
// rendering the file needs; quelix::Error naming the limit when over one.
MemoryNeed CheckAnnounced(const Announced &file, const Limits &limits);

// "12.5 MiB": a byte count for messages.
std::string DescribeBytes(uint64_t bytes);

// The memory the workers of a batch share: a worker reserves its file's need
// before decoding and waits while the others hold too much of the budget, so
// that fewer files are decoded at once rather than more memory used.
class MemoryBudget {
  public:
    explicit MemoryBudget(uint64_t total) : total_(total) {}

    class Reservation {
      public:
        Reservation(MemoryBudget *budget, uint64_t bytes) : budget_(budget), bytes_(bytes) {}
        Reservation(Reservation &&other) noexcept : budget_(other.budget_), bytes_(other.bytes_) {
            other.budget_ = nullptr;
        }
        Reservation(const Reservation &) = delete;
        Reservation &operator=(const Reservation &) = delete;
        Reservation &operator=(Reservation &&) = delete;
        ~Reservation();

      private:
        MemoryBudget *budget_;
        uint64_t bytes_;
    };

    // Waits until the bytes fit beside what the other workers hold; a need
    // larger than the whole budget waits until nothing else is held.
    Reservation Reserve(uint64_t bytes);
    // The bytes if they fit beside what is held now, else nothing: for a
    // worker that already holds part of the budget and must not wait on it.
    std::optional<Reservation> TryReserve(uint64_t bytes);

  private:
    void Release(uint64_t bytes);

    const uint64_t total_;
    uint64_t used_ = 0;
    std::mutex mutex_;
    std::condition_variable freed_;
};

}  // namespace quelix
