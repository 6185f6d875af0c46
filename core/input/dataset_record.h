// A parsed DICOM file as the decoder worker hands it back: every element of
// its meta information and data set, sequences and their items included,
// and where the pixel data lies, in a flat record of bytes. The worker
// writes it (dicom_parse.h); this process reads it here without the
// toolkit, as untrusted input: every count, length and offset is checked
// against the record's bytes before it is used, so a worker that writes
// nonsense gets a refusal, never a read out of bounds.
//
// Layout (host byte order, no alignment):
//   record   := u32 magic, i32 transfer syntax (the toolkit's E_TransferSyntax
//               of the data set), item (meta information), item (data set),
//               u32 count, located[count]
//   item     := u32 count, element[count]
//   element  := u32 tag, char vr[2], u16 flags, u32 length, then
//               kSequence: `length` items; kLocated: nothing (see located);
//               else `length` value bytes, little-endian whatever the file's
//               byte order
//   located  := u32 tag, char vr[2], u16 flags, u32 count, blob[count]
//   blob     := u32 where (kInInput, kInArea), u32 0, u64 offset, u64 length
// The pixel data elements (7FE0,0010, 0008, 0009) are located, not copied:
// native data as one blob (in the file's byte order), encapsulated data as
// one blob per item, the offset table first. A blob lies in the file's
// bytes, or in the area the worker wrote (a deflated file's inflated data).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "attribute_source.h"

namespace quelix::record {

constexpr uint32_t kMagic = 0x31525851;  // "QXR1"

// Element flags.
constexpr uint16_t kSequence = 1;
constexpr uint16_t kLocated = 2;
// Located flags.
constexpr uint16_t kEncapsulated = 1;
constexpr uint16_t kBigEndian = 2;
// Where a blob lies.
constexpr uint32_t kInInput = 0;
constexpr uint32_t kInArea = 1;

constexpr size_t kElementHeader = 12;
constexpr size_t kBlobSize = 24;

// Nesting deeper than this is refused (the pre-scan refuses it before).
constexpr int kMaxDepth = 64;

bool IsPixelDataTag(uint32_t tag);

}  // namespace quelix::record

namespace quelix {

// A byte range of the file or of the worker's area.
struct Blob {
    uint32_t where = record::kInInput;
    uint64_t offset = 0, length = 0;
};

// A pixel data element: where its value (native) or items (encapsulated,
// the offset table first) lie.
struct LocatedPixels {
    uint32_t tag = 0;
    std::string vr;
    bool encapsulated = false;
    bool big_endian = false;  // native values as the file holds them
    std::vector<Blob> blobs;
};

// An item of the record (the meta information, the data set or an item of
// a sequence) as an AttributeSource. Its values are views of the record's
// bytes, which the ParsedRecord holds.
class RecordItem final : public AttributeSource {
  public:
    struct Element {
        uint32_t tag = 0;
        char vr[2] = {};
        uint16_t flags = 0;
        std::span<const uint8_t> value;
        std::vector<std::unique_ptr<RecordItem>> items;
    };

    bool Has(uint32_t tag) const override { return Find(tag) != nullptr; }
    std::string Text(uint32_t tag, unsigned long pos = 0) const override;
    unsigned long Multiplicity(uint32_t tag) const override;
    std::optional<uint16_t> Unsigned16(uint32_t tag, unsigned long pos = 0) const override;
    std::optional<int16_t> Signed16(uint32_t tag, unsigned long pos = 0) const override;
    std::optional<std::vector<uint16_t>> Words(uint32_t tag) const override;
    // OB, OW, OV and UN values; a located element's through the reader set
    // with SetLocatedBytes.
    std::optional<std::vector<uint8_t>> Bytes(uint32_t tag) const override;
    size_t Items(uint32_t sequence) const override;
    const AttributeSource *Item(uint32_t sequence, size_t index) const override;

    // The element, or null.
    const Element *Find(uint32_t tag) const;
    // Puts a text element in place of any of that tag (a value the reader
    // supplies, such as an ACR-NEMA file's missing Photometric
    // Interpretation).
    void PutText(uint32_t tag, const char vr[2], const std::string &value);
    // What Bytes answers for a located element (the pixel data).
    using LocatedBytes = std::function<std::optional<std::vector<uint8_t>>(uint32_t tag)>;
    void SetLocatedBytes(LocatedBytes read) { located_bytes_ = std::move(read); }

  private:
    friend class RecordParser;
    std::vector<Element> elements_;  // in tag order
    std::deque<std::string> owned_;  // values put by PutText
    LocatedBytes located_bytes_;
};

struct ParsedRecord {
    int32_t transfer_syntax = 0;
    std::unique_ptr<RecordItem> meta, dataset;
    std::vector<LocatedPixels> located;

    // The located pixel data element of that tag, or null.
    const LocatedPixels *Pixels(uint32_t tag) const;
};

// Reads a record (which it keeps views of: bytes must outlive the result);
// quelix::Error when it is malformed, holds more than max_nodes elements and
// items, or when a blob lies outside the input's or the area's bytes.
ParsedRecord ReadRecord(std::span<const uint8_t> bytes, uint64_t input_size, uint64_t area_size,
                        uint64_t max_nodes);

}  // namespace quelix
