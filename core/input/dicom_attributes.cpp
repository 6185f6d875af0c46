#include "dicom_attributes.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include "parsed_dicom.h"

namespace quelix {

std::vector<OverlayPlane> ReadOverlayPlanes(const ParsedDicom &file, const DicomAttributes &a,
                                            Diagnostics &diagnostics) {
    return ReadOverlays(file.dataset(), a, diagnostics);
}

bool IsHighThroughputJpeg2000(const std::string &uid) {
    return uid == "1.2.840.10008.1.2.4.201" || uid == "1.2.840.10008.1.2.4.202" ||
           uid == "1.2.840.10008.1.2.4.203";
}

DicomAttributes ReadAttributes(ParsedDicom &file, Diagnostics &diagnostics, int32_t frame) {
    RecordItem &ds = file.dataset();
    constexpr uint32_t kTransferSyntaxUid = 0x00020010;
    if (!ds.Has(tag::kPhotometricInterpretation) && !file.meta().Has(kTransferSyntaxUid)) {
        // ACR-NEMA data (no meta information) may predate the attribute;
        // its images are grayscale, low values dark.
        ds.PutText(tag::kPhotometricInterpretation, "CS", "MONOCHROME2");
        diagnostics.Warn(
            "Photometric Interpretation is absent (ACR-NEMA data); MONOCHROME2 used instead");
    }
    DicomAttributes a = ReadDisplayAttributes(ds, diagnostics, frame);
    // The parser's answer is a number: only the toolkit's table of known
    // syntaxes turns it into names (an unknown number into "Unknown").
    const DcmXfer xfer(static_cast<E_TransferSyntax>(file.transfer_syntax()));
    a.transfer_syntax_uid = xfer.getXferID();
    a.transfer_syntax_name = xfer.getXferName();
    a.encapsulated = xfer.isEncapsulated();
    // The toolkit does not know the High-Throughput JPEG 2000 syntaxes; the
    // meta header names them, and OpenJPEG decodes their frames.
    const std::string meta_uid = Trimmed(file.meta().Text(kTransferSyntaxUid));
    if (IsHighThroughputJpeg2000(meta_uid)) {
        a.transfer_syntax_uid = meta_uid;
        a.transfer_syntax_name = "High-Throughput JPEG 2000";
        a.encapsulated = true;
    }
    return a;
}

}  // namespace quelix
