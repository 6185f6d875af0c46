// What the interrupting test drivers share: starting the command under
// test with its standard output in a pipe, and finding the hidden files it
// left in a folder.
#pragma once

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

struct Started {
    pid_t pid = -1;
    int output = -1;  // the read end of its standard output
};

// Starts argv[0] with argv; pid -1 when no pipe could be made.
inline Started StartWithOutput(char **argv) {
    int out[2];
    if (pipe(out) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execvp(argv[0], argv);
        std::_Exit(127);
    }
    close(out[1]);
    return {child, out[0]};
}

// The hidden files in folder, each reported on standard error as prefix:
// left behind: NAME; -1 when the folder cannot be listed.
inline int HiddenFiles(const std::string &folder, const char *prefix) {
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr) return -1;
    int left = 0;
    while (const dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || name[0] != '.') continue;
        std::fprintf(stderr, "%s: left behind: %s\n", prefix, name.c_str());
        ++left;
    }
    closedir(dir);
    return left;
}
