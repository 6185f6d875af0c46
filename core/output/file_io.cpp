#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>

#include "types.h"

namespace quelix {
namespace {

mode_t g_new_file_mode = 0644;

std::string SystemError(const std::string &what, const std::string &path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// The names of the hidden temporary files being written, for the signal
// handlers: fixed slots, each claimed and released atomically, the name
// stored before the slot is published.
constexpr size_t kSlots = 256;
constexpr size_t kNameSize = 4096;
struct TempSlot {
    std::atomic<bool> claimed{false};
    std::atomic<bool> ready{false};
    char name[kNameSize];
};
TempSlot g_temp_slots[kSlots];

// Registers a temporary file's name; the slot index, or kSlots when every
// slot is taken (the file is then written without the signal cleanup).
size_t RegisterTemp(const std::string &name) {
    if (name.size() >= kNameSize) return kSlots;
    for (size_t i = 0; i < kSlots; ++i) {
        bool expected = false;
        if (!g_temp_slots[i].claimed.compare_exchange_strong(expected, true)) continue;
        std::memcpy(g_temp_slots[i].name, name.c_str(), name.size() + 1);
        g_temp_slots[i].ready.store(true);
        return i;
    }
    return kSlots;
}

void UnregisterTemp(size_t slot) {
    if (slot >= kSlots) return;
    g_temp_slots[slot].ready.store(false);
    g_temp_slots[slot].claimed.store(false);
}

// Hidden names are made only inside a NameCreation: the signals are blocked
// in that thread until the name is registered, and once a handler has begun
// no new name is made. The handler waits for the creations in flight, so it
// sees every hidden name that any thread made.
std::atomic<bool> g_dying{false};
std::atomic<int> g_creating{0};

class NameCreation {
  public:
    NameCreation() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &previous_);
        ++g_creating;
        if (g_dying.load()) {
            // The process is being ended by the handler in another thread.
            --g_creating;
            for (;;) pause();
        }
    }
    ~NameCreation() {
        --g_creating;
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    NameCreation(const NameCreation &) = delete;
    NameCreation &operator=(const NameCreation &) = delete;

  private:
    sigset_t previous_;
};

extern "C" void RemoveTempsAndDie(int signal) {
    g_dying.store(true);
    // Creations in flight end in a few system calls; waiting at most 2 s
    // keeps a stuck file system from keeping the process alive.
    const timespec step{0, 1000000};
    for (int waited = 0; g_creating.load() > 0 && waited < 2000; ++waited)
        nanosleep(&step, nullptr);
    for (TempSlot &slot : g_temp_slots)
        if (slot.ready.load()) unlink(slot.name);
    std::signal(signal, SIG_DFL);
    raise(signal);
}

// template with its last six characters (XXXXXX) replaced at random.
std::string RandomName(const std::string &pattern) {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    std::string name = pattern;
    for (size_t i = name.size() - 6; i < name.size(); ++i)
        name[i] = kLetters[random() % (sizeof kLetters - 1)];
    return name;
}

bool WriteAll(int fd, const uint8_t *data, size_t size) {
    size_t written = 0;
    while (written < size) {
        const ssize_t n = write(fd, data + written, size - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<size_t>(n);
    }
    return true;
}

// Flushes the folder, so that the new name is on disk too.
void SyncFolder(const std::string &folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// Fills fd with the bytes and flushes it; the error text, empty on success.
std::string FillAndSync(int fd, const std::vector<uint8_t> &bytes, const std::string &name) {
    if (fchmod(fd, g_new_file_mode) != 0) return SystemError("cannot set the mode of", name);
    if (!WriteAll(fd, bytes.data(), bytes.size())) return SystemError("cannot write", name);
    if (fsync(fd) != 0) return SystemError("cannot flush", name);
    return {};
}

// The unnamed file: created in the folder, filled and flushed, then linked
// under the target's name when it is free. An existing target is replaced
// through a hidden name (a link cannot replace a name), renamed over it.
// False when the file system has no unnamed files, or /proc is missing.
bool WriteUnnamed(const std::string &path, const std::string &folder, const std::string &hidden,
                  const std::vector<uint8_t> &bytes) {
#ifdef O_TMPFILE
    const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return false;
        throw Error(SystemError("cannot create a file in", folder));
    }
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    const std::string failure = FillAndSync(fd, bytes, path);
    if (!failure.empty()) throw Error(failure);
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    auto link_to = [&](const std::string &name) {
        return linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    };
    if (!link_to(path)) {
        if (errno == ENOENT && access(proc.c_str(), F_OK) != 0) return false;
        if (errno != EEXIST) throw Error(SystemError("cannot link the output into", path));
        // A link cannot replace a name: the file takes a hidden name, which
        // is then renamed over the target.
        std::string temp;
        size_t slot = kSlots;
        {
            const NameCreation creation;
            for (int tries = 0; tries < 100 && temp.empty(); ++tries) {
                std::string name = RandomName(hidden);
                if (link_to(name))
                    temp = std::move(name);
                else if (errno != EEXIST)
                    break;
            }
            if (!temp.empty()) slot = RegisterTemp(temp);
        }
        if (temp.empty()) throw Error(SystemError("cannot link the output into", folder));
        std::string error;
        if (rename(temp.c_str(), path.c_str()) != 0) {
            error = SystemError("cannot rename the output into", path);
            unlink(temp.c_str());
        }
        UnregisterTemp(slot);
        if (!error.empty()) throw Error(error);
    }
    SyncFolder(folder);
    return true;
#else
    (void)path, (void)folder, (void)hidden, (void)bytes;
    return false;
#endif
}

void WriteHidden(const std::string &path, const std::string &folder, std::string temp,
                 const std::vector<uint8_t> &bytes) {
    int fd = -1;
    size_t slot = kSlots;
    {
        const NameCreation creation;
        fd = mkstemp(temp.data());
        if (fd >= 0) slot = RegisterTemp(temp);
    }
    if (fd < 0) throw Error(SystemError("cannot create a temporary file in", folder));
    std::string failure = FillAndSync(fd, bytes, temp);
    if (close(fd) != 0 && failure.empty()) failure = SystemError("cannot write", temp);
    if (failure.empty() && rename(temp.c_str(), path.c_str()) != 0)
        failure = SystemError("cannot rename the output into", path);
    if (!failure.empty()) unlink(temp.c_str());
    UnregisterTemp(slot);
    if (!failure.empty()) throw Error(failure);
    SyncFolder(folder);
}

}  // namespace

void InitFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    g_new_file_mode = 0666 & ~mask;
}

void InstallCleanupHandlers() {
    struct sigaction action {};
    action.sa_handler = RemoveTempsAndDie;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}

void WriteFileAtomically(const std::string &path, const std::vector<uint8_t> &bytes) {
    const std::filesystem::path target(path);
    const std::string folder =
        target.has_parent_path() ? target.parent_path().string() : std::string(".");
    // Hidden, beside the target, so that the rename stays on one file system.
    std::string name = ".";
    name.append(target.filename().string()).append(".XXXXXX");
    const std::string hidden = (std::filesystem::path(folder) / name).string();
    if (!WriteUnnamed(path, folder, hidden, bytes)) WriteHidden(path, folder, hidden, bytes);
}

void WriteStandardOutput(const std::vector<uint8_t> &bytes) {
    if (!WriteAll(STDOUT_FILENO, bytes.data(), bytes.size()))
        throw Error(std::string("cannot write to standard output: ") + std::strerror(errno));
}

}  // namespace quelix
