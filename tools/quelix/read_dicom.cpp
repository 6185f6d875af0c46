// DICOM grayscale images through DCMTK. The file's display attributes decide
// what the samples are: with the library's window (the user's, the file's
// when the library's ramp is its definition, or the full range) they are
// the modality values; with a table the tool builds from the file's VOI they
// are the stored values that index it.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmdata/dctk.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpls/djdecode.h>
#include <dcmtk/oflog/oflog.h>

#include <cmath>
#include <cstdlib>

#include "dicom_frames.h"
#include "dicom_load.h"
#include "quelixman.h"
#include "readers.h"

namespace quelix {
namespace {

class DicomFile final : public InputFile {
  public:
    // Large values (the pixel data above all) stay in the memory file until
    // they are read: the toolkit loads values of up to 4 KiB only.
    DicomFile(const std::vector<uint8_t> &bytes, const ReadOptions &options,
              Diagnostics &diagnostics)
        : source_(LoadDicom(file_, bytes, options.limits)), voi_request_(options.voi) {
        DcmDataset &ds = *file_.getDataset();
        attributes_ = ReadAttributes(file_, diagnostics);
        ChooseDisplay(diagnostics);
        decoder_ = std::make_unique<FrameDecoder>(ds, attributes_);
    }

    int32_t Frames() const override { return attributes_.frames; }

    Image ReadFrame(int32_t frame, Diagnostics &diagnostics) override {
        if (frame < 1 || frame > attributes_.frames)
            throw Error("frame " + std::to_string(frame) + " requested, the file has " +
                        std::to_string(attributes_.frames));
        if (attributes_.frames_differ && frame != display_frame_) {
            attributes_ = ReadAttributes(file_, diagnostics, frame - 1);
            ChooseDisplay(diagnostics);
            display_frame_ = frame;
        }
        const FrameSamples samples = decoder_->Decode(frame - 1);
        const std::span<const int32_t> stored = samples.values();
        Image image;
        image.width = attributes_.columns;
        image.height = attributes_.rows;
        image.inverted = attributes_.inverse;
        if (attributes_.AppliesPresentationLut()) {
            if (voi_request_.own_window) {
                // The user's window replaces the VOI only: the renderer
                // puts it through the file's Presentation LUT.
                ModalitySamples(image, stored, diagnostics);
                image.presentation = presentation_;
                return image;
            }
            if (choice_.kind == VoiChoice::Kind::None || choice_.kind == VoiChoice::Kind::Range)
                UseFullRange(stored);
        }
        if (choice_.kind != VoiChoice::Kind::None && !library_window_)
            return WithTable(std::move(image), stored);
        ModalitySamples(image, stored, diagnostics);
        if (library_window_) {
            const FileWindow shifted{Saturated32(int64_t(library_window_->level) - image.shift),
                                     library_window_->width};
            if (!CheckSingleWlVal16(shifted.width, shifted.level))
                return WithTable(std::move(image), stored);
            image.file_window = shifted;
            image.label = label_;
        }
        return image;
    }

  private:
    // The VOI of the frame's attributes, and how it converts.
    void ChooseDisplay(Diagnostics &diagnostics) {
        choice_ = ChooseVoi(attributes_, voi_request_, diagnostics);
        library_window_.reset();
        label_ = FileWindow{0, 0};
        table_.reset();
        presentation_.reset();
        if (attributes_.AppliesPresentationLut())
            presentation_ = std::make_shared<const std::vector<uint8_t>>(
                PresentationBytes(*attributes_.presentation_lut));
        if (choice_.kind == VoiChoice::Kind::None) return;
        library_window_ = LibraryWindowOf(attributes_, choice_);
        label_ = LabelOf(attributes_, choice_);
    }

