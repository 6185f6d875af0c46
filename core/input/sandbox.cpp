#include "sandbox.h"

#include <fcntl.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "resource_limits.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QX_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QX_SANITIZED 1
#endif
#endif

namespace quelix {
namespace {

SandboxLimits g_override;

// The calls decoding needs once its input is in memory: memory, the
// descriptors already open, time, and the end; signals to itself (abort's
// tgkill) are allowed apart, for its own pid only.
constexpr int kAllowed[] = {
    SCMP_SYS(read),
    SCMP_SYS(write),
    SCMP_SYS(readv),
    SCMP_SYS(writev),
    SCMP_SYS(close),
    SCMP_SYS(fstat),
    SCMP_SYS(lseek),
    SCMP_SYS(mmap),
    SCMP_SYS(munmap),
    SCMP_SYS(mremap),
    SCMP_SYS(mprotect),
    SCMP_SYS(madvise),
    SCMP_SYS(brk),
    SCMP_SYS(futex),
    SCMP_SYS(exit),
    SCMP_SYS(exit_group),
    SCMP_SYS(rt_sigreturn),
    SCMP_SYS(rt_sigprocmask),
    SCMP_SYS(rt_sigaction),
    SCMP_SYS(sigaltstack),
    SCMP_SYS(getpid),
    SCMP_SYS(gettid),
    // tgkill: below, to itself only
    SCMP_SYS(clock_gettime),
    SCMP_SYS(clock_nanosleep),
    SCMP_SYS(nanosleep),
    SCMP_SYS(getrusage),
    SCMP_SYS(sched_yield),
    SCMP_SYS(restart_syscall),
    SCMP_SYS(recvmsg),
    SCMP_SYS(sendmsg),
    SCMP_SYS(sendto),
    SCMP_SYS(recvfrom),
    SCMP_SYS(getrandom),
    SCMP_SYS(alarm),
    SCMP_SYS(setitimer),
};

#ifdef QX_SANITIZED
// The sanitizers' runtimes check whether memory is readable by writing it
// into a pipe.
constexpr int kAllowedSanitized[] = {SCMP_SYS(pipe), SCMP_SYS(pipe2)};
#endif

void SetError(char *error, size_t size, const char *what) noexcept {
    if (size == 0) return;
    std::snprintf(error, size, "%s: %s", what, std::strerror(errno));
}

// Bytes of address space mapped now, from /proc/self/statm (no allocation).
[[maybe_unused]] uint64_t MappedBytes() noexcept {
    const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[64] = {};
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    uint64_t pages = 0;
    for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
        pages = pages * 10 + uint64_t(text[i] - '0');
    return pages * uint64_t(sysconf(_SC_PAGESIZE));
}

void CloseAllBut(std::span<const int> keep) noexcept {
    int kept[8];
    size_t count = 0;
    for (const int fd : keep)
        if (count < std::size(kept)) kept[count++] = fd;
#ifdef QX_SANITIZED
    if (count < std::size(kept)) kept[count++] = STDERR_FILENO;
#endif
    for (size_t i = 1; i < count; ++i)  // in order (a handful)
        for (size_t j = i; j > 0 && kept[j - 1] > kept[j]; --j) std::swap(kept[j - 1], kept[j]);
    unsigned first = 0;
    for (size_t i = 0; i < count; ++i) {
        if (unsigned(kept[i]) > first) close_range(first, unsigned(kept[i]) - 1, 0);
        first = unsigned(kept[i]) + 1;
    }
    close_range(first, ~0u, 0);
}

// The time limits every decoder has, and the tests' overrides.
SandboxLimits Overridden(SandboxLimits limits) {
    limits.cpu_seconds = 20;
    limits.wall_seconds = 60;
    if (g_override.memory) limits.memory = g_override.memory;
    if (g_override.cpu_seconds) limits.cpu_seconds = g_override.cpu_seconds;
    if (g_override.wall_seconds) limits.wall_seconds = g_override.wall_seconds;
    return limits;
}

}  // namespace

SandboxLimits DecoderLimits(uint64_t width, uint64_t height, uint64_t bytes) {
    SandboxLimits limits;
    // The samples (4 bytes each) in the shared memory, OpenJPEG's tile
    // buffers and code blocks (about 12 more), the codestream twice, 64 MiB.
    limits.memory = width * height * 16 + bytes * 2 + (uint64_t{64} << 20);
    return Overridden(limits);
}

SandboxLimits ParserLimits(uint64_t need, uint64_t bytes) {
    SandboxLimits limits;
    limits.memory = need + bytes * 2 + (uint64_t{64} << 20);
    return Overridden(limits);
}

void OverrideDecoderLimits(const SandboxLimits &limits) { g_override = limits; }

bool EnterSandbox(const SandboxLimits &limits, std::span<const int> keep, char *error,
                  size_t error_size) noexcept {
    CloseAllBut(keep);
#ifndef QX_SANITIZED
    // The sanitizers' shadow memory takes terabytes of address space: their
    // builds run without this limit (the CPU and wall-clock limits hold).
    if (limits.memory) {
        const rlim_t bytes = MappedBytes() + limits.memory;
        const rlimit space{bytes, bytes};
        if (setrlimit(RLIMIT_AS, &space) != 0) {
            SetError(error, error_size, "cannot limit the address space");
            return false;
        }
    }
#endif
    if (limits.cpu_seconds) {
        rusage used{};
        getrusage(RUSAGE_SELF, &used);
        const rlim_t now = rlim_t(used.ru_utime.tv_sec + used.ru_stime.tv_sec);
        const rlimit cpu{now + limits.cpu_seconds, now + limits.cpu_seconds + 1};
        if (setrlimit(RLIMIT_CPU, &cpu) != 0) {
            SetError(error, error_size, "cannot limit the CPU time");
            return false;
        }
    }
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        SetError(error, error_size, "cannot set PR_SET_NO_NEW_PRIVS");
        return false;
    }
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_KILL_PROCESS);
    bool ok = filter != nullptr;
    for (const int call : kAllowed)
        if (ok && call >= 0) ok = seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) == 0;
    // Not to another process: a decoder taken over must not end the
    // process it serves, the zygote or another worker.
    if (ok)
        ok = seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1,
                              SCMP_A0(SCMP_CMP_EQ, scmp_datum_t(getpid()))) == 0;
#ifdef QX_SANITIZED
    for (const int call : kAllowedSanitized)
        if (ok && call >= 0) ok = seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) == 0;
#endif
    if (ok) ok = seccomp_load(filter) == 0;
    seccomp_release(filter);
    if (!ok) {
        errno = errno ? errno : EINVAL;
        SetError(error, error_size, "cannot load the system-call filter");
    }
    return ok;
}

std::string MemoryLimitText(const SandboxLimits &limits) {
    return "the memory limit of " + DescribeBytes(limits.memory);
}

std::string CpuLimitText(const SandboxLimits &limits) {
    return "the CPU-time limit of " + std::to_string(limits.cpu_seconds) + " s";
}

}  // namespace quelix
