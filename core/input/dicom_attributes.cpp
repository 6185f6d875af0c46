#include "dicom_attributes.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctk.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "types.h"

namespace quelix {
namespace {

std::string Trimmed(const std::string &text) {
    const size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

std::optional<int64_t> ParseInteger(const std::string &text) {
    std::string t = Trimmed(text);
    if (!t.empty() && t[0] == '+') t.erase(0, 1);
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return value;
}

uint16_t RequiredUint16(DcmItem &item, const DcmTagKey &tag, const char *name) {
    Uint16 value = 0;
    if (item.findAndGetUint16(tag, value).bad())
        throw Error(std::string("no ") + name + " attribute");
    return value;
}

uint16_t OptionalUint16(DcmItem &item, const DcmTagKey &tag, uint16_t fallback) {
    Uint16 value = 0;
    return item.findAndGetUint16(tag, value).good() ? value : fallback;
}

std::string StringOf(DcmItem &item, const DcmTagKey &tag, unsigned long pos = 0) {
    OFString value;
    if (item.findAndGetOFString(tag, value, pos).bad()) return "";
    return value.c_str();
}

unsigned long MultiplicityOf(DcmItem &item, const DcmTagKey &tag) {
    DcmElement *e = nullptr;
    if (item.findAndGetElement(tag, e).bad() || e->getLength() == 0) return 0;
    return e->getVM();
}

// Refuses what the renderer cannot show as one grayscale sample per pixel.
void CheckGrayscale(DcmDataset &ds, const std::string &photometric) {
    if (ds.tagExists(DCM_FloatPixelData) || ds.tagExists(DCM_DoubleFloatPixelData))
        throw Error("floating-point pixel data is not supported");
    if (!ds.tagExists(DCM_PixelData)) throw Error("the file holds no pixel data");
    const uint16_t samples = OptionalUint16(ds, DCM_SamplesPerPixel, 1);
    if (samples != 1)
        throw Error("colour images are not supported (" + std::to_string(samples) +
                    " samples per pixel, " + photometric + ")");
    if (photometric != "MONOCHROME1" && photometric != "MONOCHROME2")
        throw Error("photometric interpretation '" + photometric +
                    "' is not supported (MONOCHROME1 or MONOCHROME2 only)");
}

void ReadPixelModule(DcmDataset &ds, DicomAttributes &a, Diagnostics &diagnostics) {
    a.rows = RequiredUint16(ds, DCM_Rows, "Rows");
    a.columns = RequiredUint16(ds, DCM_Columns, "Columns");
    a.bits_allocated = RequiredUint16(ds, DCM_BitsAllocated, "BitsAllocated");
    if (a.rows == 0 || a.columns == 0) throw Error("the image has no pixels (Rows or Columns 0)");
    if (a.columns > 32767 || a.rows > 32767)
        throw Error("images beyond 32767 pixels a side are not supported");
    if (a.bits_allocated > 16)
        throw Error("more than 16 bits per sample are not supported (BitsAllocated " +
                    std::to_string(a.bits_allocated) + ")");
    if (a.bits_allocated != 8 && a.bits_allocated != 16)
        throw Error("BitsAllocated " + std::to_string(a.bits_allocated) +
                    " is not supported (8 or 16)");
    a.bits_stored = OptionalUint16(ds, DCM_BitsStored, a.bits_allocated);
    if (a.bits_stored == 0 || a.bits_stored > a.bits_allocated)
        throw Error("BitsStored " + std::to_string(a.bits_stored) + " does not fit BitsAllocated " +
                    std::to_string(a.bits_allocated));
    a.high_bit = OptionalUint16(ds, DCM_HighBit, a.bits_stored - 1);
    if (a.high_bit >= a.bits_allocated || a.high_bit + 1 < a.bits_stored)
        throw Error("HighBit " + std::to_string(a.high_bit) + " does not fit BitsStored " +
                    std::to_string(a.bits_stored));
    a.is_signed = OptionalUint16(ds, DCM_PixelRepresentation, 0) == 1;
    if (ds.tagExists(DCM_NumberOfFrames)) {
        const std::string text = StringOf(ds, DCM_NumberOfFrames);
        const auto frames = ParseInteger(text);
        if (frames && *frames >= 1 && *frames <= INT32_MAX)
            a.frames = static_cast<int32_t>(*frames);
        else
            diagnostics.Warn("Number of Frames '" + text +
                             "' is not a frame count; 1 used instead");
    }
}

// A decimal attribute that may be absent; a value that cannot be read is
// replaced by fallback with a warning.
double DecimalOr(DcmItem &item, const DcmTagKey &tag, const char *name, double fallback,
                 Diagnostics &diagnostics) {
    if (!item.tagExists(tag)) return fallback;
    const std::string text = StringOf(item, tag);
    const auto value = ParseDecimal(text);
    if (value) return *value;
    diagnostics.Warn(std::string(name) + " '" + text + "' is not a number; " +
                     std::to_string(static_cast<int>(fallback)) + " used instead");
    return fallback;
}

void ReadRescale(DcmItem &ds, DicomAttributes &a, Diagnostics &diagnostics) {
    a.has_rescale = ds.tagExists(DCM_RescaleSlope) || ds.tagExists(DCM_RescaleIntercept);
    a.slope = DecimalOr(ds, DCM_RescaleSlope, "Rescale Slope", 1, diagnostics);
    a.intercept = DecimalOr(ds, DCM_RescaleIntercept, "Rescale Intercept", 0, diagnostics);
    if (a.slope == 0) {
        diagnostics.Warn("Rescale Slope 0 maps every value to one; 1 used instead");
        a.slope = 1;
    }
    a.rescale_type = StringOf(ds, DCM_RescaleType);
}

// One LUT of a Modality or VOI LUT Sequence item. A US first value mapped
// counts as signed where the LUT's inputs are (signed stored values, or
// modality values that can be negative).
StoredLut ReadLut(DcmItem &item, bool signed_inputs) {
    StoredLut lut;
    lut.explanation = StringOf(item, DCM_LUTExplanation);
    DcmElement *descriptor = nullptr;
    if (item.findAndGetElement(DCM_LUTDescriptor, descriptor).bad() || descriptor->getVM() != 3) {
        lut.problem = "its LUT Descriptor is missing or does not hold three values";
        return lut;
    }
    Uint16 d[3] = {};
    for (unsigned long i = 0; i < 3; ++i) {
        if (descriptor->ident() == EVR_SS) {
            Sint16 s = 0;
            descriptor->getSint16(s, i);
            d[i] = static_cast<Uint16>(s);
        } else {
            descriptor->getUint16(d[i], i);
        }
    }
    lut.entries = d[0] == 0 ? 65536u : d[0];
    lut.first = (descriptor->ident() == EVR_SS || signed_inputs) ? int32_t(int16_t(d[1])) : d[1];
    lut.bits = d[2];
    if (lut.bits < 1 || lut.bits > 16) {
        lut.problem = "its LUT Descriptor gives " + std::to_string(lut.bits) + " bits per entry";
        return lut;
    }
    const Uint16 *words = nullptr;
    unsigned long count = 0;
    if (item.findAndGetUint16Array(DCM_LUTData, words, &count).bad() || words == nullptr) {
        lut.problem = "it holds no LUT Data";
        return lut;
    }
    if (count == lut.entries) {
        lut.data.assign(words, words + count);
    } else if (lut.bits <= 8 && count == (lut.entries + 1) / 2) {
        // 8-bit entries packed two to a word, the first in the low byte.
        for (uint32_t i = 0; i < lut.entries; ++i)
            lut.data.push_back(
                static_cast<uint16_t>(i % 2 ? words[i / 2] >> 8 : words[i / 2] & 0xff));
    } else {
        lut.problem = "its LUT Data holds " + std::to_string(count) +
                      " values, the LUT Descriptor announces " + std::to_string(lut.entries);
        return lut;
    }
    const uint16_t top = static_cast<uint16_t>((1u << lut.bits) - 1);
    for (uint16_t &v : lut.data) v = std::min(v, top);
    return lut;
}

void ReadModalityLut(DcmItem &ds, DicomAttributes &a, Diagnostics &diagnostics) {
    DcmItem *item = nullptr;
    if (ds.findAndGetSequenceItem(DCM_ModalityLUTSequence, item, 0).bad()) return;
    StoredLut lut = ReadLut(*item, a.is_signed);
    const std::string rescale = a.has_rescale ? "the rescale" : "the stored values";
    if (!lut.problem.empty()) {
        diagnostics.Warn("the Modality LUT Sequence cannot be applied: " + lut.problem + "; " +
                         rescale + " used instead");
        return;
    }
    if (a.has_rescale)
        diagnostics.Warn(
            "Rescale Slope/Intercept are present beside the Modality LUT Sequence; the LUT is "
            "applied, the rescale is not");
    a.modality_lut = std::move(lut);
}

void ReadWindows(DcmItem &ds, DicomAttributes &a, Diagnostics &diagnostics) {
    const unsigned long centers = MultiplicityOf(ds, DCM_WindowCenter);
    const unsigned long widths = MultiplicityOf(ds, DCM_WindowWidth);
    const std::string function = Trimmed(StringOf(ds, DCM_VOILUTFunction));
    if (function == "LINEAR_EXACT") {
        a.function = VoiFunction::LinearExact;
    } else if (function == "SIGMOID") {
        a.function = VoiFunction::Sigmoid;
    } else if (!function.empty() && function != "LINEAR" && (centers > 0 || widths > 0)) {
        diagnostics.Warn("VOI LUT Function '" + function + "' is not known; LINEAR used instead");
    }
    for (unsigned long i = 0; i < std::max(centers, widths); ++i) {
        StoredWindow w;
        w.center_text = StringOf(ds, DCM_WindowCenter, i);
        w.width_text = StringOf(ds, DCM_WindowWidth, i);
        w.explanation = StringOf(ds, DCM_WindowCenterWidthExplanation, i);
        const auto center = ParseDecimal(w.center_text);
        const auto width = ParseDecimal(w.width_text);
        if (i >= centers || i >= widths) {
            w.problem = std::string("it has no Window ") + (i >= centers ? "Center" : "Width");
        } else if (!center) {
            w.problem = "its Window Center '" + w.center_text + "' is not a number";
        } else if (!width) {
            w.problem = "its Window Width '" + w.width_text + "' is not a number";
        } else if (a.function == VoiFunction::Linear ? *width < 1 : *width <= 0) {
            w.problem =
                "its Window Width " + w.width_text + " is below the " +
                (a.function == VoiFunction::Linear ? "minimum 1 of LINEAR" : "minimum above 0");
        }
        if (w.problem.empty()) {
            w.center = *center;
            w.width = *width;
        }
        a.windows.push_back(std::move(w));
    }
}

void ReadVoiLuts(DcmItem &ds, DicomAttributes &a) {
    // Modality values can be negative unless a Modality LUT gives them.
    bool signed_inputs = false;
    if (!a.modality_lut) {
        const double low = a.slope * a.StoredLow() + a.intercept;
        const double high = a.slope * a.StoredHigh() + a.intercept;
        signed_inputs = std::min(low, high) < 0;
    }
    DcmItem *item = nullptr;
    for (unsigned long i = 0; ds.findAndGetSequenceItem(DCM_VOILUTSequence, item, i).good(); ++i)
        a.voi_luts.push_back(ReadLut(*item, signed_inputs));
}

// The one item of a Presentation LUT Sequence: its inputs start at 0, and
// its P-values have 8 to 16 bits.
StoredLut ReadPresentationLut(DcmDataset &ds) {
    DcmSequenceOfItems *sequence = nullptr;
    DcmItem *item = nullptr;
    StoredLut lut;
    if (ds.findAndGetSequence(DCM_PresentationLUTSequence, sequence).bad() || sequence == nullptr ||
        sequence->card() == 0) {
        lut.problem = "it holds no item";
    } else if (sequence->card() > 1) {
        lut.problem = "it holds " + std::to_string(sequence->card()) + " items, not one";
    } else if ((item = sequence->getItem(0)) != nullptr) {
        lut = ReadLut(*item, false);
    }
    if (!lut.problem.empty()) return lut;
    if (lut.first != 0)
        lut.problem =
            "its LUT Descriptor maps inputs from " + std::to_string(lut.first) + ", not from 0";
    else if (lut.bits < 8)
        lut.problem =
            "its LUT Descriptor gives " + std::to_string(lut.bits) + " bits per entry (8 to 16)";
    return lut;
}

void ReadPresentation(DcmDataset &ds, DicomAttributes &a, Diagnostics &diagnostics) {
    a.presentation_shape = Trimmed(StringOf(ds, DCM_PresentationLUTShape));
    bool inverse_shape = a.presentation_shape == "INVERSE";
    if (!a.presentation_shape.empty() && !inverse_shape && a.presentation_shape != "IDENTITY")
        diagnostics.Warn("Presentation LUT Shape '" + a.presentation_shape +
                         "' is not known; IDENTITY used instead");
    // MONOCHROME1 is shown inverted; its Presentation LUT Shape is INVERSE
    // by definition, and IDENTITY there would contradict the image.
    a.inverse = a.photometric == "MONOCHROME1" || inverse_shape;
    if (!ds.tagExists(DCM_PresentationLUTSequence)) return;
    a.presentation_lut = ReadPresentationLut(ds);
    const std::string &problem = a.presentation_lut->problem;
    if (!problem.empty()) {
        diagnostics.Warn("the Presentation LUT Sequence cannot be applied: " + problem + "; " +
                         (a.inverse ? "INVERSE" : "IDENTITY") + " used instead");
        return;
    }
    // The sequence and the shape exclude each other: each is required only
    // where the other is absent.
    if (!a.presentation_shape.empty())
        diagnostics.Warn("Presentation LUT Shape '" + a.presentation_shape +
                         "' is present beside the Presentation LUT Sequence; the sequence is "
                         "applied, the shape is not");
    // Its P-values are the display's: 0 is the least light, whatever the
    // photometric interpretation.
    a.inverse = false;
}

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

// Multi-frame images of the enhanced kind keep the rescale and the windows
// (or their LUTs) in functional groups: the frame's own (Per-frame
// Functional Groups), else those shared by all frames, else the data set's
// top level.
DcmItem &GroupOf(DcmDataset &ds, const DcmTagKey &group, int32_t frame) {
    DcmItem *frames = nullptr, *item = nullptr;
    if (ds.findAndGetSequenceItem(DCM_PerFrameFunctionalGroupsSequence, frames, frame).good() &&
        frames->findAndGetSequenceItem(group, item, 0).good())
        return *item;
    if (ds.findAndGetSequenceItem(DCM_SharedFunctionalGroupsSequence, frames, 0).good() &&
        frames->findAndGetSequenceItem(group, item, 0).good())
        return *item;
    return ds;
}

bool FramesDiffer(DcmDataset &ds) {
    DcmItem *frames = nullptr, *item = nullptr;
    for (unsigned long i = 0;
         ds.findAndGetSequenceItem(DCM_PerFrameFunctionalGroupsSequence, frames, i).good(); ++i)
        for (const DcmTagKey &group :
             {DCM_PixelValueTransformationSequence, DCM_FrameVOILUTSequence})
            if (frames->findAndGetSequenceItem(group, item, 0).good()) return true;
    return false;
}

}  // namespace

std::optional<double> ParseDecimal(const std::string &text) {
    std::string t = Trimmed(text);
    if (!t.empty() && t[0] == '+') t.erase(0, 1);
    double value = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

bool IsHighThroughputJpeg2000(const std::string &uid) {
    return uid == "1.2.840.10008.1.2.4.201" || uid == "1.2.840.10008.1.2.4.202" ||
           uid == "1.2.840.10008.1.2.4.203";
}

DicomAttributes ReadAttributes(DcmFileFormat &file, Diagnostics &diagnostics, int32_t frame) {
    DcmDataset &ds = *file.getDataset();
    DicomAttributes a;
    a.photometric = Trimmed(StringOf(ds, DCM_PhotometricInterpretation));
    if (!ds.tagExists(DCM_PhotometricInterpretation) &&
        !file.getMetaInfo()->tagExists(DCM_TransferSyntaxUID)) {
        // ACR-NEMA data (no meta information) may predate the attribute;
        // its images are grayscale, low values dark. Put into the data set
        // too, where the toolkit's frame reader looks for it.
        a.photometric = "MONOCHROME2";
        ds.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
        diagnostics.Warn(
            "Photometric Interpretation is absent (ACR-NEMA data); MONOCHROME2 "
            "used instead");
    }
    CheckGrayscale(ds, a.photometric);
    ReadPixelModule(ds, a, diagnostics);
    DcmItem &modality = GroupOf(ds, DCM_PixelValueTransformationSequence, frame);
    ReadRescale(modality, a, diagnostics);
    ReadModalityLut(modality, a, diagnostics);
    DcmItem &voi = GroupOf(ds, DCM_FrameVOILUTSequence, frame);
    ReadWindows(voi, a, diagnostics);
    ReadVoiLuts(voi, a);
    ReadPresentation(ds, a, diagnostics);
    a.padding = PaddingRange(ds);
    a.frames_differ = FramesDiffer(ds);
    const DcmXfer xfer(ds.getOriginalXfer());
    a.transfer_syntax_uid = xfer.getXferID();
    a.transfer_syntax_name = xfer.getXferName();
    a.encapsulated = xfer.isEncapsulated();
    // The toolkit does not know the High-Throughput JPEG 2000 syntaxes; the
    // meta header names them, and OpenJPEG decodes their frames.
    const std::string meta_uid = Trimmed(StringOf(*file.getMetaInfo(), DCM_TransferSyntaxUID));
    if (IsHighThroughputJpeg2000(meta_uid)) {
        a.transfer_syntax_uid = meta_uid;
        a.transfer_syntax_name = "High-Throughput JPEG 2000";
        a.encapsulated = true;
    }
    return a;
}

}  // namespace quelix
