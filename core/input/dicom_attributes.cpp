#include "dicom_attributes.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctk.h>

#include <memory>
#include <vector>

namespace quelix {
namespace {

DcmTagKey KeyOf(uint32_t tag) {
    return DcmTagKey(static_cast<Uint16>(tag >> 16), static_cast<Uint16>(tag & 0xffff));
}

// A DCMTK data set or item; the items of its sequences wrapped on first use
// and kept while it lives.
class DcmtkSource final : public AttributeSource {
  public:
    explicit DcmtkSource(DcmItem &item) : item_(item) {}

    bool Has(uint32_t tag) const override { return item_.tagExists(KeyOf(tag)); }

    std::string Text(uint32_t tag, unsigned long pos) const override {
        OFString value;
        if (item_.findAndGetOFString(KeyOf(tag), value, pos).bad()) return "";
        return value.c_str();
    }

    unsigned long Multiplicity(uint32_t tag) const override {
        DcmElement *e = nullptr;
        if (item_.findAndGetElement(KeyOf(tag), e).bad() || e->getLength() == 0) return 0;
        return e->getVM();
    }

    std::optional<uint16_t> Unsigned16(uint32_t tag, unsigned long pos) const override {
        Uint16 value = 0;
        if (item_.findAndGetUint16(KeyOf(tag), value, pos).bad()) return std::nullopt;
        return value;
    }

    std::optional<int16_t> Signed16(uint32_t tag, unsigned long pos) const override {
        Sint16 value = 0;
        if (item_.findAndGetSint16(KeyOf(tag), value, pos).bad()) return std::nullopt;
        return value;
    }

    std::optional<std::vector<uint16_t>> Words(uint32_t tag) const override {
        const Uint16 *words = nullptr;
        unsigned long count = 0;
        if (item_.findAndGetUint16Array(KeyOf(tag), words, &count).bad() || words == nullptr)
            return std::nullopt;
        return std::vector<uint16_t>(words, words + count);
    }

    std::optional<std::vector<uint8_t>> Bytes(uint32_t tag) const override {
        DcmElement *e = nullptr;
        if (item_.findAndGetElement(KeyOf(tag), e).bad() || e == nullptr) return std::nullopt;
        if (e->getVR() == EVR_OW) {
            Uint16 *words = nullptr;
            if (e->getUint16Array(words).bad() || (words == nullptr && e->getLength() > 0))
                return std::nullopt;
            std::vector<uint8_t> bytes(e->getLength() / 2 * 2);
            for (size_t i = 0; i < bytes.size() / 2; ++i) {
                bytes[2 * i] = uint8_t(words[i] & 0xff);
                bytes[2 * i + 1] = uint8_t(words[i] >> 8);
            }
            return bytes;
        }
        Uint8 *bytes = nullptr;
        if (e->getUint8Array(bytes).bad() || (bytes == nullptr && e->getLength() > 0))
            return std::nullopt;
        return std::vector<uint8_t>(bytes, bytes + e->getLength());
    }

    size_t Items(uint32_t sequence) const override {
        DcmSequenceOfItems *items = nullptr;
        if (item_.findAndGetSequence(KeyOf(sequence), items).bad() || items == nullptr) return 0;
        return items->card();
    }

    const AttributeSource *Item(uint32_t sequence, size_t index) const override {
        DcmItem *item = nullptr;
        if (item_.findAndGetSequenceItem(KeyOf(sequence), item, static_cast<int>(index)).bad() ||
            item == nullptr)
            return nullptr;
        items_.push_back(std::make_unique<DcmtkSource>(*item));
        return items_.back().get();
    }

  private:
    DcmItem &item_;
    mutable std::vector<std::unique_ptr<DcmtkSource>> items_;
};

std::string StringOf(DcmItem &item, const DcmTagKey &tag) {
    OFString value;
    if (item.findAndGetOFString(tag, value).bad()) return "";
    return value.c_str();
}

}  // namespace

std::vector<OverlayPlane> ReadOverlayPlanes(DcmFileFormat &file, const DicomAttributes &a,
                                            Diagnostics &diagnostics) {
    return ReadOverlays(DcmtkSource(*file.getDataset()), a, diagnostics);
}

bool IsHighThroughputJpeg2000(const std::string &uid) {
    return uid == "1.2.840.10008.1.2.4.201" || uid == "1.2.840.10008.1.2.4.202" ||
           uid == "1.2.840.10008.1.2.4.203";
}

DicomAttributes ReadAttributes(DcmFileFormat &file, Diagnostics &diagnostics, int32_t frame) {
    DcmDataset &ds = *file.getDataset();
    if (!ds.tagExists(DCM_PhotometricInterpretation) &&
        !file.getMetaInfo()->tagExists(DCM_TransferSyntaxUID)) {
        // ACR-NEMA data (no meta information) may predate the attribute;
        // its images are grayscale, low values dark. Put into the data set,
        // where the attributes and the toolkit's frame reader look for it.
        ds.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
        diagnostics.Warn(
            "Photometric Interpretation is absent (ACR-NEMA data); MONOCHROME2 used instead");
    }
    DicomAttributes a = ReadDisplayAttributes(DcmtkSource(ds), diagnostics, frame);
    const DcmXfer xfer(ds.getOriginalXfer());
    a.transfer_syntax_uid = xfer.getXferID();
    a.transfer_syntax_name = xfer.getXferName();
    a.encapsulated = xfer.isEncapsulated();
    // The toolkit does not know the High-Throughput JPEG 2000 syntaxes; the
    // meta header names them, and OpenJPEG decodes their frames.
    const std::string meta_uid = Trimmed(StringOf(*file.getMetaInfo(), DCM_TransferSyntaxUID));
    if (IsHighThroughputJpeg2000(meta_uid)) {
        a.transfer_syntax_uid = meta_uid;
        a.transfer_syntax_name = "High-Throughput JPEG 2000";
        a.encapsulated = true;
    }
    return a;
}

}  // namespace quelix
