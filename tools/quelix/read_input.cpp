// Reads an input once, checks it against the limits, and chooses its reader;
// also the clamp shared by the readers.
#include <cmath>
#include <cstring>

#include "dicom_load.h"
#include "file_io.h"
#include "readers.h"

namespace quelix {
namespace {

bool IsPgm(const std::vector<uint8_t> &bytes) {
    return bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] == '5';
}

}  // namespace

int16_t ClampToSample(double value, uint64_t &clamped) {
    const double rounded = std::nearbyint(value);
    if (rounded < -32768.0) return ++clamped, int16_t(-32768);
    if (rounded > 32767.0) return ++clamped, int16_t(32767);
    return static_cast<int16_t>(rounded);
}

// The memory budget bounds the read itself, so an input that exceeds it is refused here, before
// its format is looked at.
InputData ReadInputData(const std::string &path, const ReadOptions &options) {
    const uint64_t limit = MemoryBudgetOf(options.limits);
    InputData input{path, {}};
    if (!ReadInputBytes(path, limit, input.bytes))
        throw Error("the input holds more than " + DescribeBytes(limit) +
                    ", the memory limit (--memory)");
    return input;
}

// Tests the formats in the same order as ReadInput; the two must agree, or a file would be checked
// as one format and read as another. A raw size wins even over bytes that begin with P5.
uint64_t CheckInput(const InputData &input, const ReadOptions &options) {
    if (options.raw_size) {
        Announced a;
        a.width = uint64_t(options.raw_size->first);
        a.height = uint64_t(options.raw_size->second);
        a.held_bytes = input.bytes.size();
        return CheckAnnounced(a, options.limits);
    }
    if (IsPgm(input.bytes)) return CheckAnnounced(AnnouncedByPgm(input.bytes), options.limits);
    return CheckDicom(input.bytes, options.limits);
}

Image ReadInput(const InputData &input, const ReadOptions &options) {
    if (options.raw_size) return ReadRaw(input.bytes, options);
    if (IsPgm(input.bytes)) return ReadPgm(input.bytes, options);
    return ReadDicom(input.bytes, options);
}

}  // namespace quelix
