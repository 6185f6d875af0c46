// What the process and its decoder workers say to each other over the
// worker's channel (a socket of datagrams): a request, with the descriptor
// of the memory it works in, and the reply once that memory holds the
// result.
#pragma once

#include <cstdint>

#include "dcmtk_frame.h"

namespace quelix {

enum class WorkKind : uint32_t {
    kJpeg2000 = 1,    // the JPEG 2000 decoder's report and samples, then the codestream
    kDcmtkFrame = 2,  // a DcmtkReport, the decoded frame, then the compressed one
    kTest = 3,        // misbehaviour on request (TestAction), for the tests of the limits
};

enum class TestAction : uint32_t { kAnswer, kHang, kSpin, kAbort, kAllocate, kOpenFile };

struct WorkRequest {
    WorkKind kind;
    uint32_t wall_seconds;  // the worker ends itself (SIGALRM) after this many seconds
    uint64_t region_size;   // bytes of the memory sent with the request
    uint64_t input_offset, input_size;
    uint64_t output_offset, output_size;
    int32_t width, height;  // JPEG 2000: the frame the file announces
    DcmtkFrameAttributes dcmtk;
    TestAction test;
};

struct WorkReply {
    uint32_t done;  // 1: the memory holds the result; kReady: the worker is in its sandbox
};

// The worker's first message, once it is ready for requests: its limits
// are set from what it has mapped then.
constexpr uint32_t kReady = 2;

// At the start of a kDcmtkFrame region.
struct DcmtkReport {
    uint32_t decoded;  // 1 when the frame was decoded
    char error[252];   // the toolkit's error otherwise
};

// The worker executable's file name, looked for beside the executable or
// shared object that holds the core.
constexpr const char kWorkerName[] = "quelix-decoder";

// The descriptor the channel has in the worker.
constexpr int kWorkerChannel = 3;

}  // namespace quelix
