// What a decoder does with a request, wherever it runs: in a worker
// (decoder_worker_main.cpp), in a forked child in the same sandbox when
// there is no worker executable, or in a fuzzer's process.
#pragma once

#include <cstdint>
#include <string>

#include "child_process.h"
#include "sandbox.h"
#include "worker_protocol.h"

namespace quelix {

// Serves a request of the decoding kinds (not kTest) in region, whose size
// is request.region_size and whose parts the request names.
void ServeRequest(const WorkRequest &request, uint8_t *region) noexcept;

// The memory a request works in: a memory file when a worker will serve it.
SharedMemory DecoderRegion(size_t size, const std::string &what);

// Runs the request with region (from DecoderRegion) as its memory: in a
// worker, else in a forked child in the same sandbox, or in this process
// where DecodingInProcess() says so. How it ended; quelix::Error naming what
// when it cannot start.
ChildEnd RunDecoder(WorkRequest request, const SharedMemory &region, const SandboxLimits &limits,
                    const std::string &what);

}  // namespace quelix
