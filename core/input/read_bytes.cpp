#include "read_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "types.h"

namespace quelix {

bool ReadInputBytes(const std::string &path, uint64_t max_bytes, std::vector<uint8_t> &bytes) {
    const bool is_stdin = path == "-";
    const int fd = is_stdin ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw Error(std::string("cannot open: ") + std::strerror(errno));
    struct Closer {
        int fd;
        bool owned;
        ~Closer() {
            if (owned) close(fd);
        }
    } closer{fd, !is_stdin};
    struct stat st {};
    if (fstat(fd, &st) != 0) throw Error(std::string("cannot read: ") + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) throw Error("is a folder, not an image file");
    // Read until the end, whatever the size said: pipes have none.
    constexpr size_t kChunk = 1 << 16;
    if (S_ISREG(st.st_mode)) {
        if (uint64_t(st.st_size) > max_bytes) return false;
        bytes.reserve(static_cast<size_t>(st.st_size) + kChunk);
    }
    size_t used = 0;
    while (true) {
        if (bytes.size() < used + kChunk) bytes.resize(used + kChunk);
        const ssize_t n = read(fd, bytes.data() + used, kChunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw Error(std::string("cannot read: ") + std::strerror(errno));
        if (n == 0) break;
        used += static_cast<size_t>(n);
        if (used > max_bytes) return false;
    }
    // No shrink_to_fit: it would copy the whole file once more, and the
    // reserve above leaves at most one chunk unused.
    bytes.resize(used);
    return true;
}

}  // namespace quelix
