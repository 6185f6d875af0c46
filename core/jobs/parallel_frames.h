// The frames of one file rendered on several threads: decoded one at a
// time in frame order (the reader keeps state from frame to frame), then
// rendered and written in parallel, each thread with its own DisplayRecord,
// and reported in frame order, so that the outputs and messages are those
// of rendering the frames one after the other.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "readers.h"
#include "render.h"
#include "resource_limits.h"

namespace quelix {

struct FrameTasks {
    // Decodes a frame; called in frame order, one call at a time.
    std::function<std::unique_ptr<DecodedFrame>(int32_t frame, Diagnostics &)> decode;
    // Displays, renders and writes a decoded frame; called in parallel.
    std::function<void(int32_t frame, DecodedFrame &, DisplayRecord &, Diagnostics &)> finish;
    // A frame was finished, with every frame before it: called in frame order.
    std::function<void(int32_t frame)> done;
    // A frame was finished after an earlier one failed (its output must go,
    // as rendering one after the other would not have made it).
    std::function<void(int32_t frame)> undo;
};

// Runs frames first..last on up to threads threads (record serves the
// first). The caller holds one frame's need from budget; each further frame
// in progress holds frame_need more, and waits while it does not fit. The
// frames' warnings reach diagnostics in frame order; the first failing
// frame's exception is rethrown after the others stopped.
void RunFramesInParallel(int32_t first, int32_t last, unsigned threads, uint64_t frame_need,
                         MemoryBudget &budget, DisplayRecord &record, Diagnostics &diagnostics,
                         const FrameTasks &tasks);

}  // namespace quelix
