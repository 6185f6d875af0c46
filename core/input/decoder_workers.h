// The pool of decoder workers: processes forked by the zygote
// (worker_zygote.h), one process exec'd from the worker executable (a fresh
// image, whatever threads and locks this process has), each in the sandbox
// (sandbox.h), that decode untrusted frames one request at a time. A worker
// stays for the next request; one that ended, crashed or was killed at a
// limit is replaced by a fresh one when next needed.
#pragma once

#include <sys/types.h>

#include <string>

#include "child_process.h"
#include "sandbox.h"
#include "worker_protocol.h"

namespace quelix {

// Sets the worker executable; "" turns the workers off (JPEG 2000 frames
// are then decoded in a forked child in the same sandbox, DCMTK's codecs in
// the process); idle workers of the one before end. Call before threads
// start.
void SetDecoderWorker(const std::string &path);

// The worker executable: the one set, else quelix-decoder beside the
// executable or shared object that holds this code; "" when there is none.
const std::string &DecoderWorker();

// Starts the zygote and asks it for count workers now, without waiting for
// them: it loads and they enter their sandbox while this process reads its
// first file. Does nothing without a worker executable.
void StartDecoderWorkers(unsigned count);

// Forks the zygote from this process now (WorkerZygote::ForkHere), which
// must be single-threaded and not have read untrusted input yet: the tool,
// at its start. Does nothing without a worker executable, which replaces a
// zygote that ends.
void ForkDecoderZygote();

// Runs the request in a worker, with region (a memory file) as its memory:
// the address-space and CPU-time limits are set on the worker for this
// request, and it is killed at the wall-clock deadline. How it ended: code
// 0 when it answered. quelix::Error naming what when no worker can start.
ChildEnd RunInWorker(WorkRequest request, const SharedMemory &region, const SandboxLimits &limits,
                     const std::string &what);

// quelix::Error for a decoder that did not end well: "<where>took more
// than 60 s; the <lost> is not shown", "exceeded the CPU-time limit of
// 20 s", "tried a forbidden system call", "crashed (SIGSEGV)".
void ThrowIfFailed(const ChildEnd &end, const SandboxLimits &limits, const std::string &where,
                   const char *lost = "frame");

// The zygote's pid, -1 when none runs (tests).
pid_t DecoderZygote();

// Fuzzers and benchmarks only: decoders run in this process, without the
// sandbox, so that a fuzzer sees what it covers and a benchmark what the
// sandbox costs; the same code runs in the workers. kExceptJpeg2000 keeps
// OpenJPEG, which aborts on some broken streams, in a forked child. Call
// before threads start.
enum class InProcess { kNo, kExceptJpeg2000, kAll };
void DecodeInProcess(InProcess mode);
InProcess DecodingInProcess();

}  // namespace quelix
