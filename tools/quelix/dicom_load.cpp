/*
 * Refuses a DICOM file on its element headers and announced sizes before DCMTK parses the same
 * bytes, so a file over the limits never reaches the toolkit.
 */
#include "dicom_load.h"

#include <dcmtk/dcmdata/dcistrmb.h>

#include "dicom_prescan.h"
#include "image.h"

namespace quelix {

uint64_t CheckDicom(const std::vector<uint8_t> &bytes, const Limits &limits) {
    const DicomScan scan = ScanDicom(bytes.data(), bytes.size(), MemoryBudgetOf(limits));
    return CheckAnnounced(scan.announced, limits);
}

void LoadDicom(DcmFileFormat &file, const std::vector<uint8_t> &bytes, const Limits &limits) {
    CheckDicom(bytes, limits);
    DcmInputBufferStream stream;
    stream.setBuffer(bytes.data(), static_cast<offile_off_t>(bytes.size()));
    // Marks the buffer as the complete input; without it the parser would take the end of the
    // buffer for a pause and wait for more data.
    stream.setEos();
    file.transferInit();
    const OFCondition loaded = file.read(stream);
    file.transferEnd();
    if (loaded.bad())
        throw Error(std::string("cannot read as DICOM (truncated, or not a DICOM file): ") +
                    loaded.text());
}

}  // namespace quelix
