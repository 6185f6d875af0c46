// Renders many inputs in parallel, one DisplayRecord per worker thread.
#pragma once

#include <string>
#include <vector>

#include "output_formats.h"
#include "readers.h"
#include "render.h"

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

struct BatchOptions {
    ReadOptions read;
    FrameSelection frames;
    bool strict = false;  // a warning refuses the file
    RenderOptions render;
    unsigned threads = 1;
    bool announce = false;  // print each written output on stdout
};

// Renders every job; a failing job is reported on stderr and the others
// still run. Each file's memory need is held from one budget
// (options.read.limits), so that fewer files are decoded at once rather than
// more memory used. Returns the number of failed jobs.
size_t RunBatch(const std::vector<Job> &jobs, const BatchOptions &options);

}  // namespace quelix
