#include "parallel_frames.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quelix {
namespace {

class FrameRun {
  public:
    FrameRun(int32_t first, int32_t last, uint64_t frame_need, MemoryBudget &budget,
             const Diagnostics &diagnostics, const FrameTasks &tasks)
        : first_(first),
          last_(last),
          frame_need_(frame_need),
          budget_(budget),
          tasks_(tasks),
          next_(first),
          reported_(first) {
        const size_t count = size_t(last - first + 1);
        diagnostics_.reserve(count);
        for (size_t i = 0; i < count; ++i)
            diagnostics_.emplace_back(diagnostics.file(), diagnostics.strict());
        finished_.assign(count, false);
        errors_.resize(count);
    }

    void Work(DisplayRecord &record) {
        for (;;) {
            Slot slot;
            int32_t frame = 0;
            std::unique_ptr<DecodedFrame> decoded;
            {
                std::unique_lock lock(mutex_);
                if (!TakeSlot(lock, slot)) return;
                frame = next_++;
                try {
                    decoded = tasks_.decode(frame, At(frame));
                } catch (...) {
                    Fail(frame, std::current_exception());
                }
            }
            if (decoded) {
                try {
                    tasks_.finish(frame, *decoded, record, At(frame));
                    decoded.reset();
                } catch (...) {
                    std::lock_guard lock(mutex_);
                    Fail(frame, std::current_exception());
                }
            }
            std::lock_guard lock(mutex_);
            Finish(frame, slot);
        }
    }

    // Hands the warnings over in frame order, undoes the frames finished
    // after the first failure and rethrows it.
    void Conclude(Diagnostics &diagnostics) {
        int32_t failed = last_ + 1;
        for (int32_t f = first_; f <= last_ && failed > last_; ++f)
            if (errors_[size_t(f - first_)]) failed = f;
        for (int32_t f = first_; f <= last_ && f < next_; ++f) {
            if (f <= failed)
                for (const std::string &w : At(f).warnings()) diagnostics.Warn(w);
            else if (finished_[size_t(f - first_)] && !errors_[size_t(f - first_)])
                tasks_.undo(f);
        }
        if (failed <= last_) std::rethrow_exception(errors_[size_t(failed - first_)]);
    }

  private:
    // What a frame in progress holds: the caller's reservation or one of its own.
    struct Slot {
        bool base = false;
        std::optional<MemoryBudget::Reservation> extra;
    };

    Diagnostics &At(int32_t frame) { return diagnostics_[size_t(frame - first_)]; }

    // Waits for the memory of one more frame; false when no frame is left.
    bool TakeSlot(std::unique_lock<std::mutex> &lock, Slot &slot) {
        for (;;) {
            if (stopped_ || next_ > last_) return false;
            if (!base_taken_) {
                base_taken_ = slot.base = true;
                return true;
            }
            if (auto reservation = budget_.TryReserve(frame_need_)) {
                slot.extra.emplace(std::move(*reservation));
                return true;
            }
            // Another frame's end frees memory; the budget may also be freed
            // by other files, hence the timeout.
            slot_freed_.wait_for(lock, std::chrono::milliseconds(10));
        }
    }

    void Fail(int32_t frame, std::exception_ptr error) {
        errors_[size_t(frame - first_)] = std::move(error);
        stopped_ = true;
    }

    // Reports the frames finished in an unbroken run from the first.
    void Finish(int32_t frame, Slot &slot) {
        finished_[size_t(frame - first_)] = true;
        if (slot.base) base_taken_ = false;
        slot.extra.reset();
        // A failed frame stops the run: the frames after it are not reported.
        while (reported_ <= last_ && finished_[size_t(reported_ - first_)] &&
               !errors_[size_t(reported_ - first_)])
            tasks_.done(reported_++);
        slot_freed_.notify_all();
    }

    const int32_t first_, last_;
    const uint64_t frame_need_;
    MemoryBudget &budget_;
    const FrameTasks &tasks_;
    std::vector<Diagnostics> diagnostics_;  // each frame's warnings
    std::vector<bool> finished_;
    std::vector<std::exception_ptr> errors_;
    std::mutex mutex_;
    std::condition_variable slot_freed_;
    int32_t next_;      // the next frame to decode
    int32_t reported_;  // the next frame to report done
    bool base_taken_ = false;
    bool stopped_ = false;  // a frame failed: no more are started
};

}  // namespace

void RunFramesInParallel(int32_t first, int32_t last, unsigned threads, uint64_t frame_need,
                         MemoryBudget &budget, DisplayRecord &record, Diagnostics &diagnostics,
                         const FrameTasks &tasks) {
    FrameRun run(first, last, frame_need, budget, diagnostics, tasks);
    const unsigned count = unsigned(std::min<int64_t>(threads, int64_t(last) - first + 1));
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < count; ++t)
        helpers.emplace_back([&run] {
            // The record is about 70 KiB: on the heap, one per thread.
            const auto own = std::make_unique<DisplayRecord>();
            run.Work(*own);
        });
    run.Work(record);
    for (std::thread &t : helpers) t.join();
    run.Conclude(diagnostics);
}

}  // namespace quelix
