// The child process that JPEG 2000 frames are decoded in: how it ends is
// reported exactly, what it writes into the shared memory reaches the
// parent, and it runs with the default signal actions, not the parent's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "child_process.h"
#include "types.h"

namespace quelix {
namespace {

std::atomic<int> g_handled{0};
extern "C" void CountSignal(int) { ++g_handled; }

struct Case {
    const char *name;
    void (*work)(uint8_t *shared);
    bool signalled;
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
    a.data()[99] = 5;
    SharedMemory b(std::move(a));
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(b.size(), 100u);
    EXPECT_EQ(b.data()[99], 5);
    try {
        SharedMemory huge(SIZE_MAX / 2, "the frame");
        FAIL() << "mapped";
    } catch (const Error &e) {
        EXPECT_NE(std::strstr(e.what(), "of shared memory for the frame: "), nullptr) << e.what();
    }
}

}  // namespace
}  // namespace quelix
