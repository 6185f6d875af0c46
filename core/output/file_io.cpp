#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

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

extern "C" void RemoveTempsAndDie(int signal) {
    for (TempSlot &slot : g_temp_slots)
        if (slot.ready.load()) unlink(slot.name);
    std::signal(signal, SIG_DFL);
    raise(signal);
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
        std::string temp = hidden;
        const int placeholder = mkstemp(temp.data());
        if (placeholder < 0) throw Error(SystemError("cannot create a temporary file in", folder));
        close(placeholder);
        const size_t slot = RegisterTemp(temp);
        std::string error;
        if (unlink(temp.c_str()) != 0 || !link_to(temp))
            error = SystemError("cannot link the output into", folder);
        else if (rename(temp.c_str(), path.c_str()) != 0)
            error = SystemError("cannot rename the output into", path);
        if (!error.empty()) unlink(temp.c_str());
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
    const int fd = mkstemp(temp.data());
    if (fd < 0) throw Error(SystemError("cannot create a temporary file in", folder));
    const size_t slot = RegisterTemp(temp);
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
