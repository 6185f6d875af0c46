// Readers of the three input formats. Each checks every size it reads from
// the file against the bytes that are really there before it reads them, and
// throws quelix::Error with a message for the user.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "diagnostics.h"
#include "grayscale_pipeline.h"
#include "image.h"

namespace quelix {

struct ReadOptions {
    int32_t frame = 1;       // DICOM: 1-based frame of a multi-frame file
    int32_t pgm_offset = 0;  // PGM: sample = stored value - pgm_offset
    std::optional<std::pair<int32_t, int32_t>> raw_size;  // raw: width, height
    VoiRequest voi;                                       // DICOM: which VOI to apply
};

// An opened input, read one frame at a time (PGM and raw files have one).
class InputFile {
  public:
    virtual ~InputFile() = default;
    virtual int32_t Frames() const = 0;
    // Frame number from 1; quelix::Error beyond Frames().
    virtual Image ReadFrame(int32_t frame, Diagnostics &diagnostics) = 0;
};

// Call once before any reader runs (and before threads start): registers the
// DICOM decoders and silences the toolkit's own logging.
void InitReaders();

std::unique_ptr<InputFile> OpenDicom(const std::string &path, const ReadOptions &options,
                                     Diagnostics &diagnostics);
// The display attributes of a DICOM file, without its pixels.
DicomAttributes ReadDicomAttributes(const std::string &path, Diagnostics &diagnostics);
Image ReadPgm(const std::string &path, const ReadOptions &options, Diagnostics &diagnostics);
Image ReadRaw(const std::string &path, const ReadOptions &options);

// Picks the reader: raw when a raw size is given, PGM for a "P5" file,
// otherwise DICOM.
std::unique_ptr<InputFile> OpenInput(const std::string &path, const ReadOptions &options,
                                     Diagnostics &diagnostics);

// OpenInput, then the frame the options name.
Image ReadInput(const std::string &path, const ReadOptions &options, Diagnostics &diagnostics);

// Rounds a value half up and clamps it to the signed 16-bit range; counts
// the clamps.
int16_t ClampToSample(double value, uint64_t &clamped);

}  // namespace quelix
