#include "decoder_requests.h"

#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "decoder_workers.h"
#include "dicom_parse.h"
#include "jpeg2000.h"

namespace quelix {
namespace {

void DecodeDcmtk(const WorkRequest &request, uint8_t *region) {
    auto &report = *reinterpret_cast<DcmtkReport *>(region);
    std::string error;
    try {
        error = DecodeDcmtkFrame(request.dcmtk, region + request.input_offset, request.input_size,
                                 region + request.output_offset, request.output_size);
    } catch (const std::bad_alloc &) {
        error = "out of memory";
    }
    // A large frame's codec buffers, freed, would otherwise stay in the
    // worker's heap (glibc keeps large blocks there once one such was
    // freed) while the frame is rendered and after; a small one's are kept
    // for the next frame rather than faulted in again.
    constexpr uint64_t kTrimmedFrame = uint64_t{1} << 20;
    if (request.output_size > kTrimmedFrame) malloc_trim(0);
    report.decoded = error.empty() ? 1 : 0;
    const size_t n = std::min(error.size(), sizeof report.error - 1);
    std::memcpy(report.error, error.data(), n);
    report.error[n] = '\0';
}

// The parts of the region must lie inside it.
bool Inside(const WorkRequest &r, uint64_t offset, uint64_t size) {
    return offset <= r.region_size && size <= r.region_size - offset;
}

}  // namespace

void ServeRequest(const WorkRequest &request, uint8_t *region) noexcept {
    if (!Inside(request, request.input_offset, request.input_size) ||
        !Inside(request, request.output_offset, request.output_size) ||
        !Inside(request, request.area_offset, request.area_size))
        return;
    const uint8_t *input = region + request.input_offset;
    switch (request.kind) {
        case WorkKind::kJpeg2000:
            DecodeJpeg2000Into(region, input, request.input_size, request.width, request.height,
                               request.components);
            break;
        case WorkKind::kDcmtkFrame:
            DecodeDcmtk(request, region);
            break;
        case WorkKind::kParseDicom:
            ParseDicomInto(region, {request.output_offset, request.output_size, request.area_offset,
                                    request.area_size, request.input_offset, request.input_size});
            break;
        case WorkKind::kTest:
            break;
    }
}

SharedMemory DecoderRegion(size_t size, const std::string &what) {
    if (DecoderWorker().empty()) return SharedMemory(size, what);
    return SharedMemory::InFile(size, what);
}

ChildEnd RunDecoder(WorkRequest request, const SharedMemory &region, const SandboxLimits &limits,
                    const std::string &what) {
    request.region_size = region.size();
    const InProcess in_process = DecodingInProcess();
    if (in_process == InProcess::kAll ||
        (in_process == InProcess::kExceptJpeg2000 && request.kind != WorkKind::kJpeg2000)) {
        ServeRequest(request, region.data());
        return {};
    }
    if (region.fd() >= 0 && !DecoderWorker().empty())
        return RunInWorker(request, region, limits, what);
    // The toolkit reads its dictionary from a file on first use, which the
    // child's sandbox forbids: it is read here first.
    LoadDictionary();
    auto work = [&request, &region] { ServeRequest(request, region.data()); };
    return RunInChild(work, what, &limits);
}

}  // namespace quelix
