#include "dicom_check.h"

#include "dicom_prescan.h"

namespace quelix {

DicomCheck CheckDicom(std::span<const uint8_t> bytes, const Limits &limits) {
    DicomScan scan = ScanDicom(bytes.data(), bytes.size(), MemoryBudgetOf(limits));
    scan.announced.held_bytes += bytes.size();  // the copy the parser reads
    scan.announced.stored_values = true;
    return {CheckAnnounced(scan.announced, limits), scan.dataset_bytes};
}

}  // namespace quelix
