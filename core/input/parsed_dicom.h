// A checked DICOM file parsed by the toolkit in a decoder worker (a forked
// child in the same sandbox when there is no worker executable): its
// elements, read back from the worker's record, and where its pixel data
// lies. This process never hands the file's bytes to the toolkit.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "child_process.h"
#include "dataset_record.h"
#include "readers.h"

namespace quelix {

class ParsedDicom {
  public:
    RecordItem &dataset() { return *record_.dataset; }
    const RecordItem &dataset() const { return *record_.dataset; }
    const RecordItem &meta() const { return *record_.meta; }
    // The toolkit's E_TransferSyntax the data set was read with.
    int32_t transfer_syntax() const { return record_.transfer_syntax; }
    // The pixel data element of that tag (7FE0,0010, 0008 or 0009), or null.
    const LocatedPixels *Pixels(uint32_t tag) const { return record_.Pixels(tag); }
    // The bytes of a blob of a located element (its bounds were checked
    // when the record was read; the worker might still change the bytes,
    // never where they lie).
    std::span<const uint8_t> BytesOf(const Blob &blob) const;
    // Gives up the file's bytes and the area, for a file whose pixel data
    // is read no more: BytesOf and the pixel data's bytes are gone after.
    void ReleaseBytes() { region_ = SharedMemory(); }

  private:
    friend ParsedDicom ParseDicom(const CheckedInput &input);
    ParsedDicom() = default;

    std::vector<uint8_t> record_bytes_;  // the record, copied out of the worker's reach
    ParsedRecord record_;
    // The parser's memory: the copy of the file's bytes it read, and the
    // area it wrote pixel data to. The pixel data is read from there, so
    // that the caller may free the file's bytes once the file is open.
    SharedMemory region_;
    size_t area_offset_ = 0, input_offset_ = 0;
};

// Parses the file; quelix::Error when the toolkit refuses it, or the parser
// fails or is killed at a limit (the limit named).
ParsedDicom ParseDicom(const CheckedInput &input);

}  // namespace quelix
