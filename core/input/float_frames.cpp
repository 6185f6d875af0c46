#include "float_frames.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctk.h>

#include <string>
#include <vector>

#include "types.h"

namespace quelix {
namespace {

template <class Value>
FrameSamples FrameOf(const Value *values, unsigned long count, const DicomAttributes &a,
                     int32_t index) {
    const uint64_t frame = uint64_t(a.rows) * a.columns;
    const uint64_t needed = uint64_t(index + 1) * frame;
    if (values == nullptr || count < needed)
        throw Error("the floating-point pixel data is truncated: frame " +
                    std::to_string(index + 1) + " needs " + std::to_string(needed) +
                    " values, the file holds " + std::to_string(values ? count : 0));
    const Value *first = values + uint64_t(index) * frame;
    return FrameSamples(std::vector<double>(first, first + frame));
}

}  // namespace

FrameSamples ReadFloatFrame(DcmDataset &ds, const DicomAttributes &a, int32_t index) {
    unsigned long count = 0;
    if (a.bits_allocated == 32) {
        const Float32 *values = nullptr;
        ds.findAndGetFloat32Array(DCM_FloatPixelData, values, &count);
        return FrameOf(values, count, a, index);
    }
    const Float64 *values = nullptr;
    ds.findAndGetFloat64Array(DCM_DoubleFloatPixelData, values, &count);
    return FrameOf(values, count, a, index);
}

}  // namespace quelix
