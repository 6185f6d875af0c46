// Reading an input whole: a regular file into a memory file, other inputs
// and files whose size says less than they hold into a vector; the bytes
// are the same either way.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "read_bytes.h"

namespace {

std::vector<uint8_t> Contents(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TempFile {
  public:
    explicit TempFile(const std::vector<uint8_t> &bytes) {
        char name[] = "/tmp/quelix-read-bytes-XXXXXX";
        const int fd = mkstemp(name);
        path_ = name;
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        close(fd);
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

TEST(ReadInputBytes, RegularFilesGoToAMemoryFile) {
    for (size_t size : {size_t{0}, size_t{1}, size_t{4095}, size_t{4097}, size_t{300000}}) {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + 3);
        const TempFile file(bytes);
        quelix::InputBytes read;
        ASSERT_TRUE(quelix::ReadInputBytes(file.path(), 1 << 20, read));
        EXPECT_NE(read.memory_file(), nullptr) << size;
        EXPECT_EQ(std::vector<uint8_t>(read.begin(), read.end()), bytes) << size;
    }
}

// Files of /proc say they hold 0 bytes: what they hold past the size read
// is read as from a pipe.
TEST(ReadInputBytes, FilesLongerThanTheirSizeAreReadWhole) {
    quelix::InputBytes read;
    ASSERT_TRUE(quelix::ReadInputBytes("/proc/self/cmdline", 1 << 20, read));
    EXPECT_EQ(read.memory_file(), nullptr);
    EXPECT_FALSE(read.empty());
    EXPECT_EQ(std::vector<uint8_t>(read.begin(), read.end()), Contents("/proc/self/cmdline"));
}

TEST(ReadInputBytes, RefusesFilesOverTheLimit) {
    const TempFile file(std::vector<uint8_t>(1000, 1));
    quelix::InputBytes read;
    EXPECT_FALSE(quelix::ReadInputBytes(file.path(), 999, read));
    EXPECT_TRUE(quelix::ReadInputBytes(file.path(), 1000, read));
    EXPECT_FALSE(quelix::ReadInputBytes("/proc/self/cmdline", 2, read));
}

}  // namespace
