// DICOM grayscale images: the toolkit parses the file and decodes its frames
// in decoder workers; this process reads the display attributes from the
// parse's record, and FrameDisplay makes each frame's image.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmdata/dctk.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpls/djdecode.h>
#include <dcmtk/oflog/oflog.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include "colour_image.h"
#include "decoded_colour.h"
#include "dicom_frames.h"
#include "float_frames.h"
#include "frame_display.h"
#include "parsed_dicom.h"
#include "readers.h"

namespace quelix {
namespace {

using OverlayMaskPtr = std::shared_ptr<const std::vector<uint8_t>>;

// A frame's image (colour frames as RGB, 32-bit and floating-point frames
// keep their values wide) with the overlay planes drawn on it.
Image Displayed(FrameDisplay &display, FrameSamples &samples, OverlayMaskPtr overlays,
                Diagnostics &diagnostics) {
    const DicomAttributes &a = display.attributes();
    Image image = a.colour            ? ColourImage(samples.values(), a, DecodedLayout(a))
                  : samples.is_wide() ? display.DisplayWide(samples.TakeWide())
                                      : display.Display(samples.stored(), diagnostics);
    image.overlay_planes = std::move(overlays);
    return image;
}

class DicomFile final : public InputFile {
  public:
    DicomFile(const CheckedInput &input, const ReadOptions &options, Diagnostics &diagnostics)
        : file_(ParseDicom(input)), display_(options.voi) {
        display_.SetAttributes(ReadAttributes(file_, diagnostics), diagnostics);
        if (!display_.attributes().float_samples)
            decoder_ = std::make_unique<FrameDecoder>(file_, display_.attributes());
        if (options.overlays)
            overlays_ = ReadOverlayPlanes(file_, display_.attributes(), diagnostics);
    }

    int32_t Frames() const override { return display_.attributes().frames; }

    Image ReadFrame(int32_t frame, Diagnostics &diagnostics) override {
        FrameSamples samples = Decode(frame, diagnostics);
        return Displayed(display_, samples, Overlays(frame), diagnostics);
    }

    // A compressed frame is decoded into memory of its own: the file's
    // bytes go before the frame's image is made, which takes about as much
    // memory again.
    Image ReadLastFrame(int32_t frame, Diagnostics &diagnostics) override {
        FrameSamples samples = Decode(frame, diagnostics);
        if (display_.attributes().encapsulated) {
            decoder_.reset();
            file_.ReleaseBytes();
        }
        return Displayed(display_, samples, Overlays(frame), diagnostics);
    }

    // The frame's values with a copy of its display: the copy's tables are
    // built from the same attributes, so the image is the one ReadFrame gives.
    // Where the frames share the image's attributes, the frame is decoded
    // by the display, on its own thread (the decoders keep no state from
    // frame to frame, and the workers are many); otherwise a native frame's
    // values are made there from its bytes in the parsed file, and other
    // frames are decoded here, in frame order.
    std::unique_ptr<DecodedFrame> DecodeFrame(int32_t frame, Diagnostics &diagnostics) override {
        PrepareFrame(frame, diagnostics);
        if (!display_.attributes().frames_differ) {
            if (decoder_) decoder_->CheckOnce();
            return std::make_unique<UndisplayedFrame>(
                [this, frame](const DicomAttributes &) { return DecodePrepared(frame); }, display_,
                Overlays(frame));
        }
        if (decoder_)
            if (std::optional<NativeFrame> native = decoder_->Locate(frame - 1))
                return std::make_unique<UndisplayedFrame>(
                    [native = *native](const DicomAttributes &a) { return SamplesOf(a, native); },
                    display_, Overlays(frame));
        FrameSamples samples = Decode(frame, diagnostics);
        return std::make_unique<UndisplayedFrame>(std::move(samples), display_, Overlays(frame));
    }

  private:
    class UndisplayedFrame final : public DecodedFrame {
      public:
        UndisplayedFrame(FrameSamples samples, FrameDisplay display, OverlayMaskPtr overlays)
            : samples_(std::move(samples)),
              display_(std::move(display)),
              overlays_(std::move(overlays)) {}
        // The frame's values, made by decode from the display's attributes.
        using Decoding = std::function<FrameSamples(const DicomAttributes &)>;
        UndisplayedFrame(Decoding decode, FrameDisplay display, OverlayMaskPtr overlays)
            : decode_(std::move(decode)),
              display_(std::move(display)),
              overlays_(std::move(overlays)) {}
        Image Display(Diagnostics &diagnostics) override {
            if (decode_) samples_ = decode_(display_.attributes());
            return Displayed(display_, samples_, overlays_, diagnostics);
        }

      private:
        Decoding decode_;
        FrameSamples samples_{std::vector<int32_t>()};
        FrameDisplay display_;
        OverlayMaskPtr overlays_;
    };

    OverlayMaskPtr Overlays(int32_t frame) const {
        return OverlayMask(overlays_, display_.attributes(), frame);
    }

    // Checks the frame number and sets the frame's own attributes where
    // frames carry their own.
    void PrepareFrame(int32_t frame, Diagnostics &diagnostics) {
        if (frame < 1 || frame > Frames())
            throw Error("frame " + std::to_string(frame) + " requested, the file has " +
                        std::to_string(Frames()));
        if (display_.attributes().frames_differ && frame != display_frame_) {
            display_.SetAttributes(ReadAttributes(file_, diagnostics, frame - 1), diagnostics);
            display_frame_ = frame;
        }
    }

    FrameSamples Decode(int32_t frame, Diagnostics &diagnostics) {
        PrepareFrame(frame, diagnostics);
        if (decoder_) decoder_->CheckOnce();
        return DecodePrepared(frame);
    }

    // The frame's values once its attributes are set and the file's
    // fragments checked: reads what does not change, on any thread.
    FrameSamples DecodePrepared(int32_t frame) const {
        if (!decoder_) return ReadFloatFrame(file_, display_.attributes(), frame - 1);
        return decoder_->Decode(frame - 1);
    }

    ParsedDicom file_;
    FrameDisplay display_;
    std::vector<OverlayPlane> overlays_;
    int32_t display_frame_ = 1;  // the frame whose rescale and windows the display holds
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

void CleanupReaders() {
    DJLSDecoderRegistration::cleanup();
    DJDecoderRegistration::cleanup();
    DcmRLEDecoderRegistration::cleanup();
}

DicomAttributes ReadDicomAttributes(const CheckedInput &input, Diagnostics &diagnostics,
                                    std::vector<OverlayPlane> *overlays) {
    ParsedDicom file = ParseDicom(input);
    DicomAttributes a = ReadAttributes(file, diagnostics);
    if (overlays) *overlays = ReadOverlayPlanes(file, a, diagnostics);
    return a;
}

std::unique_ptr<InputFile> OpenDicom(const CheckedInput &input, const ReadOptions &options,
                                     Diagnostics &diagnostics) {
    return std::make_unique<DicomFile>(input, options, diagnostics);
}

}  // namespace quelix
