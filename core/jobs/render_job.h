// One input rendered through the whole pipeline: read, checked against the
// limits, each selected frame rendered, and written to its output file or
// kept in memory. The tool's batch runs jobs on its threads; other hosts
// (the Python package and its cluster workers) run the same jobs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output_formats.h"
#include "readers.h"
#include "render.h"
#include "resource_limits.h"

namespace quelix {

struct Job {
    std::string input;  // "-": standard input
    // The output file ("-": standard output); with several frames, the start
    // of each frame's file name: <output>_<frame number>.<extension>.
    std::string output;
    const OutputFormat *format = &OutputFormats().front();
};

// --frame N (one output), or all / A-B (one output per frame).
struct FrameSelection {
    int32_t first = 1, last = 1;
    bool all = false;   // first .. the file's last frame
    bool many = false;  // one output per frame
};

struct JobOptions {
    ReadOptions read;
    FrameSelection frames;
    bool strict = false;  // a warning refuses the file
    RenderOptions render;
    EncodeOptions encode;
    // Threads that render one file's frames (frames.many), each with its
    // own DisplayRecord; the outputs and messages are those of one thread.
    unsigned frame_threads = 1;
};

// What a job reports while it runs.
class JobEvents {
  public:
    virtual ~JobEvents() = default;
    // A line for the user: "warning: FILE: text".
    virtual void Message(const std::string &text) = 0;
    // An output file was written.
    virtual void Written(const std::string &path) = 0;
};

// The name of an input's output in a folder: the input's stem ("stdin" for
// -) and the format's extension; with frames.many the start of the frames'
// names, the stem alone.
Job JobInFolder(const std::string &input, const std::string &folder, const OutputFormat &format,
                const FrameSelection &frames);

// Renders the job's frames into their files. The file's memory need is held
// from budget until its outputs are written; record is the caller's (one
// per thread). The warnings are reported, also when the job fails;
// quelix::Error (or another exception) when it fails.
void RunJob(const Job &job, const JobOptions &options, MemoryBudget &budget, DisplayRecord &record,
            JobEvents &events);

// The displayed grays (or colours) of the selected frames of one input,
// frame after frame, row after row (no bar or overlay need be asked for).
struct RenderedFrames {
    int32_t width = 0, height = 0, frames = 0;
    int32_t channels = 1;        // 3: a colour image, R, G, B per pixel
    std::vector<uint8_t> grays;  // channels bytes per pixel
};

// As RunJob, into memory: the input's bytes are given; its warnings go to
// diagnostics (which options.strict does not change: make it strict).
RenderedFrames RenderFrames(const InputData &input, const JobOptions &options,
                            DisplayRecord &record, Diagnostics &diagnostics);

}  // namespace quelix
