// DICOM grayscale images through DCMTK: compressed transfer syntaxes are
// decoded by its codecs (JPEG, JPEG-LS, RLE); the stored values are taken
// from their bits, the modality rescale is applied here so that windows are
// given in modality units (Hounsfield units for CT).
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmdata/dctk.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpls/djdecode.h>
#include <dcmtk/oflog/oflog.h>

#include <cmath>
#include <cstdlib>

#include "dicom_load.h"
#include "readers.h"

namespace quelix {
namespace {

struct PixelModule {
    uint16_t rows = 0, columns = 0;
    uint16_t bits_allocated = 0, bits_stored = 0, high_bit = 0;
    bool is_signed = false;
    int32_t frames = 1;
    double slope = 1, intercept = 0;
};

uint16_t RequiredUint16(DcmDataset &ds, const DcmTagKey &tag, const char *name) {
    Uint16 value = 0;
    if (ds.findAndGetUint16(tag, value).bad())
        throw Error(std::string("no ") + name + " attribute");
    return value;
}

uint16_t OptionalUint16(DcmDataset &ds, const DcmTagKey &tag, uint16_t fallback) {
    Uint16 value = 0;
    return ds.findAndGetUint16(tag, value).good() ? value : fallback;
}

double OptionalFloat64(DcmDataset &ds, const DcmTagKey &tag, double fallback) {
    Float64 value = 0;
    return ds.findAndGetFloat64(tag, value).good() ? value : fallback;
}

// Refuses what the renderer cannot show as one grayscale sample per pixel.
void CheckGrayscale(DcmDataset &ds) {
    if (ds.tagExists(DCM_FloatPixelData) || ds.tagExists(DCM_DoubleFloatPixelData))
        throw Error("floating-point pixel data is not supported");
    if (!ds.tagExists(DCM_PixelData)) throw Error("the file holds no pixel data");
    const uint16_t samples = OptionalUint16(ds, DCM_SamplesPerPixel, 1);
    OFString photometric;
    ds.findAndGetOFString(DCM_PhotometricInterpretation, photometric);
    if (samples != 1)
        throw Error("colour images are not supported (" + std::to_string(samples) +
                    " samples per pixel, " + photometric.c_str() + ")");
    if (photometric != "MONOCHROME1" && photometric != "MONOCHROME2")
        throw Error(std::string("photometric interpretation '") + photometric.c_str() +
                    "' is not supported (MONOCHROME1 or MONOCHROME2 only)");
}

PixelModule ReadPixelModule(DcmDataset &ds) {
    PixelModule m;
    m.rows = RequiredUint16(ds, DCM_Rows, "Rows");
    m.columns = RequiredUint16(ds, DCM_Columns, "Columns");
    m.bits_allocated = RequiredUint16(ds, DCM_BitsAllocated, "BitsAllocated");
    if (m.rows == 0 || m.columns == 0) throw Error("the image has no pixels (Rows or Columns 0)");
    if (m.columns > 32767 || m.rows > 32767)
        throw Error("images beyond 32767 pixels a side are not supported");
    if (m.bits_allocated > 16)
        throw Error("more than 16 bits per sample are not supported (BitsAllocated " +
                    std::to_string(m.bits_allocated) + ")");
    if (m.bits_allocated != 8 && m.bits_allocated != 16)
        throw Error("BitsAllocated " + std::to_string(m.bits_allocated) +
                    " is not supported (8 or 16)");
    m.bits_stored = OptionalUint16(ds, DCM_BitsStored, m.bits_allocated);
    if (m.bits_stored == 0 || m.bits_stored > m.bits_allocated)
        throw Error("BitsStored " + std::to_string(m.bits_stored) + " does not fit BitsAllocated " +
                    std::to_string(m.bits_allocated));
    m.high_bit = OptionalUint16(ds, DCM_HighBit, m.bits_stored - 1);
    if (m.high_bit >= m.bits_allocated || m.high_bit + 1 < m.bits_stored)
        throw Error("HighBit " + std::to_string(m.high_bit) + " does not fit BitsStored " +
                    std::to_string(m.bits_stored));
    m.is_signed = OptionalUint16(ds, DCM_PixelRepresentation, 0) == 1;
    Sint32 frames = 1;
    if (ds.findAndGetSint32(DCM_NumberOfFrames, frames).good()) m.frames = frames;
    if (m.frames < 1) throw Error("NumberOfFrames " + std::to_string(m.frames) + " is not valid");
    m.slope = OptionalFloat64(ds, DCM_RescaleSlope, 1.0);
    m.intercept = OptionalFloat64(ds, DCM_RescaleIntercept, 0.0);
    if (!std::isfinite(m.slope) || !std::isfinite(m.intercept) || m.slope == 0)
        throw Error("the rescale slope or intercept is not usable");
    return m;
}

// Decodes a compressed transfer syntax in memory; uncompressed data is left.
void Decompress(DcmDataset &ds) {
    const DcmXfer original(ds.getOriginalXfer());
    if (!original.isEncapsulated()) return;
    const OFCondition status = ds.chooseRepresentation(EXS_LittleEndianExplicit, nullptr);
    if (status.bad() || !ds.canWriteXfer(EXS_LittleEndianExplicit))
        throw Error(std::string("cannot decode the transfer syntax ") + original.getXferName() +
                    (status.bad() ? std::string(": ") + status.text() : std::string()));
}

// The stored value of a raw sample: BitsStored bits ending at HighBit,
// sign-extended for signed pixel data.
struct StoredValue {
    int shift;
    uint32_t mask;
    uint32_t sign_bit;
    bool is_signed;
    int32_t operator()(uint32_t raw) const {
        const uint32_t v = (raw >> shift) & mask;
        return is_signed && (v & sign_bit) ? int32_t(v) - int32_t(mask) - 1 : int32_t(v);
    }
};

// Pixel Padding Value and the optional Range Limit, in stored values.
std::optional<std::pair<int32_t, int32_t>> PaddingRange(DcmDataset &ds) {
    auto value_of = [&ds](const DcmTagKey &tag) -> std::optional<int32_t> {
        DcmElement *e = nullptr;
        if (ds.findAndGetElement(tag, e).bad() || e->getVM() < 1) return std::nullopt;
        if (e->ident() == EVR_SS) {
            Sint16 s = 0;
            if (e->getSint16(s).good()) return s;
        } else {
            Uint16 u = 0;
            if (e->getUint16(u).good()) return u;
        }
        return std::nullopt;
    };
    const auto value = value_of(DCM_PixelPaddingValue);
    if (!value) return std::nullopt;
    const int32_t limit = value_of(DCM_PixelPaddingRangeLimit).value_or(*value);
    return std::make_pair(std::min(*value, limit), std::max(*value, limit));
}

std::optional<FileWindow> WindowOfFile(DcmDataset &ds) {
    Float64 center = 0, width = 0;
    if (ds.findAndGetFloat64(DCM_WindowCenter, center).bad() ||
        ds.findAndGetFloat64(DCM_WindowWidth, width).bad() || !std::isfinite(center) ||
        !std::isfinite(width) || width < 1 || std::fabs(center) > 1e6 || width > 1e6)
        return std::nullopt;
    return FileWindow{static_cast<int32_t>(std::lround(center)),
                      static_cast<int32_t>(std::lround(width))};
}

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

Image ReadDicom(const std::vector<uint8_t> &input, const ReadOptions &options) {
    DcmFileFormat file;
    const auto source = LoadDicom(file, input, options.limits);
    DcmDataset &ds = *file.getDataset();
    CheckGrayscale(ds);
    const PixelModule m = ReadPixelModule(ds);
    if (options.frame < 1 || options.frame > m.frames)
        throw Error("frame " + std::to_string(options.frame) + " requested, the file has " +
                    std::to_string(m.frames));
    Decompress(ds);

    DcmElement *pixel_element = nullptr;
    if (ds.findAndGetElement(DCM_PixelData, pixel_element).bad())
        throw Error("the file holds no pixel data");
    const size_t count = size_t(m.rows) * m.columns;
    const size_t bytes_per_sample = m.bits_allocated / 8;
    const size_t frame_start = size_t(options.frame - 1) * count;
    const size_t available = pixel_element->getLength() / bytes_per_sample;
    if (available < frame_start + count)
        throw Error("the pixel data is truncated: frame " + std::to_string(options.frame) +
                    " needs " + std::to_string((frame_start + count) * bytes_per_sample) +
                    " bytes, the file holds " + std::to_string(pixel_element->getLength()));
    Uint16 *words = nullptr;
    Uint8 *bytes = nullptr;
    const OFCondition got = bytes_per_sample == 2 ? pixel_element->getUint16Array(words)
                                                  : pixel_element->getUint8Array(bytes);
    if (got.bad() || (words == nullptr && bytes == nullptr))
        throw Error(std::string("cannot read the pixel data: ") + got.text());

    const StoredValue stored{m.high_bit + 1 - m.bits_stored, (1u << m.bits_stored) - 1,
                             1u << (m.bits_stored - 1), m.is_signed};
    const auto padding = PaddingRange(ds);
    Image image;
    image.width = m.columns;
    image.height = m.rows;
    image.samples.resize(count);
    if (padding) image.padding.assign(count, 0);
    bool any_padding = false;
    uint64_t clamped = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t at = frame_start + i;
        const int32_t value = stored(words ? words[at] : bytes[at]);
        image.samples[i] = ClampToSample(value * m.slope + m.intercept, clamped);
        if (padding && value >= padding->first && value <= padding->second) {
            image.padding[i] = 1;
            any_padding = true;
        }
    }
    if (!any_padding) image.padding.clear();
    OFString photometric;
    ds.findAndGetOFString(DCM_PhotometricInterpretation, photometric);
    image.inverted = photometric == "MONOCHROME1";
    image.file_window = WindowOfFile(ds);
    if (clamped > 0)
        image.warnings.push_back(std::to_string(clamped) +
                                 " rescaled values do not fit in signed 16 bits and were clamped");
    return image;
}

}  // namespace quelix
