// Readers of the three input formats. Each checks every size it reads from
// the file against the bytes that are really there before it reads them, and
// throws quelix::Error with a message for the user.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics.h"
#include "grayscale_pipeline.h"
#include "input_bytes.h"
#include "overlays.h"
#include "resource_limits.h"
#include "types.h"

namespace quelix {

struct ReadOptions {
    int32_t frame = 1;       // DICOM: 1-based frame of a multi-frame file
    int32_t pgm_offset = 0;  // PGM: sample = stored value - pgm_offset
    std::optional<std::pair<int32_t, int32_t>> raw_size;  // raw: width, height
    VoiRequest voi;                                       // DICOM: which VOI to apply
    bool overlays = true;  // DICOM: read the overlay planes (--no-overlays: false)
    Limits limits;
};

// An opened input, read one frame at a time (PGM and raw files have one).
// A frame decoded but not yet displayed: its Display may run on another
// thread, beside other frames' (the file's reader is not used). It may read
// the file's bytes: display it while the file is open.
class DecodedFrame {
  public:
    virtual ~DecodedFrame() = default;
    virtual Image Display(Diagnostics &diagnostics) = 0;
};

class InputFile {
  public:
    virtual ~InputFile() = default;
    virtual int32_t Frames() const = 0;
    // Frame number from 1; quelix::Error beyond Frames().
    virtual Image ReadFrame(int32_t frame, Diagnostics &diagnostics) = 0;
    // ReadFrame of the last frame read from the input: it may give up its
    // bytes once the frame no longer needs them, before the image is made.
    // Nothing is read from it after.
    virtual Image ReadLastFrame(int32_t frame, Diagnostics &diagnostics) {
        return ReadFrame(frame, diagnostics);
    }
    // ReadFrame in two steps: the decoding, called in frame order one call
    // at a time, and the display, which may run in parallel (by default all
    // is done at once, here).
    virtual std::unique_ptr<DecodedFrame> DecodeFrame(int32_t frame, Diagnostics &diagnostics);
};

// An input's bytes, read once: named pipes and standard input ("-") work
// like files.
struct InputData {
    std::string name;
    InputBytes bytes;
};

// Reads the input ("-": standard input); quelix::Error when it cannot be
// read or holds more bytes than the memory limit.
InputData ReadInputData(const std::string &path, const ReadOptions &options);

// An input that passed the checks made before anything is decoded: what it
// announces against the limits, and the nesting of its sequences. The
// readers take nothing else, so no file reaches a decoder unchecked and none
// is checked twice. It refers to the input, which must outlive it.
class CheckedInput {
  public:
    const InputData &data() const { return *data_; }
    const InputBytes &bytes() const { return data_->bytes; }
    // The bytes that rendering the file needs.
    uint64_t need() const { return need_.total; }
    // The bytes each further frame in progress at the same time needs.
    uint64_t frame_need() const { return need_.frame; }
    // A DICOM file's data set as the walk before decoding saw it: its bytes
    // (inflated, for a deflated file), at least the file's.
    uint64_t dataset_bytes() const { return dataset_bytes_; }

  private:
    friend CheckedInput CheckInput(const InputData &input, const ReadOptions &options);
    CheckedInput(const InputData &data, MemoryNeed need, uint64_t dataset_bytes = 0)
        : data_(&data),
          need_(need),
          dataset_bytes_(std::max<uint64_t>(dataset_bytes, data.bytes.size())) {}

    const InputData *data_;
    MemoryNeed need_;
    uint64_t dataset_bytes_;
};

// The checks; quelix::Error naming what the file exceeds.
CheckedInput CheckInput(const InputData &input, const ReadOptions &options);

// Call once before any reader runs (and before threads start): registers the
// DICOM decoders and silences the toolkit's own logging.
void InitReaders();

// Unregisters the decoders again, once every reader has finished: what
// InitReaders registered is then freed before the process ends.
void CleanupReaders();

std::unique_ptr<InputFile> OpenDicom(const CheckedInput &input, const ReadOptions &options,
                                     Diagnostics &diagnostics);
// The display attributes of a DICOM file, without its pixels; with
// overlays, its overlay planes too.
DicomAttributes ReadDicomAttributes(const CheckedInput &input, Diagnostics &diagnostics,
                                    std::vector<OverlayPlane> *overlays = nullptr);
Image ReadPgm(std::span<const uint8_t> bytes, const ReadOptions &options, Diagnostics &diagnostics);
Image ReadRaw(std::span<const uint8_t> bytes, const ReadOptions &options);

// The size a PGM header announces; quelix::Error for a malformed header.
Announced AnnouncedByPgm(std::span<const uint8_t> bytes);

// Picks the reader: raw when a raw size is given, PGM for a "P5" file,
// otherwise DICOM.
std::unique_ptr<InputFile> OpenInput(const CheckedInput &input, const ReadOptions &options,
                                     Diagnostics &diagnostics);

// OpenInput, then the frame the options name.
Image ReadInput(const CheckedInput &input, const ReadOptions &options, Diagnostics &diagnostics);
// CheckInput, then that.
Image ReadInput(const InputData &input, const ReadOptions &options, Diagnostics &diagnostics);

}  // namespace quelix
