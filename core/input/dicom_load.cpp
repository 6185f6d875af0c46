/*
 * Weighs the sizes a DICOM file announces against the limits, then has DCMTK parse the bytes. The
 * parse reads a memfd copy through its /proc name; an empty path is the one sign that this copy is
 * unusable, and sends the parse to the bytes in memory.
 */
#include "dicom_load.h"

#include <dcmtk/dcmdata/dcistrmb.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "dicom_prescan.h"
#include "types.h"

namespace quelix {

MemoryFile::MemoryFile(const std::vector<uint8_t> &bytes)
    : fd_(memfd_create("quelix-input", MFD_CLOEXEC)) {
    size_t written = 0;
    // One write may take only part: after 4096 of 10000 bytes, the next call offers the remaining
    // 5904.
    while (fd_ >= 0 && written < bytes.size()) {
        const ssize_t n = write(fd_, bytes.data() + written, bytes.size() - written);
        if (n <= 0) {
            close(fd_);
            fd_ = -1;
            break;
        }
        written += static_cast<size_t>(n);
    }
    // Opening this name starts at offset 0, although the writes left fd_ at the end.
    if (fd_ >= 0) path_ = "/proc/self/fd/" + std::to_string(fd_);
    // Without a readable /proc only the name is dropped; fd_ stays open until the destructor.
    if (fd_ >= 0 && access(path_.c_str(), R_OK) != 0) path_.clear();
}

MemoryFile::~MemoryFile() {
    if (fd_ >= 0) close(fd_);
}

namespace {

OFCondition ReadFromBuffer(DcmFileFormat &file, const std::vector<uint8_t> &bytes) {
    DcmInputBufferStream stream;
    stream.setBuffer(bytes.data(), static_cast<offile_off_t>(bytes.size()));
    // Without this the toolkit would take the buffer's end for a pause before more data.
    stream.setEos();
    file.transferInit();
    const OFCondition loaded = file.read(stream);
    file.transferEnd();
    return loaded;
}

}  // namespace

MemoryNeed CheckDicom(const std::vector<uint8_t> &bytes, const Limits &limits) {
    DicomScan scan = ScanDicom(bytes.data(), bytes.size(), MemoryBudgetOf(limits));
    scan.announced.held_bytes += bytes.size();  // the copy in the memory file
    return CheckAnnounced(scan.announced, limits);
}

std::unique_ptr<MemoryFile> LoadDicom(DcmFileFormat &file, const CheckedInput &input) {
    const std::vector<uint8_t> &bytes = input.bytes();
    auto memory = std::make_unique<MemoryFile>(bytes);
    const OFCondition loaded = memory->Path().empty() ? ReadFromBuffer(file, bytes)
                                                      : file.loadFile(memory->Path().c_str());
    if (loaded.bad())
        throw Error(std::string("cannot read as DICOM (truncated, or not a DICOM file): ") +
                    loaded.text());
    return memory;
}

}  // namespace quelix
