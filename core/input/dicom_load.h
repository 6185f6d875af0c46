// Hands a DICOM file's bytes to the toolkit only after the scan of its
// element headers: deep nesting and files over the limits are refused first.
#pragma once

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "readers.h"
#include "resource_limits.h"

namespace quelix {

// The scan and the limits; returns the bytes that rendering the file needs.
MemoryNeed CheckDicom(const std::vector<uint8_t> &bytes, const Limits &limits);

// A file's bytes in a file that only this process sees (memfd), named
// through /proc: the toolkit reads a file stream more carefully than a
// buffer, as it checks every value longer than 4 KiB against the bytes left
// before allocating it, and reads such values only when they are used.
class MemoryFile {
  public:
    explicit MemoryFile(const std::vector<uint8_t> &bytes);
    ~MemoryFile();
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;

    // Empty when the file could not be made or named.
    const std::string &Path() const { return path_; }

  private:
    int fd_;
    std::string path_;
};

// The toolkit's parse of a checked file; quelix::Error when it refuses the
// file. The toolkit reads long values later, from the returned file: keep
// it while the data set is used. (Without memfd or /proc, the bytes are
// parsed from memory, whole.)
[[nodiscard]] std::unique_ptr<MemoryFile> LoadDicom(DcmFileFormat &file, const CheckedInput &input);

}  // namespace quelix
