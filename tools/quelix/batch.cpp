#include "batch.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

namespace quelix {
namespace {

// Serialises what the workers print; draws the progress bar on a terminal.
class Reporter {
  public:
    Reporter(size_t total, bool progress) : total_(total), progress_(progress) {}

    void Message(const std::string &text) {
        std::lock_guard lock(mutex_);
        if (progress_) std::fputs("\r\033[K", stderr);
        std::fprintf(stderr, "quelix: %s\n", text.c_str());
        if (progress_) Draw();
    }

    void Written(const std::string &path, bool announce) {
        if (!announce) return;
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
};

void RenderOne(InputFile &input, int32_t frame, const std::string &path, const Job &job,
               const BatchOptions &options, DisplayRecord &record, Diagnostics &diagnostics,
               Reporter &reporter) {
    std::error_code ec;
    if (job.input != "-" && path != "-" && std::filesystem::exists(path, ec) &&
        std::filesystem::equivalent(job.input, path, ec))
        throw Error("refusing to overwrite the input with the output " + path);
    Image image = input.ReadFrame(frame, diagnostics);
    const Picture picture = Render(image, options.render, record, diagnostics);
    WriteOutput(path, *job.format, picture);
    reporter.Written(path, options.announce);
}

// The frames' file names carry the frame number, zero-padded to the width
// of the last one so that they sort in frame order.
std::string FramePath(const Job &job, int32_t frame, int32_t last) {
    const std::string digits = std::to_string(last);
    std::string number = std::to_string(frame);
    number.insert(0, digits.size() - number.size(), '0');
    return job.output + "_" + number + std::string(job.format->extension);
}

void RenderJob(const Job &job, const BatchOptions &options, MemoryBudget &budget,
               DisplayRecord &record, Reporter &reporter) {
    Diagnostics diagnostics(job.input, options.strict);
    try {
        InputData data = ReadInputData(job.input, options.read);
        // Checked before anything is decoded; the file's need is then held
        // from the batch's budget until its outputs are written.
        const auto reservation = budget.Reserve(CheckInput(data, options.read));
        const std::unique_ptr<InputFile> input = OpenInput(data, options.read, diagnostics);
        // The opened input keeps what it needs (a DICOM file its memory file).
        std::vector<uint8_t>().swap(data.bytes);
        const FrameSelection &frames = options.frames;
        if (!frames.many) {
            RenderOne(*input, frames.first, job.output, job, options, record, diagnostics,
                      reporter);
        } else {
            const int32_t last = frames.all ? input->Frames() : frames.last;
            if (frames.first > input->Frames() || last > input->Frames())
                throw Error("frames " + std::to_string(frames.first) + "-" + std::to_string(last) +
                            " requested, the file has " + std::to_string(input->Frames()));
            for (int32_t f = frames.first; f <= last; ++f)
                RenderOne(*input, f, FramePath(job, f, last), job, options, record, diagnostics,
                          reporter);
        }
    } catch (...) {
        for (const std::string &line : diagnostics.Lines()) reporter.Message(line);
        throw;
    }
    for (const std::string &line : diagnostics.Lines()) reporter.Message(line);
}

}  // namespace

size_t RunBatch(const std::vector<Job> &jobs, const BatchOptions &options) {
    Reporter reporter(jobs.size(), jobs.size() > 1 && isatty(STDERR_FILENO));
    std::atomic<size_t> next{0};
    std::atomic<size_t> failed{0};
    MemoryBudget budget(MemoryBudgetOf(options.read.limits));
    auto worker = [&] {
        // The record is about 70 KiB: on the heap, one per worker, reused.
        const auto record = std::make_unique<DisplayRecord>();
        for (size_t i = next++; i < jobs.size(); i = next++) {
            try {
                RenderJob(jobs[i], options, budget, *record, reporter);
            } catch (const std::exception &e) {
                reporter.Message(jobs[i].input + ": " + e.what());
                ++failed;
            }
            reporter.Done();
        }
    };
    const unsigned count = static_cast<unsigned>(
        std::clamp<size_t>(options.threads, 1, std::max<size_t>(jobs.size(), 1)));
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