    // Samples = rounded modality values, moved into 16 bits when their span
    // allows; padding marked.
    void ModalitySamples(Image &image, std::span<const int32_t> stored,
                         Diagnostics &diagnostics) const {
        // Beyond 2^53 a double holds no more integers; any rescale that
        // large is clamped below anyway.
        constexpr double kLimit = 9007199254740992.0;
        std::vector<int64_t> values(stored.size());
        int64_t low = INT64_MAX, high = INT64_MIN;
        for (size_t i = 0; i < stored.size(); ++i) {
            const double m = std::floor(ModalityValue(attributes_, stored[i]) + 0.5);
            values[i] = static_cast<int64_t>(std::clamp(m, -kLimit, kLimit));
            low = std::min(low, values[i]);
            high = std::max(high, values[i]);
        }
        if ((low < -32768 || high > 32767) && high - low <= 65535 &&
            Saturated32(low + 32768) == low + 32768)
            image.shift = int32_t(low + 32768);
        image.samples.resize(stored.size());
        uint64_t clamped = 0;
        for (size_t i = 0; i < stored.size(); ++i)
            image.samples[i] = ClampToSample(double(values[i] - image.shift), clamped);
        if (clamped > 0)
            diagnostics.Warn(std::to_string(clamped) +
                             " modality values lie beyond the 65536 values that 16 bits hold "
                             "and were clamped");
        const auto &padding = attributes_.padding;
        if (!padding) return;
        image.padding.assign(stored.size(), 0);
        bool any = false;
        for (size_t i = 0; i < stored.size(); ++i)
            if (stored[i] >= padding->first && stored[i] <= padding->second)
                image.padding[i] = 1, any = true;
        if (!any) image.padding.clear();
    }

    // With a Presentation LUT and no VOI, the image's full range is the VOI:
    // the frame's range, its table rebuilt when that changes.
    void UseFullRange(std::span<const int32_t> stored) {
        const VoiChoice range = FullRangeOf(attributes_, stored);
        if (choice_.kind == VoiChoice::Kind::Range && range.low == choice_.low &&
            range.high == choice_.high)
            return;
        choice_ = range;
        table_.reset();
        label_ = LabelOf(attributes_, choice_);
    }

    Image WithTable(Image image, std::span<const int32_t> stored) {
        const int32_t shift = StoredShift(attributes_);
        if (!table_)
            table_ = std::make_shared<const std::vector<uint8_t>>(
                BuildTable(attributes_, choice_, shift));
        image.samples.resize(stored.size());
        for (size_t i = 0; i < stored.size(); ++i)
            image.samples[i] = static_cast<int16_t>(stored[i] - shift);
        image.padding.clear();
        image.file_window.reset();
        image.shift = 0;
        image.table = table_;
        image.label = label_;
        return image;
    }

    DcmFileFormat file_;
    std::unique_ptr<MemoryFile> source_;  // where the toolkit reads long values from
    VoiRequest voi_request_;
    DicomAttributes attributes_;
    int32_t display_frame_ = 1;  // the frame whose rescale and windows attributes_ holds
    VoiChoice choice_;
    std::optional<FileWindow> library_window_;
    FileWindow label_{0, 0};
    std::shared_ptr<const std::vector<uint8_t>> table_;
    std::shared_ptr<const std::vector<uint8_t>> presentation_;  // PresentationBytes
    std::unique_ptr<FrameDecoder> decoder_;
};

}  // namespace

void InitReaders() {
    // Loading the data dictionary is most of the time a single render takes.
    // Rendering needs no names of private attributes, so unless the user
    // chose dictionaries, load only the first default one (the standard
    // dictionary). The dictionary is loaded on first use, after this.
    if (std::getenv("DCMDICTPATH") == nullptr) {
        const std::string defaults = DCM_DICT_DEFAULT_PATH;
        setenv("DCMDICTPATH", defaults.substr(0, defaults.find(ENVIRONMENT_PATH_SEPARATOR)).c_str(),
               1);
    }
    OFLog::configure(OFLogger::OFF_LOG_LEVEL);
    DcmRLEDecoderRegistration::registerCodecs();
    DJDecoderRegistration::registerCodecs();
    DJLSDecoderRegistration::registerCodecs();
}

DicomAttributes ReadDicomAttributes(const std::vector<uint8_t> &bytes, const ReadOptions &options,
                                    Diagnostics &diagnostics) {
    DcmFileFormat file;
    const auto source = LoadDicom(file, bytes, options.limits);
    return ReadAttributes(file, diagnostics);
}

std::unique_ptr<InputFile> OpenDicom(const std::vector<uint8_t> &bytes, const ReadOptions &options,
                                     Diagnostics &diagnostics) {
    return std::make_unique<DicomFile>(bytes, options, diagnostics);
}

}  // namespace quelix
