#include "dicom_check.h"

#include "dicom_prescan.h"

namespace quelix {

DicomCheck CheckDicom(const InputBytes &bytes, const Limits &limits) {
    DicomScan scan = ScanDicom(bytes.data(), bytes.size(), MemoryBudgetOf(limits));
    // The parser reads a copy of bytes held in a vector; a memory file it
    // reads in place.
    if (bytes.memory_file() == nullptr) scan.announced.held_bytes += bytes.size();
    scan.announced.stored_values = true;
    return {CheckAnnounced(scan.announced, limits), scan.dataset_bytes};
}

}  // namespace quelix
