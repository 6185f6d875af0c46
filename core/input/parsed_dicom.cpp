#include "parsed_dicom.h"

#include <cstring>
#include <utility>

#include "decoder_requests.h"
#include "decoder_workers.h"
#include "dicom_parse.h"
#include "types.h"

namespace quelix {
namespace {

constexpr uint64_t Aligned(uint64_t n) { return (n + 63) / 64 * 64; }

}  // namespace

std::span<const uint8_t> ParsedDicom::BytesOf(const Blob &blob) const {
    const size_t start = blob.where == record::kInArea ? area_offset_ : input_offset_;
    return {region_.data() + start + blob.offset, size_t(blob.length)};
}

ParsedDicom ParseDicom(const CheckedInput &input) {
    const InputBytes &bytes = input.bytes();
    // The record holds the data set's values with a header of 12 bytes
    // for each element: twice the data set's bytes hold it. The area holds
    // a deflated file's data set inflated, within the bytes the walk before
    // parsing counted (at least the file's). Pages never written take no
    // memory. A file read into a memory file is parsed where it is: the
    // region is that file, grown, with the report in the page before the
    // bytes and the record and area after them; otherwise the bytes are
    // copied to the region's end.
    const uint64_t dataset = input.dataset_bytes();
    const SharedMemory *file = bytes.memory_file();
    ParseLayout layout{};
    layout.input_size = bytes.size();
    if (file) layout.input_offset = InputBytes::kMemoryFileOffset;
    layout.record_offset =
        file ? Aligned(layout.input_offset + bytes.size()) : Aligned(sizeof(ParseReport));
    layout.record_capacity = Aligned(2 * dataset + (uint64_t{1} << 20));
    layout.area_offset = layout.record_offset + layout.record_capacity;
    layout.area_capacity = Aligned(dataset + (uint64_t{64} << 10));
    const uint64_t region_end = layout.area_offset + layout.area_capacity;
    if (!file) layout.input_offset = region_end;
    const std::string what = "the DICOM parser";
    SharedMemory region = file ? SharedMemory::Grown(*file, region_end, what)
                               : DecoderRegion(region_end + bytes.size(), what);
    if (!file && !bytes.empty())  // an empty input's data() may be null
        std::memcpy(region.data() + layout.input_offset, bytes.data(), bytes.size());

    WorkRequest request{};
    request.kind = WorkKind::kParseDicom;
    request.output_offset = layout.record_offset;
    request.output_size = layout.record_capacity;
    request.area_offset = layout.area_offset;
    request.area_size = layout.area_capacity;
    request.input_offset = layout.input_offset;
    request.input_size = layout.input_size;
    const SandboxLimits limits = ParserLimits(input.need(), bytes.size());
    const ChildEnd end = RunDecoder(request, region, limits, what);
    ThrowIfFailed(end, limits, what + " ", "file");

    // Read once, into this process's memory: the worker may still write
    // the region.
    ParseReport report;
    std::memcpy(&report, region.data(), sizeof report);
    if (report.parsed != 1) {
        const std::string error(report.error, strnlen(report.error, sizeof report.error));
        if (error.empty()) throw Error(what + " ended without a result; the file is not shown");
        if (error == "out of memory")
            throw Error(what + " exceeded " + MemoryLimitText(limits) + "; the file is not shown");
        throw Error(error);
    }
    if (report.record_size > layout.record_capacity || report.area_used > layout.area_capacity)
        throw Error(what + " answered with more than the room it had; the file is not shown");
    ParsedDicom parsed;
    const uint8_t *record = region.data() + layout.record_offset;
    parsed.record_bytes_.assign(record, record + report.record_size);
    // Elements and items cost this process some hundred bytes each: no
    // more of them than the file's need allows.
    const uint64_t max_nodes = input.need() / 64 + 4096;
    parsed.record_ = ReadRecord(parsed.record_bytes_, bytes.size(), report.area_used, max_nodes);
    // The region keeps the file's bytes (the caller may free its own) and
    // the area; the report and the record go.
    region.Discard(layout.record_offset, layout.record_capacity);
    parsed.area_offset_ = layout.area_offset;
    parsed.input_offset_ = layout.input_offset;
    parsed.region_ = std::move(region);
    // Native pixel data as bytes (for overlay bits in its unused high
    // bits), words least significant byte first. The mapping stays where
    // it is while the parsed file lives.
    const uint8_t *base = parsed.region_.data();
    parsed.record_.dataset->SetLocatedBytes(
        [base, located = parsed.record_.located, input = parsed.input_offset_,
         area = parsed.area_offset_](uint32_t tag) -> std::optional<std::vector<uint8_t>> {
            for (const LocatedPixels &p : located) {
                if (p.tag != tag || p.encapsulated) continue;
                const Blob &b = p.blobs.front();
                const uint8_t *at = base + (b.where == record::kInArea ? area : input) + b.offset;
                std::vector<uint8_t> bytes(at, at + b.length);
                if (p.big_endian && b.where == record::kInInput && p.vr == "OW")
                    for (size_t i = 0; i + 2 <= bytes.size(); i += 2)
                        std::swap(bytes[i], bytes[i + 1]);
                return bytes;
            }
            return std::nullopt;
        });
    return parsed;
}

}  // namespace quelix
