// The decoder workers: a worker that answers, hangs, spins, aborts, takes
// more memory than its limit or calls what its filter forbids ends as the
// limits say, is replaced, and the next request is answered; the zygote
// that forks them may be killed, idle or busy, and a new one starts.
#include <gtest/gtest.h>

#include <poll.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

#include "decoder_workers.h"
#include "types.h"

namespace quelix {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

struct Case {
    const char *name;
    TestAction action;
    SandboxLimits limits;
    ChildEnd end;
    uint8_t written;  // the first byte of the memory afterwards
};

const Case kCases[] = {
    {"answers", TestAction::kAnswer, {64 << 20, 5, 5}, {false, 0, false}, 42},
    {"hangs", TestAction::kHang, {64 << 20, 5, 1}, {true, SIGKILL, true}, 0},
    {"spins", TestAction::kSpin, {64 << 20, 1, 10}, {true, SIGXCPU, false}, 0},
    {"aborts", TestAction::kAbort, {64 << 20, 5, 5}, {true, SIGABRT, false}, 0},
    {"opens_a_file", TestAction::kOpenFile, {64 << 20, 5, 5}, {true, SIGSYS, false}, 0},
    // malloc fails at the address-space limit, and the worker answers.
    {"allocates", TestAction::kAllocate, {64 << 20, 5, 5}, {false, 0, false}, 7},
    // Its channel alone (and standard error under the sanitizers, for
    // their reports): nothing of the zygote's or of other workers'.
    // Signals to itself only: SIGSYS, and its zygote is not ended.
    {"signals_its_zygote", TestAction::kSignalParent, {64 << 20, 5, 5}, {true, SIGSYS, false}, 0},
    {"holds_only_its_channel",
     TestAction::kCountDescriptors,
     {64 << 20, 5, 5},
     {false, 0, false},
     kSanitized ? 2 : 1},
};

void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

class DecoderWorkerTest : public testing::TestWithParam<Case> {};

ChildEnd RunTest(TestAction action, const SandboxLimits &limits, uint8_t &written) {
    SharedMemory region = SharedMemory::InFile(4096, "the test");
    // kSignalParent's target.
    const pid_t zygote = DecoderZygote();
    std::memcpy(region.data() + 4, &zygote, sizeof zygote);
    WorkRequest request{};
    request.kind = WorkKind::kTest;
    request.test = action;
    const ChildEnd end = RunInWorker(request, region, limits, "the test worker");
    written = region.data()[0];
    return end;
}

TEST_P(DecoderWorkerTest, EndsAsTheLimitsSayAndIsReplaced) {
    if (kSanitized && GetParam().action == TestAction::kAllocate)
        GTEST_SKIP() << "no address-space limit under the sanitizers";
    SetDecoderWorker(QX_DECODER_WORKER);
    uint8_t written = 0;
    ASSERT_EQ(RunTest(TestAction::kAnswer, {64 << 20, 5, 5}, written).code, 0);
    const pid_t zygote = DecoderZygote();
    const ChildEnd end = RunTest(GetParam().action, GetParam().limits, written);
    // The worker ended, not the zygote that forked it.
    EXPECT_EQ(DecoderZygote(), zygote);
    EXPECT_EQ(end.signalled, GetParam().end.signalled);
    EXPECT_EQ(end.code, GetParam().end.code);
    EXPECT_EQ(end.timed_out, GetParam().end.timed_out);
    EXPECT_EQ(written, GetParam().written);
    // The next request finds a worker that answers.
    const ChildEnd next = RunTest(TestAction::kAnswer, {64 << 20, 5, 5}, written);
    EXPECT_FALSE(next.signalled);
    EXPECT_EQ(next.code, 0);
    EXPECT_EQ(written, 42);
}

INSTANTIATE_TEST_SUITE_P(Misbehaves, DecoderWorkerTest, testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(DecoderWorkers, ErrorsNameTheLimit) {
    const SandboxLimits limits{96 << 20, 20, 60};
    const auto message = [&](const ChildEnd &end) {
        try {
            ThrowIfFailed(end, limits, "frame 1: the decoder ");
        } catch (const Error &e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(message({true, SIGKILL, true}),
              "frame 1: the decoder took more than 60 s; the frame is not shown");
    EXPECT_EQ(message({true, SIGXCPU, false}),
              "frame 1: the decoder exceeded the CPU-time limit of 20 s; the frame is not shown");
    EXPECT_EQ(message({true, SIGSYS, false}),
              "frame 1: the decoder tried a forbidden system call (SIGSYS); the frame is not "
              "shown");
    EXPECT_EQ(message({false, 0, false}), "");
}

// A forked copy of the process (as Python's multiprocessing makes) starts
// workers of its own rather than talk to its parent's.
TEST(DecoderWorkers, ForkedCopyStartsItsOwn) {
    SetDecoderWorker(QX_DECODER_WORKER);
    uint8_t written = 0;
    ASSERT_EQ(RunTest(TestAction::kAnswer, {64 << 20, 5, 5}, written).code, 0);
    const pid_t child = fork();
    if (child == 0) {
        uint8_t in_child = 0;
        const ChildEnd end = RunTest(TestAction::kAnswer, {64 << 20, 5, 5}, in_child);
        _exit(end.code == 0 && !end.signalled && in_child == 42 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    written = 0;
    EXPECT_EQ(RunTest(TestAction::kAnswer, {64 << 20, 5, 5}, written).code, 0);
    EXPECT_EQ(written, 42);
}

// Kills the zygote and waits until it has ended (its descriptors closed),
// without reaping it: that is the pool's.
void KillZygote() {
    const pid_t zygote = DecoderZygote();
    ASSERT_GT(zygote, 0);
    const int fd = int(syscall(SYS_pidfd_open, zygote, 0));
    ASSERT_GE(fd, 0);
    kill(zygote, SIGKILL);
    pollfd ended{fd, POLLIN, 0};
    EXPECT_EQ(poll(&ended, 1, 5000), 1);
    close(fd);
}

// A zygote killed while its workers are idle: the next request is answered
// by a worker of a new one. Killed while a request runs: that request's
// worker dies with it, reported as killed, and the next is answered.
TEST(DecoderWorkers, ZygoteKilledIsReplaced) {
    SetDecoderWorker(QX_DECODER_WORKER);
    uint8_t written = 0;
    ASSERT_EQ(RunTest(TestAction::kAnswer, {64 << 20, 5, 5}, written).code, 0);
    const pid_t first = DecoderZygote();
    KillZygote();
    written = 0;
    const ChildEnd after_idle = RunTest(TestAction::kAnswer, {64 << 20, 5, 5}, written);
    EXPECT_FALSE(after_idle.signalled);
    EXPECT_EQ(after_idle.code, 0);
    EXPECT_EQ(written, 42);
    EXPECT_NE(DecoderZygote(), first);

    auto busy = std::async(std::launch::async, [] {
        uint8_t unused = 0;
        return RunTest(TestAction::kHang, {64 << 20, 5, 20}, unused);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    KillZygote();
    const ChildEnd killed = busy.get();
    EXPECT_TRUE(killed.signalled);
    EXPECT_EQ(killed.code, SIGKILL);
    EXPECT_FALSE(killed.timed_out);
    written = 0;
    EXPECT_EQ(RunTest(TestAction::kAnswer, {64 << 20, 5, 5}, written).code, 0);
    EXPECT_EQ(written, 42);
}

std::string ExecutableOf(pid_t pid) {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
}

// A zygote forked from this process rather than exec'd: its workers hold
// their channel alone, are filtered and answer as an exec'd zygote's do;
// once it is killed, an exec'd one takes its place.
TEST(DecoderWorkers, ForkedZygoteServesAsAnExecdOne) {
    SetDecoderWorker(QX_DECODER_WORKER);
    ForkDecoderZygote();
    const pid_t forked = DecoderZygote();
    ASSERT_GT(forked, 0);
    EXPECT_EQ(ExecutableOf(forked), ExecutableOf(getpid()));
    for (const Case &c : kCases) {
        if (c.action == TestAction::kAllocate || c.action == TestAction::kHang ||
            c.action == TestAction::kSpin)
            continue;  // limits the table above covers; slow
        uint8_t written = 0;
        const ChildEnd end = RunTest(c.action, c.limits, written);
        EXPECT_EQ(end.signalled, c.end.signalled) << c.name;
        EXPECT_EQ(end.code, c.end.code) << c.name;
        EXPECT_EQ(written, c.written) << c.name;
        EXPECT_EQ(DecoderZygote(), forked) << c.name;
    }
    KillZygote();
    uint8_t written = 0;
    EXPECT_EQ(RunTest(TestAction::kAnswer, {64 << 20, 5, 5}, written).code, 0);
    EXPECT_EQ(written, 42);
    EXPECT_EQ(ExecutableOf(DecoderZygote()), std::filesystem::canonical(QX_DECODER_WORKER));
}

// A request holds the asking thread on its processor while the worker
// runs; the thread's own set of processors is given back afterwards.
TEST(DecoderWorkers, RequestGivesTheThreadItsProcessorsBack) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one processor: nothing to pin";
    // Two of the processors, so that a set left at one differs.
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, n = 0; cpu < CPU_SETSIZE && n < 2; ++cpu)
        if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &two), ++n;
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    SetDecoderWorker(QX_DECODER_WORKER);
    uint8_t written = 0;
    const ChildEnd end = RunTest(TestAction::kAnswer, {64 << 20, 5, 5}, written);
    cpu_set_t after;
    ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
    sched_setaffinity(0, sizeof all, &all);
    EXPECT_EQ(end.code, 0);
    EXPECT_EQ(written, 42);
    EXPECT_TRUE(CPU_EQUAL(&after, &two));
}

TEST(DecoderWorkers, MissingExecutableIsAnError) {
    SetDecoderWorker("/nonexistent/quelix-decoder");
    uint8_t written = 0;
    EXPECT_THROW(RunTest(TestAction::kAnswer, {64 << 20, 5, 5}, written), Error);
    SetDecoderWorker(QX_DECODER_WORKER);
}

}  // namespace
}  // namespace quelix
