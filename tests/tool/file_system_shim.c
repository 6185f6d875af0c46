/* Preloaded into quelix by the tests of its fallback writing: open() with
 * O_TMPFILE fails as on a file system without unnamed files, and with
 * QUELIX_TEST_STALL_FSYNC set, fsync() writes "stalled" on standard output
 * and waits for a signal, so that a test can interrupt a write while its
 * hidden temporary file exists. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

typedef int (*open_function)(const char *, int, ...);

int open(const char *path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    /* open and open64 are one function on 64-bit Linux. */
    const open_function real = (open_function)dlsym(RTLD_NEXT, "open");
    return real(path, flags, mode);
}

int open64(const char *path, int flags, ...) __attribute__((alias("open")));

int fsync(int fd) {
    if (getenv("QUELIX_TEST_STALL_FSYNC") != NULL) {
        static const char kStalled[] = "stalled\n";
        if (write(STDOUT_FILENO, kStalled, sizeof kStalled - 1) < 0) return -1;
        for (;;) pause();
    }
    typedef int (*fsync_function)(int);
    const fsync_function real = (fsync_function)dlsym(RTLD_NEXT, "fsync");
    return real(fd);
}
