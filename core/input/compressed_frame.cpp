#include "compressed_frame.h"

#include <cstring>

#include "decoder_requests.h"
#include "decoder_workers.h"
#include "frame_fragments.h"
#include "types.h"

namespace quelix {

DecoderOutput DecodeCompressedFrame(const DcmtkFrameAttributes &attributes,
                                    std::span<const std::span<const uint8_t>> fragments,
                                    size_t out_size, int32_t index, const std::string &syntax_name,
                                    JoinedCheck check) {
    const std::string refused = "cannot decode the transfer syntax " + syntax_name + ": ";
    const size_t frame_size = JoinedSize(fragments);
    // The report, the decoded frame, then the compressed one, its fragments
    // joined there rather than in a copy of their own, and padded with a
    // zero to even length, as the codecs read a fragment.
    constexpr size_t kOutput = (sizeof(DcmtkReport) + 63) / 64 * 64;
    const size_t padded = frame_size + (frame_size & 1);
    SharedMemory region = DecoderRegion(kOutput + out_size + padded, "the compressed frame");
    uint8_t *const frame = region.data() + kOutput + out_size;
    JoinInto(fragments, frame);
    if (check != nullptr) check({frame, frame_size}, index);
    // The decoder reads the compressed frame where this process wrote it:
    // its pages leave this process's resident memory meanwhile.
    region.Evict(kOutput + out_size, padded);
    WorkRequest request{};
    request.kind = WorkKind::kDcmtkFrame;
    request.output_offset = kOutput;
    request.output_size = out_size;
    request.input_offset = kOutput + out_size;
    request.input_size = padded;
    request.dcmtk = attributes;
    const SandboxLimits limits =
        DecoderLimits(attributes.columns, attributes.rows, frame_size + out_size);
    const std::string what = "the " + syntax_name + " decoder";
    const ChildEnd end = RunDecoder(request, region, limits, what);
    const std::string where = "frame " + std::to_string(index + 1) + ": " + what + " ";
    ThrowIfFailed(end, limits, where);
    const DcmtkReport &report = *reinterpret_cast<const DcmtkReport *>(region.data());
    if (report.decoded != 1) {
        const std::string error(report.error, strnlen(report.error, sizeof report.error));
        if (error.empty()) throw Error(where + "ended without a result; the frame is not shown");
        if (error == "out of memory")
            throw Error(where + "exceeded " + MemoryLimitText(limits) + "; the frame is not shown");
        throw Error(refused + error);
    }
    // The decoded frame is read where the worker wrote it, not copied out
    // first: the display reads each value once per pass and keeps every
    // index it makes inside its table, whatever a worker that went on
    // writing changed. The compressed copy is no longer needed.
    region.Discard(kOutput + out_size, padded);
    return {std::move(region), kOutput};
}

}  // namespace quelix
