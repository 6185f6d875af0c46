/*
 * Runs work in a forked child and passes its results back through memory that both processes map.
 * RunInChild forks with signals blocked; the child resets its handlers, enters the sandbox if
 * limits are given, works and exits, while the parent waits up to the deadline, reaps it and
 * reports how it ended. SharedMemory owns a mapping and, for a memory file, its descriptor; a move
 * empties the source, so each is released once. An anonymous mapping must exist before the fork
 * for the child to share it.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "resource_limits.h"
#include "types.h"

namespace quelix {

SharedMemory::SharedMemory(size_t size, const std::string &what) : size_(size) {
    data_ = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (data_ == MAP_FAILED) {
        data_ = nullptr;
        throw Error("cannot map " + DescribeBytes(size) + " of shared memory for " + what + ": " +
                    std::strerror(errno));
    }
}

SharedMemory SharedMemory::InFile(size_t size, const std::string &what) {
    SharedMemory memory;
    // A failure is not tested here: Mapped looks at the descriptor first, while errno still tells
    // why.
    memory.fd_ = memfd_create("quelix-frame", MFD_CLOEXEC);
    return Mapped(std::move(memory), size, what);
}

SharedMemory SharedMemory::Grown(const SharedMemory &file, size_t size, const std::string &what) {
    SharedMemory memory;
    // The duplicate refers to the same memory file, so both mappings see the same bytes, yet each
    // object closes a descriptor of its own.
    memory.fd_ = fcntl(file.fd_, F_DUPFD_CLOEXEC, 0);
    return Mapped(std::move(memory), size, what);
}

SharedMemory SharedMemory::Mapped(SharedMemory memory, size_t size, const std::string &what) {
    struct stat st {};
    // The file is resized only when it is too small: shrinking it would take pages from under
    // another mapping of it. On a throw, memory's destructor closes the descriptor.
    if (memory.fd_ < 0 || fstat(memory.fd_, &st) != 0 ||
        (uint64_t(st.st_size) < size && ftruncate(memory.fd_, off_t(size)) != 0))
        throw Error("cannot make a memory file of " + DescribeBytes(size) + " for " + what + ": " +
                    std::strerror(errno));
    memory.data_ = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, memory.fd_, 0);
    if (memory.data_ == MAP_FAILED) {
        // Release unmaps any non-null pointer, so MAP_FAILED must not stay here.
        memory.data_ = nullptr;
        throw Error("cannot map " + DescribeBytes(size) + " of shared memory for " + what + ": " +
                    std::strerror(errno));
    }
    memory.size_ = size;
    return memory;
}

namespace {

// madvise(advice) on the whole pages within [data, data + bytes).
void AdvisePages(const void *data, size_t bytes, int advice) noexcept {
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    // The start rounds up and the end down, so bytes that share a page with the range's neighbours
    // are left alone. With 4096-byte pages, 10000 bytes at address 5000 give 8192 .. 12288, one
    // page; a range without a whole page does nothing.
    const uintptr_t begin = (uintptr_t(data) + page - 1) / page * page;
    const uintptr_t end = (uintptr_t(data) + bytes) / page * page;
    if (begin < end) madvise(reinterpret_cast<void *>(begin), end - begin, advice);
}

}  // namespace

void GiveBackPages(const void *data, size_t bytes) noexcept {
    AdvisePages(data, bytes, MADV_DONTNEED);
}

void SharedMemory::Advise(size_t offset, size_t size, int advice) {
    // Cutting size to what remains after offset keeps the range inside the mapping, and no sum of
    // the two can overflow.
    if (data_ != nullptr && offset < size_)
        AdvisePages(data() + offset, std::min(size, size_ - offset), advice);
}

// MADV_REMOVE frees the memory behind the mapping, so other processes that map it read zeros there
// too.
void SharedMemory::Discard(size_t offset, size_t size) { Advise(offset, size, MADV_REMOVE); }

// The mapping is shared (MAP_SHARED, of a memory file or anonymous): the
// pages' bytes stay in the memory behind it.
void SharedMemory::Evict(size_t offset, size_t size) { Advise(offset, size, MADV_DONTNEED); }

SharedMemory::SharedMemory(SharedMemory &&other) noexcept
    : data_(other.data_), size_(other.size_), fd_(other.fd_) {
    other.data_ = nullptr;
    other.size_ = 0;
    other.fd_ = -1;
}

SharedMemory &SharedMemory::operator=(SharedMemory &&other) noexcept {
    if (this != &other) {
        Release();
        data_ = other.data_;
        size_ = other.size_;
        fd_ = other.fd_;
        other.data_ = nullptr;
        other.size_ = 0;
        other.fd_ = -1;
    }
    return *this;
}

void SharedMemory::Release() {
    if (data_) munmap(data_, size_);
    if (fd_ >= 0) close(fd_);
}

SharedMemory::~SharedMemory() { Release(); }

namespace {

// Waits for the child until deadline_ms (0: for ever), through a pidfd;
// kills it at the deadline. Without pidfds the wait has no deadline (the
// CPU-time limit still holds).
bool KilledAtDeadline(pid_t pid, uint32_t deadline_seconds) {
    if (deadline_seconds == 0) return false;
    const int fd = int(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return false;
    pollfd ready{fd, POLLIN, 0};
    int n;
    do n = poll(&ready, 1, int(deadline_seconds * 1000));
    while (n < 0 && errno == EINTR);
    close(fd);
    // 1 means the child has ended and -1 that poll failed; either way waitpid takes over without a
    // deadline.
    if (n != 0) return false;
    // The child has not been reaped yet, so its pid cannot have passed to another process.
    kill(pid, SIGKILL);
    return true;
}

}  // namespace

ChildEnd RunInChild(void (*work)(void *) noexcept, void *context, const std::string &what,
                    const SandboxLimits *limits) {
    // Signals stay blocked across the fork, so that none reaches the child
    // before its handlers are reset: the parent's would run there.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        sigemptyset(&defaults.sa_mask);
        for (int signal = 1; signal < NSIG; ++signal)
            if (signal != SIGKILL && signal != SIGSTOP) sigaction(signal, &defaults, nullptr);
        // A decoder left behind by a parent that was interrupted is killed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A parent that died before the prctl call would send no death signal; the changed parent
        // pid reveals it.
        if (getppid() != parent) _exit(127);
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        char error[1];
        if (limits && !EnterSandbox(*limits, {}, error, 0)) _exit(kNoSandbox);
        work(context);
        _exit(0);
    }
    // Kept before later calls can overwrite errno.
    const int fork_error = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0)
        throw Error("cannot start a process for " + what + ": " + std::strerror(fork_error));
    const bool timed_out = KilledAtDeadline(pid, limits ? limits->wall_seconds : 0);
    int status = 0;
    // This also reaps a child killed at the deadline, so no zombie stays behind.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            throw Error("cannot wait for the process of " + what + ": " + std::strerror(errno));
    if (WIFSIGNALED(status)) return {true, WTERMSIG(status), timed_out};
    // A child that exited just before the kill reached it counts as an ordinary exit, not as timed
    // out.
    return {false, WIFEXITED(status) ? WEXITSTATUS(status) : -1, false};
}

std::string SignalName(int signal) {
    const char *name = sigabbrev_np(signal);
    return name ? std::string("SIG") + name : "signal " + std::to_string(signal);
}

}  // namespace quelix
