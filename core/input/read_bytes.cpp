#include "read_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "types.h"

namespace quelix {
namespace {

constexpr size_t kChunk = 1 << 16;

// read() until count bytes or the end; the bytes read.
size_t ReadFully(int fd, uint8_t *to, size_t count) {
    size_t used = 0;
    while (used < count) {
        const ssize_t n = read(fd, to + used, std::min(count - used, size_t{1} << 24));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw Error(std::string("cannot read: ") + std::strerror(errno));
        if (n == 0) break;
        used += size_t(n);
    }
    return used;
}

// Reads the rest of fd after the used bytes already in bytes; false past
// max_bytes.
bool ReadRest(int fd, uint64_t max_bytes, std::vector<uint8_t> &bytes, size_t used) {
    while (true) {
        if (bytes.size() < used + kChunk) bytes.resize(used + kChunk);
        const size_t n = ReadFully(fd, bytes.data() + used, kChunk);
        used += n;
        if (used > max_bytes) return false;
        if (n < kChunk) break;
    }
    // No shrink_to_fit: it would copy the whole file once more, and the
    // chunk above leaves at most one chunk unused.
    bytes.resize(used);
    return true;
}

}  // namespace

bool ReadInputBytes(const std::string &path, uint64_t max_bytes, InputBytes &bytes) {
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
    std::vector<uint8_t> vector;
    size_t used = 0;
    if (S_ISREG(st.st_mode)) {
        const auto size = uint64_t(st.st_size);
        if (size > max_bytes) return false;
        // Straight into a memory file: the DICOM parser's worker reads the
        // bytes where they are, with no copy and no zero-filled buffer.
        SharedMemory memory;
        try {
            memory = SharedMemory::InFile(InputBytes::kMemoryFileOffset + size, "the input");
        } catch (const Error &) {
        }
        if (memory.data() != nullptr) {
            uint8_t *to = memory.data() + InputBytes::kMemoryFileOffset;
            used = ReadFully(fd, to, size);
            uint8_t more[1];
            if (used < size || ReadFully(fd, more, 1) == 0) {
                bytes = InputBytes(std::move(memory), used);
                return true;
            }
            // The file grew while it was read (or, as files of /proc do,
            // holds more than its size says): the rest is read as from a pipe.
            if (used + 1 > max_bytes) return false;
            vector.reserve(used + 1 + kChunk);
            vector.assign(to, to + used);
            vector.push_back(more[0]);
            used += 1;
        } else {
            vector.reserve(size + kChunk);
        }
    }
    // Read until the end, whatever the size said: pipes have none.
    if (!ReadRest(fd, max_bytes, vector, used)) return false;
    bytes = InputBytes(std::move(vector));
    return true;
}

}  // namespace quelix
