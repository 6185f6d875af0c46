// The bounds a decoder of untrusted bytes runs in, entered by the process
// that decodes (a forked child, or a worker): resource limits, no file
// descriptors but those it is given, no new privileges, and a system-call
// filter that lets it compute, use memory and the descriptors it holds, and
// end, but not open, execute or connect anything.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace quelix {

struct SandboxLimits {
    uint64_t memory = 0;        // bytes of address space beyond what is mapped on entry; 0: none
    uint32_t cpu_seconds = 0;   // CPU time from entry (SIGXCPU, then SIGKILL a second later)
    uint32_t wall_seconds = 0;  // the parent's deadline (SIGKILL); 0: none
};

// The limits a JPEG 2000 frame of width x height from a codestream of bytes
// is decoded within: its decoded samples several times over and a margin
// for the decoder's own state, 20 s of CPU time, and 60 s in all.
SandboxLimits DecoderLimits(uint64_t width, uint64_t height, uint64_t bytes);

// The limits the parse of a DICOM file of bytes is done within: need (the
// bytes rendering it needs, its parsed elements among them) and the file
// twice, 20 s of CPU time, and 60 s in all.
SandboxLimits ParserLimits(uint64_t need, uint64_t bytes);

// Overrides what DecoderLimits and ParserLimits answer (tests of the limits); the zero
// fields keep the computed ones. Call before threads start.
void OverrideDecoderLimits(const SandboxLimits &limits);

// Enters the sandbox; call in a single-threaded process. Closes every
// descriptor but those in keep (and standard error in sanitized builds, for
// their reports), sets the limits, PR_SET_NO_NEW_PRIVS, and loads the
// filter: a forbidden call ends the process with SIGSYS. False (and the
// reason in error, at most its size) when a step fails.
bool EnterSandbox(const SandboxLimits &limits, std::span<const int> keep, char *error,
                  size_t error_size) noexcept;

// "the memory limit of 96.0 MiB", "the CPU-time limit of 20 s": how an
// error names a limit the decoder exceeded.
std::string MemoryLimitText(const SandboxLimits &limits);
std::string CpuLimitText(const SandboxLimits &limits);

}  // namespace quelix
