// A window's table, built once in a DisplayRecord, and the records that
// conversions borrow: the record holds the rectangle to convert, so every
// conversion running at the same time needs its own copy of it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "quelixman.h"

namespace qxpy {

enum class Path { Bits16, Bits12 };

// A single window on either path, or a double window (12-bit path only):
// window 1 (level, width) the upper one, window 2 (level2, width2) the lower.
struct WindowSettings {
    Path path = Path::Bits16;
    int64_t level = 0;
    int64_t width = 0;
    bool is_double = false;
    int64_t level2 = 0;
    int64_t width2 = 0;
};

// The 12-bit path's domain; its table covers these samples only.
constexpr int32_t kDomainLow12 = -2000;
constexpr int32_t kDomainHigh12 = 4000;

// lo = floor(L - W/2) for W >= 1; the window's samples are lo+1 .. lo+W.
constexpr int64_t LowerEdge(int64_t level, int64_t width) { return level - (width + 1) / 2; }

class WindowTable {
  public:
    // Builds the table; std::invalid_argument (naming the limits) when the
    // library rejects the window.
    explicit WindowTable(const WindowSettings &settings);
    WindowTable(const WindowTable &) = delete;
    WindowTable &operator=(const WindowTable &) = delete;

    const WindowSettings &Settings() const { return settings_; }
    // The 65536 entries; never written after construction.
    const uint8_t *Table() const { return first_->Lut; }

    // A record with this table whose rectangle fields the caller may set;
    // give it back with Return.
    DisplayRecord *Borrow();
    void Return(DisplayRecord *record);

  private:
    WindowSettings settings_;
    std::mutex mutex_;
    std::unique_ptr<DisplayRecord> first_;                // the one built
    std::vector<std::unique_ptr<DisplayRecord>> copies_;  // made for borrowers at the same time
    std::vector<DisplayRecord *> idle_;
};

// Borrows a record for a scope.
class BorrowedRecord {
  public:
    explicit BorrowedRecord(WindowTable &table) : table_(&table), record_(table.Borrow()) {}
    BorrowedRecord(BorrowedRecord &&other) noexcept
        : table_(other.table_), record_(std::exchange(other.record_, nullptr)) {}
    BorrowedRecord(const BorrowedRecord &) = delete;
    BorrowedRecord &operator=(const BorrowedRecord &) = delete;
    BorrowedRecord &operator=(BorrowedRecord &&) = delete;
    ~BorrowedRecord() {
        if (record_ != nullptr) table_->Return(record_);
    }
    DisplayRecord &operator*() const { return *record_; }

  private:
    WindowTable *table_;
    DisplayRecord *record_;
};

}  // namespace qxpy
