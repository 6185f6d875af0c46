#include "decoder_workers.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <vector>

#include "types.h"

extern char **environ;

namespace quelix {
namespace {

struct Worker {
    pid_t pid = -1;
    int channel = -1;
    bool ready = false;  // its ready message was received
};

// Idle workers; closing their channels at exit ends them.
class Pool {
  public:
    ~Pool() {
        for (const Worker &w : idle_) close(w.channel);
    }
    bool Take(Worker &worker) {
        std::lock_guard lock(mutex_);
        // A forked copy of this process (Python's multiprocessing) must not
        // share its parent's workers: it starts its own.
        if (owner_ != getpid()) {
            for (const Worker &w : idle_) close(w.channel);
            idle_.clear();
            owner_ = getpid();
        }
        if (idle_.empty()) return false;
        worker = idle_.back();
        idle_.pop_back();
        return true;
    }
    // Ends the idle workers (those of another executable).
    void Clear() {
        std::lock_guard lock(mutex_);
        for (const Worker &w : idle_) {
            close(w.channel);  // it ends at the end of its channel
            if (owner_ == getpid()) waitpid(w.pid, nullptr, 0);
        }
        idle_.clear();
    }
    void Give(const Worker &worker) {
        std::lock_guard lock(mutex_);
        if (owner_ != getpid()) return;
        idle_.push_back(worker);
    }

  private:
    std::mutex mutex_;
    std::vector<Worker> idle_;
    pid_t owner_ = getpid();
};

Pool g_pool;
bool g_worker_set = false;
InProcess g_in_process = InProcess::kNo;
std::string g_worker;

std::string FoundWorker() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&FoundWorker), &info) == 0 || info.dli_fname == nullptr)
        return {};
    std::error_code ec;
    const auto holder = std::filesystem::canonical(info.dli_fname, ec);
    if (ec) return {};
    const auto worker = holder.parent_path() / kWorkerName;
    return access(worker.c_str(), X_OK) == 0 ? worker.string() : std::string();
}

// Starts a worker; it is ready once AwaitReady says so.
Worker Launch(const std::string &path, const std::string &what) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        throw Error("cannot make a channel for " + what + ": " + std::strerror(errno));
    // Above 3, so that dup2 onto 3 always clears close-on-exec.
    const int child = fcntl(ends[1], F_DUPFD_CLOEXEC, 10);
    close(ends[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, child, kWorkerChannel);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char *argv[] = {const_cast<char *>(path.c_str()), nullptr};
    Worker worker;
    const int failed =
        child < 0 ? errno
                  : posix_spawn(&worker.pid, path.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (child >= 0) close(child);
    if (failed != 0) {
        close(ends[0]);
        throw Error("cannot start " + what + " (" + path + "): " + std::strerror(failed));
    }
    worker.channel = ends[0];
    return worker;
}

// Waits until the worker has loaded what it needs and entered its sandbox;
// quelix::Error when it ends before.
void AwaitReady(Worker &worker, const std::string &path, const std::string &what) {
    pollfd ready{worker.channel, POLLIN, 0};
    WorkReply reply{};
    if (poll(&ready, 1, 30000) != 1 ||
        recv(worker.channel, &reply, sizeof reply, 0) != ssize_t(sizeof reply) ||
        reply.done != kReady) {
        kill(worker.pid, SIGKILL);
        close(worker.channel);
        int status = 0;
        waitpid(worker.pid, &status, 0);
        throw Error("cannot start " + what + " (" + path + "): it ended before it was ready");
    }
    worker.ready = true;
}

Worker Spawn(const std::string &path, const std::string &what) {
    Worker worker = Launch(path, what);
    AwaitReady(worker, path, what);
    return worker;
}

// Bytes mapped by the worker and its CPU seconds so far, from /proc.
[[maybe_unused]] uint64_t MappedBytes(pid_t pid) {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    uint64_t pages = 0;
    statm >> pages;
    return pages * uint64_t(sysconf(_SC_PAGESIZE));
}

uint64_t CpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t end = text.rfind(')');
    if (end == std::string::npos) return 0;
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    uint64_t utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return (utime + stime) / uint64_t(sysconf(_SC_CLK_TCK));
}

// Soft limits only: the worker's filter keeps it from raising them, and
// the hard limits stay where an unprivileged parent may set them again.
void SetLimit(pid_t pid, __rlimit_resource resource, uint64_t value) {
    rlimit current{};
    if (prlimit(pid, resource, nullptr, &current) != 0) return;
    current.rlim_cur = std::min<rlim_t>(value, current.rlim_max);
    prlimit(pid, resource, &current, nullptr);
}

