#include "resource_limits.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>

#include "types.h"

namespace quelix {
namespace {

constexpr uint64_t kUnlimited = std::numeric_limits<uint64_t>::max();

// Bytes per pixel of a frame while it is rendered: the samples (2), the
// padding mask, the converted indices, the picture with its bar, the gray
// copy and the encoded file (about 1 each), with room to spare.
constexpr uint64_t kBytesPerRenderedPixel = 8;
// The frame's stored values, a 32-bit integer each, beside the rendered
// pixel (they are the display's input, alive while it makes the samples):
// made for colour, 1-bit and wide frames; 8- and 16-bit grayscale samples
// are read as they lie.
constexpr uint64_t kBytesPerStoredValue = 4;
// A colour frame's further bytes per pixel: its three stored values (4
// each), the RGB image, the packed pixels the geometry moves (4, twice) and
// the RGB picture.
constexpr uint64_t kBytesPerColourPixel = 28;
// A compressed frame's decoder worker: the memory it hands the frame back
// in (4-byte values for colour JPEG 2000) and the decoder's own buffers of
// it (OpenJPEG's 32-bit planes).
constexpr uint64_t kBytesPerWorkerPixel = 8;
// 32-bit and floating-point frames: the frame's bytes, then its values as
// doubles (modality values in place).
constexpr uint64_t kBytesPerWidePixel = 16;

uint64_t SaturatingMultiply(uint64_t a, uint64_t b) {
    if (a != 0 && b > kUnlimited / a) return kUnlimited;
    return a * b;
}

uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return b > kUnlimited - a ? kUnlimited : a + b; }

uint64_t PhysicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return kUnlimited;
    return uint64_t(pages) * uint64_t(page_size);
}

uint64_t ResourceLimit(int resource) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnlimited;
    return limit.rlim_cur;
}

// The memory limit of this process's cgroup (version 2), if it has one.
uint64_t CgroupLimit() {
    std::ifstream in("/sys/fs/cgroup/memory.max");
    uint64_t value = 0;
    return in >> value ? value : kUnlimited;
}

}  // namespace

uint64_t DefaultMemoryBudget() {
    const uint64_t usable = std::min(
        {PhysicalMemory(), CgroupLimit(), ResourceLimit(RLIMIT_AS), ResourceLimit(RLIMIT_DATA)});
    return usable == kUnlimited ? uint64_t{4} << 30 : usable / 2;
}

uint64_t MemoryBudgetOf(const Limits &limits) {
    return limits.memory > 0 ? limits.memory : DefaultMemoryBudget();
}

std::string DescribeBytes(uint64_t bytes) {
    if (bytes == kUnlimited) return "more than any memory";
    const char *units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double value = static_cast<double>(bytes);
    size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(units)) value /= 1024, ++unit;
    char text[48];
    if (unit == 0)
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    else
        std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

MemoryNeed CheckAnnounced(const Announced &file, const Limits &limits) {
    const uint64_t pixels = SaturatingMultiply(file.width, file.height);
    if (pixels > limits.max_pixels)
        throw Error("the image is " + std::to_string(file.width) + " x " +
                    std::to_string(file.height) + " = " + std::to_string(pixels) +
                    " pixels a frame, more than the limit of " + std::to_string(limits.max_pixels) +
                    " pixels (--max-pixels)");
    const bool stored_values =
        file.stored_values &&
        (file.samples_per_pixel > 1 || file.bit_samples || file.bytes_per_sample >= 4);
    uint64_t frame_need = SaturatingMultiply(
        pixels, kBytesPerRenderedPixel + (stored_values ? kBytesPerStoredValue : 0) +
                    (file.bytes_per_sample >= 4 ? kBytesPerWidePixel : 0) +
                    (file.samples_per_pixel > 1 ? kBytesPerColourPixel : 0));
    // Compressed frames are decoded one at a time: one frame in memory,
    // and the decoder worker's share of it.
    if (file.decoded)
        frame_need = SaturatingAdd(
            frame_need,
            SaturatingAdd(SaturatingMultiply(SaturatingMultiply(pixels, file.samples_per_pixel),
                                             file.bytes_per_sample),
                          SaturatingMultiply(pixels, kBytesPerWorkerPixel)));
    const uint64_t need = SaturatingAdd(file.held_bytes, frame_need);
    const uint64_t budget = MemoryBudgetOf(limits);
    if (need > budget)
        throw Error("decoding and rendering it needs about " + DescribeBytes(need) + " (" +
                    std::to_string(file.width) + " x " + std::to_string(file.height) + ", " +
                    std::to_string(file.frames) + (file.frames == 1 ? " frame" : " frames") +
                    "), more than the memory limit of " + DescribeBytes(budget) + " (--memory)");
    return {need, frame_need};
}

MemoryBudget::Reservation::~Reservation() {
    if (budget_) budget_->Release(bytes_);
}

MemoryBudget::Reservation MemoryBudget::Reserve(uint64_t bytes) {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return used_ == 0 || used_ + bytes <= total_; });
    used_ += bytes;
    return Reservation(this, bytes);
}

std::optional<MemoryBudget::Reservation> MemoryBudget::TryReserve(uint64_t bytes) {
    std::lock_guard lock(mutex_);
    if (used_ != 0 && used_ + bytes > total_) return std::nullopt;
    used_ += bytes;
    return std::optional<Reservation>(std::in_place, this, bytes);
}

void MemoryBudget::Release(uint64_t bytes) {
    {
        std::lock_guard lock(mutex_);
        used_ -= bytes;
    }
    freed_.notify_all();
}

}  // namespace quelix
