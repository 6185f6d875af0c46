// Building a window's table with the library and lending out its records.
#include "window_table.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

namespace qxpy {
namespace {

constexpr int32_t kLutOffset12 = -kDomainLow12;  // entry of sample s: s + 2000

std::string Describe(int64_t level, int64_t width) {
    return "level " + std::to_string(level) + " width " + std::to_string(width);
}

bool FitsInt32(int64_t v) {
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

[[noreturn]] void Reject(const WindowSettings &s) {
    if (s.is_double)
        throw std::invalid_argument(
            "the library rejects the double window (upper " + Describe(s.level, s.width) +
            ", lower " + Describe(s.level2, s.width2) +
            "): each level must lie in -2000..4000 and each width in 1..6000, the lower window "
            "must end at or below the start of the upper one (window 1 is the upper), and both "
            "must lie within -2001..4000");
    if (s.path == Path::Bits12)
        throw std::invalid_argument("the library rejects " + Describe(s.level, s.width) +
                                    " on the 12-bit path: the level must lie in -2000..4000, the "
                                    "width in 1..6000 and the window within -2001..4000");
    throw std::invalid_argument("the library rejects " + Describe(s.level, s.width) +
                                " on the 16-bit path: the level must lie in -32768..32767 and "
                                "the width in 1..32767");
}

bool Accepted(const WindowSettings &s) {
    if (!FitsInt32(s.level) || !FitsInt32(s.width) || !FitsInt32(s.level2) || !FitsInt32(s.width2))
        return false;
    const auto l = static_cast<int32_t>(s.level), w = static_cast<int32_t>(s.width);
    if (s.is_double)
        return CheckDoubleWlVal(w, l, static_cast<int32_t>(s.width2),
                                static_cast<int32_t>(s.level2)) != 0;
    return s.path == Path::Bits12 ? CheckSingleWlVal(w, l) != 0 : CheckSingleWlVal16(w, l) != 0;
}

// The 12-bit builders write the entries of -2000 .. 4000 and leave the ones
// above. Those get the entry of 4000, so that a sample outside the domain
// shows as the nearest sample inside it (below -2000 the library's index
// clamp already gives the entry of -2000).
void ExtendAboveDomain(DisplayRecord &record) {
    const int32_t top = kDomainHigh12 + kLutOffset12;
    std::fill(record.Lut + top + 1, std::end(record.Lut), record.Lut[top]);
}

void Build(const WindowSettings &s, DisplayRecord &record) {
    std::memset(&record, 0, sizeof record);
    record.NewWl = static_cast<int32_t>(s.level);
    record.NewWw = static_cast<int32_t>(s.width);
    if (s.path == Path::Bits16) {
        if (!SetSingleLut16(&record)) Reject(s);
        return;
    }
    record.LutOffset = kLutOffset12;
    record.RangeLow = kDomainLow12;
    record.RangeHigh = kDomainHigh12;
    bool built = false;
    if (s.is_double) {
        // The conversion recognises the double window's table by this flag.
        record.DoubleWindow = 1;
        record.NewWl1 = record.NewWl;
        record.NewWw1 = record.NewWw;
        record.NewWl2 = static_cast<int32_t>(s.level2);
        record.NewWw2 = static_cast<int32_t>(s.width2);
        built = SetDoubleLut(&record) != 0;
    } else {
        built = SetSingleLut(&record) != 0;
    }
    if (!built) Reject(s);
    ExtendAboveDomain(record);
}

}  // namespace

WindowTable::WindowTable(const WindowSettings &settings) : settings_(settings) {
    if (settings.is_double && settings.path != Path::Bits12)
        throw std::invalid_argument("the double window exists only on the 12-bit path");
    if (!Accepted(settings)) Reject(settings);
    first_ = std::make_unique<DisplayRecord>();
    Build(settings, *first_);
    idle_.push_back(first_.get());
}

DisplayRecord *WindowTable::Borrow() {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
        DisplayRecord *record = idle_.back();
        idle_.pop_back();
        return record;
    }
    // A copy from the table on: a borrower may be writing the first record's
    // rectangle fields, which lie before it, right now.
    auto copy = std::make_unique<DisplayRecord>();
    constexpr size_t kFrom = offsetof(DisplayRecord, Lut);
    const auto *source = reinterpret_cast<const unsigned char *>(first_.get());
    auto *target = reinterpret_cast<unsigned char *>(copy.get());
    std::memset(target, 0, kFrom);
    std::memcpy(target + kFrom, source + kFrom, sizeof(DisplayRecord) - kFrom);
    copies_.push_back(std::move(copy));
    return copies_.back().get();
}

void WindowTable::Return(DisplayRecord *record) {
    std::lock_guard lock(mutex_);
    idle_.push_back(record);
}

}  // namespace qxpy
