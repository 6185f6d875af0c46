// The child process that JPEG 2000 frames are decoded in: how it ends is
// reported exactly, what it writes into the shared memory reaches the
// parent, and it runs with the default signal actions, not the parent's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "child_process.h"
#include "types.h"

namespace quelix {
namespace {

// Runs small pieces of work in a child process through RunInChild, then compares the ChildEnd it
// returns and the first byte of a SharedMemory block with what a table row expects. One table runs
// under the default conditions, the other under SandboxLimits. The rows' work is held as plain
// function pointers, so it reaches only the shared bytes and the globals. g_open_fd must therefore
// be set before RunInChild starts the child that reads it.
std::atomic<int> g_handled{0};
extern "C" void CountSignal(int) { ++g_handled; }

struct Case {
    const char *name;
    void (*work)(uint8_t *shared);
    bool signalled;
    // The signal's number when signalled is true, the exit status otherwise.
    int code;
    uint8_t written;  // the first shared byte afterwards
};

const Case kCases[] = {
    {"returns", [](uint8_t *shared) { shared[0] = 42; }, false, 0, 42},
    {"exits_with_code",
     [](uint8_t *shared) {
         shared[0] = 7;
         _exit(3);
     },
     false, 3, 7},
    {"aborts", [](uint8_t *) { std::abort(); }, true, SIGABRT, 0},
    // The parent's handler (which counts and returns) and its ignored
    // SIGPIPE are not the child's: the signal ends it.
    {"handled_signal",
     [](uint8_t *shared) {
         // The default action of SIGUSR1 ends the process inside raise, so the store after it is
         // not reached and the byte stays 0. A 1 would show that the signal had been survived.
         raise(SIGUSR1);
         shared[0] = 1;
     },
     true, SIGUSR1, 0},
    {"ignored_signal",
     [](uint8_t *shared) {
         raise(SIGPIPE);
         shared[0] = 1;
     },
     true, SIGPIPE, 0},
};

void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

class ChildProcessTest : public testing::TestWithParam<Case> {};

TEST_P(ChildProcessTest, EndsAsTheWorkDoes) {
    // Signal actions belong to the whole process, so the old ones are kept here and put back after
    // the child has ended, before later tests run.
    struct sigaction count {
    }, old_usr1{}, old_pipe{};
    count.sa_handler = CountSignal;
    sigemptyset(&count.sa_mask);
    sigaction(SIGUSR1, &count, &old_usr1);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old_pipe);

    SharedMemory shared(4096, "the test");
    auto work = [&] { GetParam().work(shared.data()); };
    const ChildEnd end = RunInChild(work, "the test");
    sigaction(SIGUSR1, &old_usr1, nullptr);
    sigaction(SIGPIPE, &old_pipe, nullptr);

