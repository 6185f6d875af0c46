// Interrupts the same batch again and again while it replaces its outputs,
// and checks after every run that nothing hidden is left behind:
//   interrupt_batches SIGNAL RUNS FOLDER -- COMMAND...
// Each run starts COMMAND (which writes into FOLDER and names each output on
// its standard output), waits for its first output, sends SIGNAL a little
// later each run (so that the signal lands at many points of the writes),
// and requires that the run ended by that signal or finished, and that
// FOLDER holds no hidden file. Fails when no run was ended by the signal.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "interrupt_helpers.h"

namespace {

int Fail(const std::string &message) {
    std::fprintf(stderr, "interrupt_batches: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 6 || std::strcmp(argv[4], "--") != 0)
        return Fail("usage: interrupt_batches SIGNAL RUNS FOLDER -- COMMAND...");
    const int signal_number = std::atoi(argv[1]);
    const int runs = std::atoi(argv[2]);
    const std::string folder = argv[3];
    int interrupted = 0;
    for (int run = 0; run < runs; ++run) {
        const Started started = StartWithOutput(argv + 5);
        if (started.pid < 0) return Fail("pipe");
        const pid_t child = started.pid;
        char byte = 0;
        while (read(started.output, &byte, 1) == 1 && byte != '\n') {
        }
        usleep(useconds_t(run % 10) * 300);
        kill(child, signal_number);
        int status = 0;
        waitpid(child, &status, 0);
        close(started.output);
        const bool by_signal = WIFSIGNALED(status) && WTERMSIG(status) == signal_number;
        const bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (!by_signal && !finished)
            return Fail("run " + std::to_string(run + 1) + " ended with status " +
                        std::to_string(status));
        interrupted += by_signal;
        const int left = HiddenFiles(folder, "interrupt_batches");
        if (left != 0)
            return Fail("run " + std::to_string(run + 1) +
                        (left < 0 ? ": cannot list " + folder : ": hidden files left"));
    }
    std::fprintf(stderr, "interrupt_batches: %d of %d runs ended by signal %d, nothing left\n",
                 interrupted, runs, signal_number);
    return interrupted > 0 ? 0 : Fail("no run was interrupted");
}
