// Reads an input once, checks it against the limits, and chooses its reader.

#include <cctype>

#include "dicom_check.h"
#include "read_bytes.h"
#include "readers.h"

namespace quelix {
namespace {

// Looks at the magic alone, so a file with a broken header still counts as a PGM and gets the PGM
// parser's error, not the DICOM one. The size is tested first: an empty or one-byte input is
// simply not a PGM.
bool IsPgm(std::span<const uint8_t> bytes) {
    return bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] == '5';
}

// The Netpbm kinds other than binary PGM (P5) get a message of their own,
// not the DICOM reader's.
void RefuseOtherNetpbm(std::span<const uint8_t> bytes) {
    // Indexed by the digit after the P: '6' - '0' = 6 gives "binary PPM (colour)". Entries 0 and 5
    // only keep the places, since the test below returns before they could be used.
    static const char *const kKinds[] = {
        "", "plain PBM", "plain PGM", "plain PPM", "binary PBM", "", "binary PPM (colour)", "PAM"};
    // The whitespace is required so that other data starting with P and a digit goes on to the
    // DICOM check: "P6" and a newline is refused here, "P6x" is not.
    if (bytes.size() < 3 || bytes[0] != 'P' || bytes[1] < '1' || bytes[1] > '7' ||
        bytes[1] == '5' || !std::isspace(bytes[2]))
        return;
    throw Error(std::string("a Netpbm P") + char(bytes[1]) + " file (" + kKinds[bytes[1] - '0'] +
                ") is not supported: quelix reads binary PGM (P5), 8 or 16 bits");
}

// A PGM or raw picture: one frame, read when the file is opened.
class SingleFrame final : public InputFile {
  public:
    explicit SingleFrame(Image image) : image_(std::move(image)) {}
    int32_t Frames() const override { return 1; }
    Image ReadFrame(int32_t frame, Diagnostics &) override {
        if (frame != 1)
            throw Error("frame " + std::to_string(frame) + " requested, the file has 1");
        // A copy, so the same frame can be read again.
        return image_;
    }

  private:
    Image image_;
};

// A frame displayed when it was decoded.
class DisplayedFrame final : public DecodedFrame {
  public:
    explicit DisplayedFrame(Image image) : image_(std::move(image)) {}
    // Moves the image out, so it can be had from this object once.
    Image Display(Diagnostics &) override { return std::move(image_); }

  private:
    Image image_;
};

}  // namespace

// For readers without a decoding step of their own: all the work, and its diagnostics, happen in
// this call, and Display only hands the image over.
std::unique_ptr<DecodedFrame> InputFile::DecodeFrame(int32_t frame, Diagnostics &diagnostics) {
    return std::make_unique<DisplayedFrame>(ReadFrame(frame, diagnostics));
}

InputData ReadInputData(const std::string &path, const ReadOptions &options) {
    const uint64_t limit = MemoryBudgetOf(options.limits);
    InputData input{path, {}};
    // False means only that the limit was passed; an input that cannot be opened or read throws
    // from within.
    if (!ReadInputBytes(path, limit, input.bytes))
        throw Error("the input holds more than " + DescribeBytes(limit) +
                    ", the memory limit (--memory)");
    return input;
}

CheckedInput CheckInput(const InputData &input, const ReadOptions &options) {
    // Raw comes before any look at the magic, because raw samples may happen to begin with the
    // bytes of "P5" or "P6". OpenInput keeps the same order.
    if (options.raw_size) {
        Announced a;
        a.width = uint64_t(options.raw_size->first);
        a.height = uint64_t(options.raw_size->second);
        a.held_bytes = input.bytes.size();
        return {input, CheckAnnounced(a, options.limits)};
    }
    RefuseOtherNetpbm(input.bytes);
    if (IsPgm(input.bytes))
        return {input, CheckAnnounced(AnnouncedByPgm(input.bytes), options.limits)};
    const DicomCheck dicom = CheckDicom(input.bytes, options.limits);
    // ParseDicom sizes its memory from dataset_bytes: 10 MiB gives a record of 21 MiB and an area
    // of 10 MiB + 64 KiB.
    return {input, dicom.need, dicom.dataset_bytes};
}

std::unique_ptr<InputFile> OpenInput(const CheckedInput &checked, const ReadOptions &options,
                                     Diagnostics &diagnostics) {
    const InputData &input = checked.data();
    const bool pgm = IsPgm(input.bytes);
    if ((options.raw_size || pgm) && (options.voi.window || options.voi.voi_lut))
        throw Error("--window and --voi-lut choose among a DICOM file's own; this is a " +
                    std::string(pgm ? "PGM" : "raw") + " file");
    if (options.raw_size) return std::make_unique<SingleFrame>(ReadRaw(input.bytes, options));
    if (pgm) return std::make_unique<SingleFrame>(ReadPgm(input.bytes, options, diagnostics));
    return OpenDicom(checked, options, diagnostics);
}

Image ReadInput(const CheckedInput &input, const ReadOptions &options, Diagnostics &diagnostics) {
    // The opened file lives until the end of this statement; the image is returned by value and
    // outlasts it.
    return OpenInput(input, options, diagnostics)->ReadFrame(options.frame, diagnostics);
}

Image ReadInput(const InputData &input, const ReadOptions &options, Diagnostics &diagnostics) {
    return ReadInput(CheckInput(input, options), options, diagnostics);
}

}  // namespace quelix