    EXPECT_EQ(end.signalled, GetParam().signalled);
    EXPECT_EQ(end.code, GetParam().code);
    EXPECT_EQ(shared.data()[0], GetParam().written);
    // A count made in the child would stay in the child's own memory. This check says that the
    // parent got no SIGUSR1 itself; the end and the shared byte tell about the child.
    EXPECT_EQ(g_handled.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Works, ChildProcessTest, testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ChildProcess, SignalNames) {
    EXPECT_EQ(SignalName(SIGABRT), "SIGABRT");
    EXPECT_EQ(SignalName(SIGSEGV), "SIGSEGV");
}

TEST(ChildProcess, SharedMemoryMovesAndRefusesWhatCannotBeMapped) {
    SharedMemory a(100, "the test");
    // The last of the 100 bytes, written before the move: b must hold the same block, and a must
    // be left with null.
    a.data()[99] = 5;
    SharedMemory b(std::move(a));
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(b.size(), 100u);
    EXPECT_EQ(b.data()[99], 5);
    try {
        // Half of the address range is more than any process can map, so the constructor has to
        // throw. The text checked below includes the purpose passed here.
        SharedMemory huge(SIZE_MAX / 2, "the frame");
        FAIL() << "mapped";
    } catch (const Error &e) {
        EXPECT_NE(std::strstr(e.what(), "of shared memory for the frame: "), nullptr) << e.what();
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
// Clang answers through __has_feature where GCC defines the macros tested above.
constexpr bool kSanitized = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

int g_open_fd = -1;  // a descriptor of the parent's, which the sandbox closes

// A decoder that misbehaves, in the sandbox the JPEG 2000 child enters.
struct SandboxCase {
    const char *name;
    // In the rows, 64 << 20 is 64 MiB of address space. "spins" runs into the second number (1)
    // and ends by SIGXCPU; "hangs" sleeps past the third (1) and is killed.
    SandboxLimits limits;
    void (*work)(uint8_t *shared);
    bool signalled;
    int code;
    // Tells a child killed for taking too long from one that ended by a signal of its own.
    bool timed_out;
    uint8_t written;
};

// Where a system call is forbidden, SIGSYS ends the child before the result is stored, so the byte
// stays 0. A 1 or 2 from "opens_a_file" would mean that open had returned.
const SandboxCase kSandboxCases[] = {
    {"computes", {64 << 20, 5, 5}, [](uint8_t *shared) { shared[0] = 42; }, false, 0, false, 42},
    {"opens_a_file",
     {64 << 20, 5, 5},
     [](uint8_t *shared) { shared[0] = open("/proc/self/status", O_RDONLY) >= 0 ? 2 : 1; },
     true,
     SIGSYS,
     false,
     0},
    {"runs_a_program",
     {64 << 20, 5, 5},
     [](uint8_t *) { execl("/bin/true", "true", nullptr); },
     true,
     SIGSYS,
     false,
     0},
    {"finds_no_descriptor",
     {64 << 20, 5, 5},
     [](uint8_t *shared) { shared[0] = write(g_open_fd, "x", 1) < 0 && errno == EBADF ? 1 : 2; },
     false,
     0,
     false,
     1},
    {"hangs",
     {64 << 20, 5, 1},
     [](uint8_t *) {
         // Sleeping uses hardly any processor time, so only the limit on elapsed time can end
         // this.
         for (;;) sleep(100);
     },
     true,
     SIGKILL,
     true,
     0},
    {"spins",
     {64 << 20, 1, 10},
     [](uint8_t *) {
         std::atomic<uint64_t> spins{0};
         // The atomic operation keeps the loop in place; a loop without side effects could be
         // removed by the compiler.
         for (;;) spins.fetch_add(1);
     },
     true,
     SIGXCPU,
     false,
     0},
    {"aborts", {64 << 20, 5, 5}, [](uint8_t *) { std::abort(); }, true, SIGABRT, false, 0},
};

void PrintTo(const SandboxCase &c, std::ostream *out) { *out << c.name; }

class SandboxTest : public testing::TestWithParam<SandboxCase> {};

TEST_P(SandboxTest, EndsAsTheLimitsSay) {
    int pipe_fds[2];
    // The descriptor is really open in the parent, so EBADF in the child can only mean that it was
    // closed there.
    ASSERT_EQ(pipe(pipe_fds), 0);
    g_open_fd = pipe_fds[1];
    SharedMemory shared(4096, "the test");
    auto work = [&] { GetParam().work(shared.data()); };
    const ChildEnd end = RunInChild(work, "the test", &GetParam().limits);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    EXPECT_EQ(end.signalled, GetParam().signalled);
    EXPECT_EQ(end.code, GetParam().code);
    EXPECT_EQ(end.timed_out, GetParam().timed_out);
    EXPECT_EQ(shared.data()[0], GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(Misbehaves, SandboxTest, testing::ValuesIn(kSandboxCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Memory beyond the limit is refused to the child (the sanitizers' builds
// have no address-space limit: their shadow memory takes terabytes).
TEST(Sandbox, RefusesMemoryBeyondTheLimit) {
    if (kSanitized) GTEST_SKIP() << "no address-space limit under the sanitizers";
    SharedMemory shared(4096, "the test");
    const SandboxLimits limits{32 << 20, 5, 5};
    auto work = [&] {
        void *small = std::malloc(16 << 20);
        void *large = std::malloc(64 << 20);
        // Bit 0 says that 16 MiB were granted, bit 1 that 64 MiB were refused: under the 32 MiB
        // limit this is 1 | 1 << 1 = 3. Without a limit it would be 1.
        shared.data()[0] = uint8_t((small != nullptr) | (large == nullptr) << 1);
    };
    const ChildEnd end = RunInChild(work, "the test", &limits);
    EXPECT_FALSE(end.signalled);
    EXPECT_EQ(shared.data()[0], 3);
}

}  // namespace
}  // namespace quelix
