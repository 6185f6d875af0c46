#include "batch.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "decoder_workers.h"

namespace quelix {
namespace {

// Serialises what the workers print; draws the progress bar on a terminal.
class Reporter final : public JobEvents {
  public:
    Reporter(size_t total, bool progress, bool announce)
        : total_(total), progress_(progress), announce_(announce) {}

    void Message(const std::string &text) override {
        std::lock_guard lock(mutex_);
        if (progress_) std::fputs("\r\033[K", stderr);
        std::fprintf(stderr, "quelix: %s\n", text.c_str());
        if (progress_) Draw();
    }

    void Written(const std::string &path) override {
        if (!announce_) return;
        std::lock_guard lock(mutex_);
        if (progress_) std::fputs("\r\033[K", stderr);
        std::printf("%s\n", path.c_str());
        std::fflush(stdout);
        if (progress_) Draw();
    }

    void Done() {
        std::lock_guard lock(mutex_);
        ++done_;
        if (progress_) Draw();
    }

    ~Reporter() {
        if (progress_) std::fputs("\n", stderr);
    }

  private:
    void Draw() {
        constexpr size_t kCells = 30;
        const size_t filled = total_ ? done_ * kCells / total_ : kCells;
        std::fprintf(stderr, "\r[%s%s] %zu/%zu", std::string(filled, '#').c_str(),
                     std::string(kCells - filled, '.').c_str(), done_, total_);
        std::fflush(stderr);
    }

    std::mutex mutex_;
    size_t done_ = 0;
    const size_t total_;
    const bool progress_;
    const bool announce_;
};

}  // namespace

size_t RunBatch(const std::vector<Job> &jobs, const BatchOptions &options) {
    Reporter reporter(jobs.size(), jobs.size() > 1 && isatty(STDERR_FILENO), options.announce);
    std::atomic<size_t> next{0};
    std::atomic<size_t> failed{0};
    MemoryBudget budget(MemoryBudgetOf(options.read.limits));
    // Fewer files than threads, each with many frames: the files one after
    // the other, each file's frames on all the threads.
    JobOptions job_options = options;
    const bool by_frames = options.frames.many && jobs.size() < options.threads;
    if (by_frames) job_options.frame_threads = options.threads;
    auto worker = [&] {
        // The record is about 70 KiB: on the heap, one per worker, reused.
        const auto record = std::make_unique<DisplayRecord>();
        for (size_t i = next++; i < jobs.size(); i = next++) {
            try {
                RunJob(jobs[i], job_options, budget, *record, reporter);
            } catch (const std::exception &e) {
                reporter.Message(jobs[i].input + ": " + e.what());
                ++failed;
            }
            reporter.Done();
        }
    };
    const unsigned count = by_frames ? 1
                                     : static_cast<unsigned>(std::clamp<size_t>(
                                           options.threads, 1, std::max<size_t>(jobs.size(), 1)));
    // A decoder worker for each thread, forked while the first files are read.
    StartDecoderWorkers(by_frames ? options.threads : count);
    if (count == 1) {
        worker();
    } else {
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < count; ++t) threads.emplace_back(worker);
        for (std::thread &t : threads) t.join();
    }
    return failed;
}

}  // namespace quelix
