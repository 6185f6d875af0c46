/*
 * Reads whole files into memory and replaces files by way of a temporary one in the same folder.
 * Failures are thrown as Error, with the system's reason where errno gives one. New files take
 * their permission bits from g_new_file_mode, so InitFileMode has to run before the first write;
 * until then the mode is 0644.
 */
#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "image.h"

namespace quelix {
namespace {

mode_t g_new_file_mode = 0644;

std::string SystemError(const std::string &what, const std::string &path) {
    return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

void InitFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    // A mask of 022 gives 0644, a mask of 077 gives 0600.
    g_new_file_mode = 0666 & ~mask;
}

std::vector<uint8_t> ReadFileBytes(const std::string &path) {
    std::error_code ec;
    // Opening a directory as a stream can succeed on POSIX systems and fail only later, with a
    // less helpful message.
    if (std::filesystem::is_directory(path, ec)) throw Error("is a directory");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error(std::string("cannot open: ") + std::strerror(errno));
    std::vector<uint8_t> bytes;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) throw Error("cannot read the file size");
    bytes.resize(static_cast<size_t>(size));
    in.seekg(0, std::ios::beg);
    in.read(reinterpret_cast<char *>(bytes.data()), size);
    if (in.gcount() != size) throw Error("cannot read the whole file");
    return bytes;
}

void WriteFileAtomically(const std::string &path, const std::vector<uint8_t> &bytes) {
    const std::filesystem::path target(path);
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    // Hidden, beside the target, so that the rename stays on one file system.
    std::string name = ".";
    name.append(target.filename().string()).append(".XXXXXX");
    std::string temp = (folder / name).string();
    // mkstemp replaces the X's inside temp itself, so from here on temp holds the real name that
    // the rename and unlink calls need.
    const int fd = mkstemp(temp.data());
    if (fd < 0) throw Error(SystemError("cannot create a temporary file in", folder.string()));
    size_t written = 0;
    // mkstemp creates the file readable by its owner only; this gives the output the permissions
    // of an ordinarily created file.
    bool ok = fchmod(fd, g_new_file_mode) == 0;
    while (ok && written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        // A signal that arrives before any byte is written is no failure: the same range is tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) written += static_cast<size_t>(n);
    }
    // The text is built before close, which may overwrite errno.
    const std::string failure = ok ? "" : SystemError("cannot write", temp);
    if (close(fd) != 0 && ok) ok = false;
    if (ok && rename(temp.c_str(), path.c_str()) != 0) {
        const std::string message = SystemError("cannot rename the output into", path);
        unlink(temp.c_str());
        throw Error(message);
    }
    if (!ok) {
        unlink(temp.c_str());
        throw Error(failure.empty() ? SystemError("cannot write", path) : failure);
    }
}

}  // namespace quelix
