// The toolkit's parse of an untrusted DICOM file, on the decoder's side (a
// sandboxed worker, a forked child, or a fuzzer's process): the file's
// bytes in, the record of its elements and pixel data out (dataset_record.h),
// all in one region of memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quelix {

// At the start of a parse request's region.
struct ParseReport {
    uint32_t parsed;       // 1 when the record is written
    char error[252];       // why not otherwise
    uint64_t record_size;  // bytes of the record
    uint64_t area_used;    // bytes of the area written (pixel data the toolkit had to load)
};

// Where the parts of a parse request's region lie: the report at 0.
struct ParseLayout {
    uint64_t record_offset, record_capacity;
    uint64_t area_offset, area_capacity;
    uint64_t input_offset, input_size;
};

// Parses the file at layout's input and writes the record and the report.
// Values of the file are copied into the record, pixel data located: in the
// file's bytes, or in the area, where a deflated file's data set is inflated
// first. Call InitReaders first (the dictionary loaded).
void ParseDicomInto(uint8_t *region, const ParseLayout &layout) noexcept;

// Loads the toolkit's dictionary (from its file) if it is not yet: before
// a parser enters a sandbox that forbids opening files.
void LoadDictionary();

}  // namespace quelix
