// The zygote's loop and the workers it forks (zygote_loop.h).
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdict.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "child_process.h"
#include "decoder_requests.h"
#include "readers.h"
#include "sandbox.h"
#include "worker_protocol.h"
#include "zygote_loop.h"

namespace quelix {
namespace {

// The next request and its memory file; false when the channel closed.
bool Receive(WorkRequest &request, int &fd) {
    RequestMessage message(request);
    if (recvmsg(kWorkerChannel, message.get(), 0) != ssize_t(sizeof request)) return false;
    fd = message.Descriptor();
    return fd >= 0;
}

// Misbehaviour for the tests of the limits and the filter.
void Misbehave(TestAction action, uint8_t *region) {
    switch (action) {
        case TestAction::kAnswer:
            region[0] = 42;
            break;
        case TestAction::kHang:
            for (;;) sleep(100);
        case TestAction::kSpin: {
            std::atomic<uint64_t> spins{0};
            for (;;) spins.fetch_add(1);
        }
        case TestAction::kAbort:
            std::abort();
        case TestAction::kAllocate: {
            // Until the address-space limit refuses a block.
            for (;;) {
                void *block = std::malloc(16 << 20);
                if (block == nullptr) break;
                std::memset(block, 1, 4096);
            }
            region[0] = 7;
            break;
        }
        case TestAction::kOpenFile:
            region[0] = open("/proc/self/status", O_RDONLY) >= 0 ? 1 : 2;
            break;
        case TestAction::kSignalParent:
            // getppid is not allowed: the zygote's pid came in the memory.
            region[0] = syscall(SYS_tgkill, *reinterpret_cast<pid_t *>(region + 4),
                                *reinterpret_cast<pid_t *>(region + 4), SIGTERM) == 0
                            ? 1
                            : 2;
            break;
        case TestAction::kCountDescriptors: {
            // lseek is allowed, and fails with EBADF only on a closed
            // descriptor; the memory file's is closed by now.
            for (int fd = 0; fd < 1024; ++fd)
                region[0] += lseek(fd, 0, SEEK_CUR) >= 0 || errno != EBADF ? 1 : 0;
            break;
        }
    }
}

// Enters the sandbox and answers requests until the channel closes.
[[noreturn]] void ServeRequests() {
    const int keep[] = {kWorkerChannel};
    char error[256] = {};
    if (!EnterSandbox({}, keep, error, sizeof error)) _exit(kNoSandbox);
    const WorkReply ready{kReady};
    if (send(kWorkerChannel, &ready, sizeof ready, MSG_NOSIGNAL) != ssize_t(sizeof ready)) _exit(0);
    for (;;) {
        WorkRequest request{};
        int fd = -1;
        if (!Receive(request, fd)) _exit(0);
        void *region =
            mmap(nullptr, request.region_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        if (region == MAP_FAILED || request.input_offset + request.input_size > request.region_size)
            _exit(2);
        alarm(request.wall_seconds);
        if (request.kind == WorkKind::kTest)
            Misbehave(request.test, static_cast<uint8_t *>(region));
        else
            ServeRequest(request, static_cast<uint8_t *>(region));
        alarm(0);
        munmap(region, request.region_size);
        const WorkReply reply{1};
        if (send(kWorkerChannel, &reply, sizeof reply, MSG_NOSIGNAL) != ssize_t(sizeof reply))
            _exit(0);
    }
}

bool Tell(const ZygoteReply &news, int fd) {
    ZygoteReply reply = news;
    Message<ZygoteReply> message(reply);
    if (fd >= 0)
        message.SetDescriptor(fd);
    else
        message.SetNoDescriptor();
    return sendmsg(kWorkerChannel, message.get(), MSG_NOSIGNAL) == ssize_t(sizeof reply);
}

// Forks a worker with channel as its own; tells its pid and pidfd (or the
// fork's errno).
bool ForkWorker(int channel, const sigset_t &blocked) {
    const pid_t zygote = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // A worker dies with its zygote; the zygote with its channel.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != zygote) _exit(127);
        sigprocmask(SIG_UNBLOCK, &blocked, nullptr);
        if (dup2(channel, kWorkerChannel) != kWorkerChannel) _exit(kNoSandbox);
        ServeRequests();
    }
    const int error = errno;
    close(channel);
    if (pid < 0) return Tell({ZygoteNews::kForked, -1, error}, -1);
    // The pid cannot be reused before this process reaps it.
    const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
    const bool told = Tell({ZygoteNews::kForked, pid, 0}, pidfd);
    if (pidfd >= 0) close(pidfd);
    return told;
}

// Reaps the workers that ended and tells how.
bool TellEnded() {
    int status = 0;
    pid_t pid;
    while ((pid = waitpid(-1, &status, WNOHANG)) > 0)
        if (!Tell({ZygoteNews::kEnded, pid, status}, -1)) return false;
    return true;
}

}  // namespace

void RunZygote() {
    // Nothing of the process's but the channel and standard error (for
    // the toolkit's and the sanitizers' messages), from the start: a pipe
    // on its standard output ends when the process ends, not when this one
    // has loaded the dictionary.
    close_range(0, 1, 0);
    close_range(kWorkerChannel + 1, ~0u, 0);
    InitReaders();
    // The dictionary is read from its file on first use: now, once for
    // every worker forked from here.
    if (!dcmDataDict.isDictionaryLoaded()) _exit(1);
    close_range(kWorkerChannel + 1, ~0u, 0);  // whatever loading left open
    // Children's ends come through a descriptor, read beside the channel.
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    sigprocmask(SIG_BLOCK, &child, nullptr);
    const int ended = signalfd(-1, &child, SFD_CLOEXEC);
    if (ended < 0) _exit(1);
    for (;;) {
        pollfd ready[] = {{kWorkerChannel, POLLIN, 0}, {ended, POLLIN, 0}};
        if (poll(ready, 2, -1) < 0) {
            if (errno == EINTR) continue;
            _exit(1);
        }
        if (ready[1].revents != 0) {
            signalfd_siginfo info;
            while (read(ended, &info, sizeof info) < 0 && errno == EINTR) {
            }
            if (!TellEnded()) _exit(0);
        }
        if (ready[0].revents == 0) continue;
        ForkRequest request;
        Message<ForkRequest> message(request);
        // The end of the channel: the process is gone; the workers die
        // with this process.
        if (recvmsg(kWorkerChannel, message.get(), 0) != ssize_t(sizeof request)) _exit(0);
        const int channel = message.Descriptor();
        if (channel >= 0 && !ForkWorker(channel, child)) _exit(0);
    }
}

}  // namespace quelix
