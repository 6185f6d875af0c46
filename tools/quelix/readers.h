// Readers of the three input formats. Each checks every size it reads from
// the file against the bytes that are really there before it reads them, and
// throws quelix::Error with a message for the user.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "image.h"

namespace quelix {

struct ReadOptions {
    int32_t frame = 1;       // DICOM: 1-based frame of a multi-frame file
    int32_t pgm_offset = 0;  // PGM: sample = stored value - pgm_offset
    std::optional<std::pair<int32_t, int32_t>> raw_size;  // raw: width, height
};

// Call once before any reader runs (and before threads start): registers the
// DICOM decoders and silences the toolkit's own logging.
void InitReaders();

Image ReadDicom(const std::string &path, const ReadOptions &options);
Image ReadPgm(const std::string &path, const ReadOptions &options);
Image ReadRaw(const std::string &path, const ReadOptions &options);

// Picks the reader: raw when a raw size is given, PGM for a "P5" file,
// otherwise DICOM.
Image ReadInput(const std::string &path, const ReadOptions &options);

// Clamps a rescaled value to the signed 16-bit range; counts the clamps.
int16_t ClampToSample(double value, uint64_t &clamped);

}  // namespace quelix
