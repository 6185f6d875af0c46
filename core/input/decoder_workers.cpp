#include "decoder_workers.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "types.h"
#include "worker_zygote.h"

namespace quelix {
namespace {

// Idle workers; closing their channels at exit ends them.
class Pool {
  public:
    ~Pool() {
        for (Worker &w : idle_) CloseWorker(w);
    }
    // An idle worker of the zygote of generation; those of an earlier one
    // (gone with it) are dropped.
    bool Take(Worker &worker, uint64_t generation) {
        std::lock_guard lock(mutex_);
        // A forked copy of this process (Python's multiprocessing) must not
        // share its parent's workers: it starts its own.
        if (owner_ != getpid()) {
            for (Worker &w : idle_) CloseWorker(w);
            idle_.clear();
            owner_ = getpid();
        }
        while (!idle_.empty()) {
            worker = idle_.back();
            idle_.pop_back();
            if (worker.generation == generation) return true;
            CloseWorker(worker);
        }
        return false;
    }
    // Ends the idle workers (those of another executable).
    void Clear() {
        std::lock_guard lock(mutex_);
        for (Worker &w : idle_) CloseWorker(w);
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

WorkerZygote g_zygote;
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

ChildEnd Reap(Worker &worker, bool timed_out) {
    if (timed_out) KillWorker(worker);
    close(worker.channel);  // an idle worker ends at the end of its channel
    worker.channel = -1;
    const ChildEnd end = g_zygote.End(worker, timed_out);
    CloseWorker(worker);
    return end;
}

// Waits until the worker has entered its sandbox; quelix::Error when it
// ends before.
void AwaitReady(Worker &worker, const std::string &path, const std::string &what) {
    pollfd ready{worker.channel, POLLIN, 0};
    WorkReply reply{};
    if (poll(&ready, 1, 30000) != 1 ||
        recv(worker.channel, &reply, sizeof reply, 0) != ssize_t(sizeof reply) ||
        reply.done != kReady) {
        Reap(worker, true);
        throw Error("cannot start " + what + " (" + path + "): it ended before it was ready");
    }
    worker.ready = true;
    // Its mapped bytes, read again before each request; a kept descriptor
    // rereads them without an open.
    worker.statm =
        open(("/proc/" + std::to_string(worker.pid) + "/statm").c_str(), O_RDONLY | O_CLOEXEC);
}

// Bytes mapped by the worker, from its /proc/PID/statm; 0 when unknown.
[[maybe_unused]] uint64_t MappedBytes(const Worker &worker) {
    char text[64] = {};
    const ssize_t n = worker.statm < 0 ? -1 : pread(worker.statm, text, sizeof text - 1, 0);
    uint64_t pages = 0;
    for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
        pages = pages * 10 + uint64_t(text[i] - '0');
    return pages * uint64_t(sysconf(_SC_PAGESIZE));
}

// The worker's CPU seconds so far, from its CPU-time clock.
uint64_t CpuSeconds(const Worker &worker) {
    clockid_t clock{};
    timespec used{};
    if (clock_getcpuclockid(worker.pid, &clock) != 0 || clock_gettime(clock, &used) != 0) return 0;
    return uint64_t(used.tv_sec);
}

// Soft limits only: the worker's filter keeps it from raising them, and
// the hard limits stay where an unprivileged parent may set them again.
// Set only when they change (a value of the same file and a worker whose
// mappings and CPU second are the same).
void SetLimit(pid_t pid, __rlimit_resource resource, uint64_t value, uint64_t &last) {
    if (value == last) return;
    rlimit current{};
    if (prlimit(pid, resource, nullptr, &current) != 0) return;
    current.rlim_cur = std::min<rlim_t>(value, current.rlim_max);
    if (prlimit(pid, resource, &current, nullptr) == 0) last = value;
}

void Limit(Worker &worker, const SandboxLimits &limits, uint64_t region) {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    if (limits.memory)
        SetLimit(worker.pid, RLIMIT_AS, MappedBytes(worker) + region + limits.memory,
                 worker.memory_limit);
#else
    (void)region;
#endif
    if (limits.cpu_seconds)
        SetLimit(worker.pid, RLIMIT_CPU, CpuSeconds(worker) + limits.cpu_seconds, worker.cpu_limit);
}

// A small frame's request runs on the processor of the thread that asks,
// the worker and the thread both held there until the answer: what the
// thread wrote (the input) and the worker writes (the frame) then stays in
// one processor's caches. Crossing between processors costs more than the
// decoding of a 512 x 512 frame (1.5 ms of its 8). A large frame does not
// fit the caches, and both stay free to move.
constexpr size_t kPinnedRegion = 4 << 20;

class RunHere {
  public:
    explicit RunHere(const Worker &worker) {
        const int cpu = sched_getcpu();
        if (cpu < 0 || sched_getaffinity(0, sizeof before_, &before_) != 0) return;
        cpu_set_t here;
        CPU_ZERO(&here);
        CPU_SET(cpu, &here);
        if (sched_setaffinity(worker.pid, sizeof here, &here) == 0)
            pinned_ = sched_setaffinity(0, sizeof here, &here) == 0;
    }
    ~RunHere() {
        if (pinned_) sched_setaffinity(0, sizeof before_, &before_);
    }
    RunHere(const RunHere &) = delete;
    RunHere &operator=(const RunHere &) = delete;

  private:
    cpu_set_t before_;
    bool pinned_ = false;
};

bool Send(const Worker &worker, WorkRequest &request, int fd) {
    RequestMessage message(request);
    message.SetDescriptor(fd);
    return sendmsg(worker.channel, message.get(), MSG_NOSIGNAL) == ssize_t(sizeof request);
}

}  // namespace

void SetDecoderWorker(const std::string &path) {
    g_pool.Clear();
    g_zygote.Stop();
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
    std::optional<RunHere> here;
    for (int attempt = 0; attempt < 2 && !sent; ++attempt) {
        if (!g_pool.Take(worker, g_zygote.Generation()))
            worker = g_zygote.Fork(DecoderWorker(), what);
        if (!worker.ready) AwaitReady(worker, DecoderWorker(), what);
        Limit(worker, limits, region.size());
        if (region.size() <= kPinnedRegion) here.emplace(worker);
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
    try {
        g_zygote.Start(path, count);
    } catch (const Error &) {
        // The first request reports why.
    }
}

void ForkDecoderZygote() {
    if (DecoderWorker().empty() || g_in_process != InProcess::kNo) return;
    g_zygote.ForkHere();
}

pid_t DecoderZygote() { return g_zygote.Pid(); }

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
