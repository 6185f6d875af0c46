// The zygote: one process exec'd from the worker executable that loads
// DCMTK and its dictionary once and forks every decoder worker from that
// image, so that a worker starts in a fork (well under a millisecond)
// rather than an exec, dynamic linking and a dictionary load (some 19 ms).
// Each forked worker enters the sandbox itself. A worker is the zygote's
// child: the zygote reaps it and reports how it ended over its channel.
// A zygote that ends (killed, crashed) takes its workers with it; the next
// fork starts a new one.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "child_process.h"

namespace quelix {

// A decoder worker as the pool holds it.
struct Worker {
    pid_t pid = -1;
    int channel = -1;         // its end of the requests' channel
    int pidfd = -1;           // signals it without the risk of a reused pid; -1: none
    uint64_t generation = 0;  // of the zygote that forked it
    bool ready = false;       // its ready message was received
    int statm = -1;           // /proc/PID/statm, kept open for its mapped bytes
    uint64_t memory_limit = 0, cpu_limit = 0;  // the soft limits last set; 0: none yet
};

// Closes what the pool holds of the worker (it ends at the end of its
// channel), and signals it SIGKILL.
void CloseWorker(Worker &worker);
void KillWorker(const Worker &worker);

class WorkerZygote {
  public:
    ~WorkerZygote();

    // Starts the zygote of the executable now unless one runs, and asks it
    // for count workers, without waiting: Fork hands them out.
    void Start(const std::string &path, unsigned count);
    // Forks the zygote from this process now unless one runs, rather than
    // exec it when first needed: this process has every library it needs
    // loaded and linked already, which saves the exec (some 10 ms before
    // the first frame can be decoded). Call while the process is
    // single-threaded and before it reads untrusted input: the zygote and
    // its workers start as a copy of it. A zygote that ends later is
    // replaced by an exec'd one. Nothing happens when the fork fails.
    void ForkHere();
    // A worker forked by the zygote (started if needed): one asked for by
    // Start, else a new one. Its ready message is still to come.
    // quelix::Error naming what when the zygote cannot start or fork.
    Worker Fork(const std::string &path, const std::string &what);
    // How the worker ended, once it has (its channel closed or it killed):
    // from the zygote's report; SIGKILL when its zygote ended first (a
    // zygote's workers die with it).
    ChildEnd End(const Worker &worker, bool timed_out);
    // The generation of the running zygote; a new one when it was found to
    // have ended, so that its workers are no longer handed out.
    uint64_t Generation();
    // Ends the zygote, and with it the workers it forked.
    void Stop();
    // The zygote's pid, -1 when none runs (tests).
    pid_t Pid();

  private:
    void StartLocked(const std::string &path, const std::string &what);
    // Sends the zygote a request for one more worker; false when it is gone.
    bool AskFork();
    // Reads one message from the zygote, waiting up to timeout_ms; false
    // when none came. A zygote found to have ended is Lost().
    bool ReadNews(int timeout_ms);
    void Lost();
    void CheckOwner();

    std::mutex mutex_;
    pid_t pid_ = -1;
    int channel_ = -1;
    pid_t owner_ = getpid();
    std::atomic<uint64_t> generation_{1};
    std::deque<int> asked_;      // channels of the workers asked for, in order
    std::deque<Worker> forked_;  // forked, not handed out yet
    std::map<std::pair<uint64_t, pid_t>, int> ended_;  // wait statuses by generation and pid
    int fork_error_ = 0;                               // the errno of the zygote's last failed fork
};

}  // namespace quelix
