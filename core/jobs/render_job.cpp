#include "render_job.h"

#include <filesystem>
#include <memory>

#include "parallel_frames.h"

namespace quelix {
namespace {

namespace fs = std::filesystem;

std::string StemOf(const std::string &input) {
    return input == "-" ? std::string("stdin") : fs::path(input).stem().string();
}

// The frames' file names carry the frame number, zero-padded to the width
// of the last one so that they sort in frame order.
std::string FramePath(const Job &job, int32_t frame, int32_t last) {
    const std::string digits = std::to_string(last);
    std::string number = std::to_string(frame);
    number.insert(0, digits.size() - number.size(), '0');
    return job.output + "_" + number + std::string(job.format->extension);
}

// The frames a selection names in a file of frames frames.
std::pair<int32_t, int32_t> FramesOf(const FrameSelection &frames, int32_t count) {
    if (!frames.many) return {frames.first, frames.first};
    const int32_t last = frames.all ? count : frames.last;
    if (frames.first > count || last > count)
        throw Error("frames " + std::to_string(frames.first) + "-" + std::to_string(last) +
                    " requested, the file has " + std::to_string(count));
    return {frames.first, last};
}

void RefuseOverwritingInput(const Job &job, const std::string &path) {
    std::error_code ec;
    if (job.input != "-" && path != "-" && fs::exists(path, ec) &&
        fs::equivalent(job.input, path, ec))
        throw Error("refusing to overwrite the input with the output " + path);
}

// The image is given up once its picture is made: the encoder's buffers
// take its place.
void WriteFrame(Image image, const std::string &path, const Job &job, const JobOptions &options,
                DisplayRecord &record, Diagnostics &diagnostics) {
    if (job.format->encode16) {  // --bits 16: the tool's own 16-bit picture
        const Picture16 picture = Render16(image, options.render, diagnostics);
        image = Image();
        WriteOutput(path, *job.format, picture, options.encode);
        return;
    }
    const Picture picture = Render(image, options.render, record, diagnostics);
    image = Image();
    WriteOutput(path, *job.format, picture, options.encode);
}

// With last, the input is closed once the frame's image is made: its bytes
// and pixel data are not needed to write the picture.
void RenderOne(std::unique_ptr<InputFile> &input, int32_t frame, bool last, const std::string &path,
               const Job &job, const JobOptions &options, DisplayRecord &record,
               Diagnostics &diagnostics, JobEvents &events) {
    RefuseOverwritingInput(job, path);
    Image image =
        last ? input->ReadLastFrame(frame, diagnostics) : input->ReadFrame(frame, diagnostics);
    if (last) input.reset();
    WriteFrame(std::move(image), path, job, options, record, diagnostics);
    events.Written(path);
}

// Frames first..last on options.frame_threads threads; each further frame
// in progress holds frame_need of the budget.
void RenderFramesInParallel(InputFile &input, int32_t first, int32_t last, const Job &job,
                            const JobOptions &options, uint64_t frame_need, MemoryBudget &budget,
                            DisplayRecord &record, Diagnostics &diagnostics, JobEvents &events) {
    FrameTasks tasks;
    tasks.decode = [&](int32_t frame, Diagnostics &d) {
        RefuseOverwritingInput(job, FramePath(job, frame, last));
        return input.DecodeFrame(frame, d);
    };
    tasks.finish = [&](int32_t frame, DecodedFrame &decoded, DisplayRecord &r, Diagnostics &d) {
        WriteFrame(decoded.Display(d), FramePath(job, frame, last), job, options, r, d);
    };
    tasks.done = [&](int32_t frame) { events.Written(FramePath(job, frame, last)); };
    tasks.undo = [&](int32_t frame) {
        std::error_code ec;
        fs::remove(FramePath(job, frame, last), ec);
    };
    RunFramesInParallel(first, last, options.frame_threads, frame_need, budget, record, diagnostics,
                        tasks);
}

void RenderToFiles(const Job &job, const JobOptions &options, MemoryBudget &budget,
                   DisplayRecord &record, Diagnostics &diagnostics, JobEvents &events) {
    InputData data = ReadInputData(job.input, options.read);
    // Checked before anything is decoded; the file's need is then held from
    // the budget until its outputs are written.
    const CheckedInput checked = CheckInput(data, options.read);
    const auto reservation = budget.Reserve(checked.need());
    std::unique_ptr<InputFile> input = OpenInput(checked, options.read, diagnostics);
    // The opened input keeps what it needs (a DICOM file its memory file).
    data.bytes.Release();
    if (!options.frames.many) {
        RenderOne(input, options.frames.first, true, job.output, job, options, record, diagnostics,
                  events);
        return;
    }
    const auto [first, last] = FramesOf(options.frames, input->Frames());
    if (options.frame_threads > 1 && last > first) {
        RenderFramesInParallel(*input, first, last, job, options, checked.frame_need(), budget,
                               record, diagnostics, events);
        return;
    }
    for (int32_t f = first; f <= last; ++f)
        RenderOne(input, f, f == last, FramePath(job, f, last), job, options, record, diagnostics,
                  events);
}

}  // namespace

Job JobInFolder(const std::string &input, const std::string &folder, const OutputFormat &format,
                const FrameSelection &frames) {
    const std::string stem = StemOf(input);
    const std::string name = frames.many ? stem : stem + std::string(format.extension);
    return {input, (fs::path(folder) / name).string(), &format};
}

void RunJob(const Job &job, const JobOptions &options, MemoryBudget &budget, DisplayRecord &record,
            JobEvents &events) {
    Diagnostics diagnostics(job.input, options.strict);
    try {
        RenderToFiles(job, options, budget, record, diagnostics, events);
    } catch (...) {
        for (const std::string &line : diagnostics.Lines()) events.Message(line);
        throw;
    }
    for (const std::string &line : diagnostics.Lines()) events.Message(line);
}

RenderedFrames RenderFrames(const InputData &data, const JobOptions &options, DisplayRecord &record,
                            Diagnostics &diagnostics) {
    std::unique_ptr<InputFile> input =
        OpenInput(CheckInput(data, options.read), options.read, diagnostics);
    const auto [first, last] = FramesOf(options.frames, input->Frames());
    RenderedFrames rendered;
    for (int32_t f = first; f <= last; ++f) {
        Image image =
            f == last ? input->ReadLastFrame(f, diagnostics) : input->ReadFrame(f, diagnostics);
        if (f == last) input.reset();  // its bytes and pixel data are no longer needed
        const Picture picture = Render(image, options.render, record, diagnostics);
        image = Image();
        const bool colour = !picture.rgb.empty();
        if (f == first) {
            rendered.width = picture.width;
            rendered.height = picture.height;
            rendered.channels = colour ? 3 : 1;
            rendered.grays.reserve(size_t(picture.width) * picture.height * rendered.channels *
                                   size_t(last - first + 1));
        } else if (picture.width != rendered.width || picture.height != rendered.height) {
            throw Error("frame " + std::to_string(f) + " differs in size from frame " +
                        std::to_string(first));
        }
        const std::vector<uint8_t> grays = colour ? picture.rgb : GrayPixels(picture);
        rendered.grays.insert(rendered.grays.end(), grays.begin(), grays.end());
        ++rendered.frames;
    }
    return rendered;
}

}  // namespace quelix
