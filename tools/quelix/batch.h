// Renders many inputs in parallel, one DisplayRecord per worker thread.
#pragma once

#include <string>
#include <vector>

#include "render_job.h"

namespace quelix {

struct BatchOptions : JobOptions {
    unsigned threads = 1;
    bool announce = false;  // print each written output on stdout
};

// Renders every job; a failing job is reported on stderr and the others
// still run. Each file's memory need is held from one budget
// (options.read.limits), so that fewer files are decoded at once rather than
// more memory used. Returns the number of failed jobs.
size_t RunBatch(const std::vector<Job> &jobs, const BatchOptions &options);

}  // namespace quelix
