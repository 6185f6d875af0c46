// Runs a command under resource limits and checks its peak memory:
//   limit_run [--peak-rss MIB] [--address-space MIB] [--file-size BYTES] -- COMMAND...
// Exits with the command's status (128 + signal when a signal ended it), or
// 125 when its peak resident memory went above --peak-rss.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void SetLimit(int resource, rlim_t value) {
    const rlimit limit{value, value};
    if (setrlimit(resource, &limit) != 0) std::perror("limit_run: setrlimit"), std::_Exit(126);
}

}  // namespace

int main(int argc, char **argv) {
    long peak_mib = 0, address_mib = 0, file_size = 0;
    int i = 1;
    for (; i + 1 < argc && std::strcmp(argv[i], "--") != 0; i += 2) {
        const std::string option = argv[i];
        const long value = std::strtol(argv[i + 1], nullptr, 10);
        if (option == "--peak-rss")
            peak_mib = value;
        else if (option == "--address-space")
            address_mib = value;
        else if (option == "--file-size")
            file_size = value;
        else
            return std::fprintf(stderr, "limit_run: unknown option %s\n", argv[i]), 126;
    }
    if (i >= argc || std::strcmp(argv[i], "--") != 0 || i + 1 >= argc)
        return std::fprintf(stderr, "usage: limit_run [options] -- COMMAND...\n"), 126;
    char **command = argv + i + 1;

    const pid_t child = fork();
    if (child < 0) return std::perror("limit_run: fork"), 126;
    if (child == 0) {
        if (address_mib > 0) SetLimit(RLIMIT_AS, rlim_t(address_mib) << 20);
        if (file_size > 0) SetLimit(RLIMIT_FSIZE, rlim_t(file_size));
        execvp(command[0], command);
        std::perror("limit_run: exec");
        std::_Exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return std::perror("limit_run: wait4"), 126;
    const long used_mib = usage.ru_maxrss / 1024;  // ru_maxrss is in KiB
    std::fprintf(stderr, "limit_run: peak resident memory %ld MiB\n", used_mib);
    if (peak_mib > 0 && used_mib > peak_mib) {
        std::fprintf(stderr, "limit_run: above the limit of %ld MiB\n", peak_mib);
        return 125;
    }
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
