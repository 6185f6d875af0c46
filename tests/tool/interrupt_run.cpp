// Interrupts a batch at a known point and checks what it left behind:
//   interrupt_run SIGNAL LINES FIFO FOLDER -- COMMAND...
// Creates the named pipe FIFO (which the command reads as one of its inputs
// and never gets data from), reads LINES lines of the command's standard
// output (the outputs it wrote), sends it SIGNAL, and then requires that the
// signal ended it and that FOLDER holds no hidden (temporary) file.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "interrupt_helpers.h"

namespace {

int Fail(const std::string &message) {
    std::fprintf(stderr, "interrupt_run: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 7 || std::strcmp(argv[5], "--") != 0)
        return Fail("usage: interrupt_run SIGNAL LINES FIFO FOLDER -- COMMAND...");
    const int signal_number = std::atoi(argv[1]);
    const int lines = std::atoi(argv[2]);
    const char *fifo = argv[3];
    const std::string folder = argv[4];
    unlink(fifo);
    if (mkfifo(fifo, 0600) != 0) return Fail(std::string("mkfifo: ") + std::strerror(errno));

    const Started started = StartWithOutput(argv + 6);
    if (started.pid < 0) return Fail("pipe");
    const pid_t child = started.pid;
    FILE *announced = fdopen(started.output, "r");
    char line[4096];
    for (int seen = 0; seen < lines;) {
        if (std::fgets(line, sizeof line, announced) == nullptr)
            return Fail("the command ended after " + std::to_string(seen) + " outputs");
        std::fprintf(stderr, "interrupt_run: written %s", line);
        ++seen;
    }
    kill(child, signal_number);
    int status = 0;
    waitpid(child, &status, 0);
    std::fclose(announced);
    unlink(fifo);
    if (!WIFSIGNALED(status) || WTERMSIG(status) != signal_number)
        return Fail("the command did not end by signal " + std::to_string(signal_number) +
                    " (status " + std::to_string(status) + ")");

    const int left = HiddenFiles(folder, "interrupt_run");
    if (left < 0) return Fail("cannot list " + folder);
    return left == 0 ? 0 : 1;
}
