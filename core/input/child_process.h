// Work that may crash the process (a decoder of untrusted input that may
// abort), run in a forked child: it hands its results to the parent through
// memory shared with it, and a crash ends the child only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sandbox.h"

namespace quelix {

// An anonymous shared mapping, zero-filled: what a forked child writes into
// it the parent reads. Unmapped on destruction.
class SharedMemory {
  public:
    SharedMemory() = default;
    // quelix::Error naming what for when the system refuses the mapping.
    SharedMemory(size_t size, const std::string &what);
    // The same in a memory file (memfd), whose descriptor can be sent to
    // another process.
    static SharedMemory InFile(size_t size, const std::string &what);
    // A second mapping of file's memory file, grown to size bytes (the
    // bytes it holds stay; file's own mapping keeps its size).
    static SharedMemory Grown(const SharedMemory &file, size_t size, const std::string &what);
    SharedMemory(SharedMemory &&other) noexcept;
    SharedMemory &operator=(SharedMemory &&other) noexcept;
    SharedMemory(const SharedMemory &) = delete;
    SharedMemory &operator=(const SharedMemory &) = delete;
    ~SharedMemory();

    uint8_t *data() const { return static_cast<uint8_t *>(data_); }
    size_t size() const { return size_; }
    int fd() const { return fd_; }  // of the memory file; -1 for a plain mapping
    // Gives the whole pages within [offset, offset + size) back to the
    // system (they read as zeros after): a part no longer needed.
    void Discard(size_t offset, size_t size);
    // Unmaps the whole pages within [offset, offset + size) from this
    // mapping only: the memory file keeps their bytes for the processes
    // that map them, and this one reads them back on its next touch. For a
    // part another process works on meanwhile.
    void Evict(size_t offset, size_t size);

  private:
    // Sizes memory's file to size bytes (never smaller than it is) and maps it.
    static SharedMemory Mapped(SharedMemory memory, size_t size, const std::string &what);
    void Release();
    // madvise(advice) on the whole pages within [offset, offset + size).
    void Advise(size_t offset, size_t size, int advice);

    void *data_ = nullptr;
    size_t size_ = 0;
    int fd_ = -1;
};

// Gives the whole pages within [data, data + bytes) back to the system
// (MADV_DONTNEED): bytes no longer needed here. Private memory reads as
// zeros after; shared memory as the memory behind it still holds it, for
// the processes that map it.
void GiveBackPages(const void *data, size_t bytes) noexcept;

// How a child ended: by _exit with a code, or by a signal.
struct ChildEnd {
    bool signalled = false;
    int code = 0;            // the exit code, or the signal's number
    bool timed_out = false;  // killed (SIGKILL) at the wall-clock deadline
};

// The exit code of a child that could not enter its sandbox.
constexpr int kNoSandbox = 126;

// Forks, runs work(context) in the child and waits for it. The child starts
// with every signal's default action (not the tool's handlers, which remove
// the parent's temporary outputs, nor a fuzzer's), dies with the thread that
// forked it, and ends with _exit(0) when work returns: no atexit handler,
// no stream flushed. Only this thread is copied, so work must take no lock
// another thread may hold (glibc keeps malloc usable) and must not throw.
// With limits, the child enters the sandbox first (kNoSandbox when it
// cannot) and is killed at their wall-clock deadline.
// quelix::Error naming what when the child cannot be started.
ChildEnd RunInChild(void (*work)(void *) noexcept, void *context, const std::string &what,
                    const SandboxLimits *limits = nullptr);

template <class Work>
ChildEnd RunInChild(Work &work, const std::string &what, const SandboxLimits *limits = nullptr) {
    return RunInChild([](void *w) noexcept { (*static_cast<Work *>(w))(); }, &work, what, limits);
}

// "SIGABRT", or "signal 70" for one without a name.
std::string SignalName(int signal);

}  // namespace quelix