void Limit(const Worker &worker, const SandboxLimits &limits, uint64_t region) {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    if (limits.memory)
        SetLimit(worker.pid, RLIMIT_AS, MappedBytes(worker.pid) + region + limits.memory);
#else
    (void)region;
#endif
    if (limits.cpu_seconds)
        SetLimit(worker.pid, RLIMIT_CPU, CpuSeconds(worker.pid) + limits.cpu_seconds);
}

bool Send(const Worker &worker, WorkRequest &request, int fd) {
    RequestMessage message(request);
    message.SetDescriptor(fd);
    return sendmsg(worker.channel, message.get(), MSG_NOSIGNAL) == ssize_t(sizeof request);
}

ChildEnd Reap(const Worker &worker, bool timed_out) {
    if (timed_out) kill(worker.pid, SIGKILL);
    close(worker.channel);
    int status = 0;
    while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) return {true, WTERMSIG(status), timed_out};
    return {false, WIFEXITED(status) ? WEXITSTATUS(status) : -1, false};
}

}  // namespace

void SetDecoderWorker(const std::string &path) {
    g_pool.Clear();
    g_worker = path;
    g_worker_set = true;
}

const std::string &DecoderWorker() {
    static const std::string found = FoundWorker();
    return g_worker_set ? g_worker : found;
}

ChildEnd RunInWorker(WorkRequest request, const SharedMemory &region, const SandboxLimits &limits,
                     const std::string &what) {
    request.region_size = region.size();
    // The worker's own alarm, a little later than the deadline kept here,
    // ends it should this process be gone.
    request.wall_seconds = limits.wall_seconds ? limits.wall_seconds + 2 : 0;
    Worker worker;
    // An idle worker may have ended (it is then replaced): at most one retry.
    bool sent = false;
    for (int attempt = 0; attempt < 2 && !sent; ++attempt) {
        if (!g_pool.Take(worker))
            worker = Spawn(DecoderWorker(), what);
        else if (!worker.ready)
            AwaitReady(worker, DecoderWorker(), what);
        Limit(worker, limits, region.size());
        sent = Send(worker, request, region.fd());
        if (!sent) Reap(worker, true);
    }
    if (!sent) throw Error("cannot hand the frame to " + what + ": " + std::strerror(errno));
    pollfd ready{worker.channel, POLLIN, 0};
    int n;
    do n = poll(&ready, 1, limits.wall_seconds ? int(limits.wall_seconds * 1000) : -1);
    while (n < 0 && errno == EINTR);
    if (n == 0) return Reap(worker, true);
    WorkReply reply{};
    if (recv(worker.channel, &reply, sizeof reply, 0) != ssize_t(sizeof reply) || reply.done != 1)
        return Reap(worker, false);
    g_pool.Give(worker);
    return {};
}

void StartDecoderWorkers(unsigned count) {
    const std::string &path = DecoderWorker();
    if (path.empty() || g_in_process != InProcess::kNo) return;
    for (unsigned i = 0; i < count; ++i) {
        try {
            g_pool.Give(Launch(path, "a decoder worker"));
        } catch (const Error &) {
            return;  // the first request reports why
        }
    }
}

void DecodeInProcess(InProcess mode) { g_in_process = mode; }

InProcess DecodingInProcess() { return g_in_process; }

void ThrowIfFailed(const ChildEnd &end, const SandboxLimits &limits, const std::string &where,
                   const char *lost) {
    const std::string not_shown = std::string("; the ") + lost + " is not shown";
    if (end.timed_out || (end.signalled && end.code == SIGALRM))
        throw Error(where + "took more than " + std::to_string(limits.wall_seconds) + " s" +
                    not_shown);
    if (end.signalled && end.code == SIGXCPU)
        throw Error(where + "exceeded " + CpuLimitText(limits) + not_shown);
    if (end.signalled && end.code == SIGSYS)
        throw Error(where + "tried a forbidden system call (SIGSYS)" + not_shown);
    if (!end.signalled && end.code == kNoSandbox)
        throw Error(where + "could not enter its sandbox" + not_shown);
    if (end.signalled) {
        // SIGKILL is what the kernel sends when memory runs out.
        const bool killed = end.code == SIGKILL;
        throw Error(where + (killed ? "was killed (" : "crashed (") + SignalName(end.code) + ")" +
                    not_shown);
    }
    if (end.code != 0)
        throw Error(where + "failed (exit status " + std::to_string(end.code) + ")" + not_shown);
}

}  // namespace quelix
