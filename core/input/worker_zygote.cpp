#include "worker_zygote.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <tuple>
#include <utility>

#include "types.h"
#include "worker_protocol.h"
#include "zygote_loop.h"

extern char **environ;

namespace quelix {
namespace {

// How long the zygote may take to load and fork.
constexpr int kStartMilliseconds = 30000;

// A wait status as the pool reports it.
ChildEnd EndOf(int status, bool timed_out) {
    if (WIFSIGNALED(status)) return {true, WTERMSIG(status), timed_out};
    return {false, WIFEXITED(status) ? WEXITSTATUS(status) : -1, false};
}

void Close(int &fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Starts the executable with its end of a new channel as descriptor
// kWorkerChannel and every signal at its default; the pid and this end.
std::pair<pid_t, int> Launch(const std::string &path, const std::string &what) {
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
    pid_t pid = -1;
    const int failed =
        child < 0 ? errno : posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (child >= 0) close(child);
    if (failed != 0) {
        close(ends[0]);
        throw Error("cannot start " + what + " (" + path + "): " + std::strerror(failed));
    }
    return {pid, ends[0]};
}

}  // namespace

void CloseWorker(Worker &worker) {
    Close(worker.channel);
    Close(worker.pidfd);
    Close(worker.statm);
}

void KillWorker(const Worker &worker) {
    if (worker.pidfd < 0 || syscall(SYS_pidfd_send_signal, worker.pidfd, SIGKILL, nullptr, 0) != 0)
        kill(worker.pid, SIGKILL);
}

WorkerZygote::~WorkerZygote() {
    // At exit: the zygote ends at the end of its channel, its workers with it.
    Close(channel_);
    for (int &fd : asked_) Close(fd);
    for (Worker &w : forked_) CloseWorker(w);
}

void WorkerZygote::CheckOwner() {
    // A forked copy of this process (Python's multiprocessing) must not
    // read its parent's zygote's news: it forgets its copy and starts its own.
    if (owner_ == getpid()) return;
    Close(channel_);
    for (int &fd : asked_) Close(fd);
    for (Worker &w : forked_) CloseWorker(w);
    asked_.clear();
    forked_.clear();
    ended_.clear();
    pid_ = -1;
    ++generation_;
    owner_ = getpid();
}

void WorkerZygote::StartLocked(const std::string &path, const std::string &what) {
    std::tie(pid_, channel_) = Launch(path, what);
    fork_error_ = 0;
}

void WorkerZygote::ForkHere() {
    std::lock_guard lock(mutex_);
    CheckOwner();
    if (pid_ >= 0) return;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return;
    const pid_t pid = fork();
    if (pid == 0) {
        // The zygote starts as an exec'd one would: its end of the channel
        // as descriptor kWorkerChannel (RunZygote closes the others), every
        // signal at its default and none blocked.
        if (dup2(ends[1], kWorkerChannel) != kWorkerChannel) _exit(1);
        for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        RunZygote();
    }
    close(ends[1]);
    if (pid < 0) {
        close(ends[0]);
        return;
    }
    pid_ = pid;
    channel_ = ends[0];
    fork_error_ = 0;
}

bool WorkerZygote::AskFork() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return false;
    ForkRequest request;
    Message<ForkRequest> message(request);
    message.SetDescriptor(ends[1]);
    const bool sent = sendmsg(channel_, message.get(), MSG_NOSIGNAL) == ssize_t(sizeof request);
    close(ends[1]);
    if (!sent) {
        close(ends[0]);
        return false;
    }
    asked_.push_back(ends[0]);
    return true;
}

bool WorkerZygote::ReadNews(int timeout_ms) {
    if (channel_ < 0) return false;
    pollfd ready{channel_, POLLIN, 0};
    int n;
    do n = poll(&ready, 1, timeout_ms);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    ZygoteReply reply{};
    Message<ZygoteReply> message(reply);
    if (recvmsg(channel_, message.get(), MSG_CMSG_CLOEXEC) != ssize_t(sizeof reply)) {
        Lost();
        return true;
    }
    int fd = message.Descriptor();
    if (reply.news == ZygoteNews::kEnded) {
        ended_[{generation_, reply.pid}] = reply.status;
    } else if (reply.news == ZygoteNews::kForked && !asked_.empty()) {
        Worker worker;
        worker.channel = asked_.front();
        asked_.pop_front();
        if (reply.pid < 0) {
            Close(worker.channel);
            fork_error_ = reply.status;
        } else {
            worker.pid = reply.pid;
            worker.generation = generation_;
            std::swap(worker.pidfd, fd);
            forked_.push_back(worker);
        }
    }
    Close(fd);
    return true;
}

void WorkerZygote::Lost() {
    Close(channel_);
    if (pid_ > 0) {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
    for (int &fd : asked_) Close(fd);
    for (Worker &w : forked_) CloseWorker(w);
    asked_.clear();
    forked_.clear();
    ++generation_;
}

void WorkerZygote::Start(const std::string &path, unsigned count) {
    std::lock_guard lock(mutex_);
    CheckOwner();
    if (pid_ < 0) StartLocked(path, "a decoder worker");
    while (asked_.size() + forked_.size() < count && AskFork()) {
    }
}

Worker WorkerZygote::Fork(const std::string &path, const std::string &what) {
    std::lock_guard lock(mutex_);
    CheckOwner();
    // A zygote that ends before it forks is started once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (pid_ < 0) StartLocked(path, what);
        if (forked_.empty() && asked_.empty() && !AskFork()) {
            while (ReadNews(0)) {
            }
            continue;
        }
        while (forked_.empty() && fork_error_ == 0 && channel_ >= 0)
            if (!ReadNews(kStartMilliseconds)) {
                kill(pid_, SIGKILL);
                Lost();
            }
        if (fork_error_ != 0) {
            const int error = std::exchange(fork_error_, 0);
            throw Error("cannot start " + what + " (" + path + "): " + std::strerror(error));
        }
        if (!forked_.empty()) {
            Worker worker = forked_.front();
            forked_.pop_front();
            return worker;
        }
    }
    throw Error("cannot start " + what + " (" + path + "): it ended before it was ready");
}

ChildEnd WorkerZygote::End(const Worker &worker, bool timed_out) {
    std::lock_guard lock(mutex_);
    CheckOwner();
    // A worker ends within moments of its channel's end or its SIGKILL;
    // one that has not reported after a while is killed, once.
    bool killed = false;
    for (;;) {
        const auto found = ended_.find({worker.generation, worker.pid});
        if (found != ended_.end()) {
            const int status = found->second;
            ended_.erase(found);
            return EndOf(status, timed_out);
        }
        if (worker.generation != generation_) return {true, SIGKILL, timed_out};
        if (!ReadNews(5000)) {
            if (killed) return {true, SIGKILL, timed_out};
            KillWorker(worker);
            killed = true;
        }
    }
}

uint64_t WorkerZygote::Generation() {
    // Not while another thread talks to the zygote: it finds the end itself.
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (lock.owns_lock() && owner_ == getpid() && channel_ >= 0) {
        pollfd ended{channel_, 0, 0};
        if (poll(&ended, 1, 0) == 1 && (ended.revents & (POLLHUP | POLLERR)) != 0)
            while (ReadNews(0)) {
            }
    }
    return generation_;
}

void WorkerZygote::Stop() {
    std::lock_guard lock(mutex_);
    CheckOwner();
    Close(channel_);  // the zygote ends at the end of its channel
    Lost();
    ended_.clear();
}

pid_t WorkerZygote::Pid() {
    std::lock_guard lock(mutex_);
    CheckOwner();
    return pid_;
}

}  // namespace quelix
