/*
 * Turns a data set's DICOM attributes into the DicomAttributes that the display code works from.
 * ReadDisplayAttributes runs the steps in a fixed order, since later ones use what earlier ones
 * stored: the sample format decides how LUT descriptors are read, and the rescale and Modality LUT
 * decide whether VOI LUT inputs are signed. An image that cannot be shown ends in a thrown Error,
 * while an unusable optional value is replaced with a warning. Windows, VOI LUTs and a
 * Presentation LUT that cannot be used are kept with a problem text, so code using them must look
 * at that first.
 */
#include "read_attributes.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "read_colour.h"
#include "types.h"

namespace quelix {
namespace {

// Accepts a leading plus, which from_chars itself refuses, and surrounding spaces. Anything left
// over after the number, or a value beyond 64 bits, gives nullopt.
std::optional<int64_t> ParseInteger(const std::string &text) {
    std::string t = Trimmed(text);
    if (!t.empty() && t[0] == '+') t.erase(0, 1);
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return value;
}

// The whole of t as a double, read as from_chars reads it (decimal, no
// spaces, out-of-range values refused). Where the standard library lacks a
// floating from_chars (libc++ before 17: the WebAssembly build), strtod on
// text of that form only.
bool ReadDouble(const std::string &t, double &value) {
#if defined(__cpp_lib_to_chars)
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    return ec == std::errc() && end == t.data() + t.size();
#else
    // Returns the index of the first non-digit at or after i, so an unchanged index means there
    // were no digits.
    const auto digits = [&t](size_t i) {
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
        return i;
    };
    size_t i = t.empty() || t[0] != '-' ? 0 : 1;
    const size_t whole = digits(i);
    size_t end = whole;
    if (end < t.size() && t[end] == '.') end = digits(end + 1);
    // True when at least one digit follows the point. For ".5" whole is 0 and end is 2, so it
    // passes; for "." end is 1 and the text is refused below. "5." passes through its whole
    // digits.
    const bool fraction = end > whole + 1;
    if (whole == i && !fraction) return false;  // no digit
    if (end < t.size() && (t[end] == 'e' || t[end] == 'E')) {
        // Worth 1 when a sign follows the e, and added to the index as a number. "1e+5" has its
        // exponent digits at 3; "1e" and "1e+" have none and are refused.
        const size_t sign = end + 1 < t.size() && (t[end + 1] == '+' || t[end + 1] == '-');
        const size_t exponent = end + 1 + sign;
        end = digits(exponent);
        if (end == exponent) return false;
    }
    if (end != t.size()) return false;
    // strtod sets errno on a range error but does not clear it on success, so an older ERANGE
    // would otherwise refuse a good number.
    errno = 0;
    value = std::strtod(t.c_str(), nullptr);
    return errno != ERANGE;
#endif
}

uint16_t RequiredUint16(const AttributeSource &item, uint32_t tag, const char *name) {
    const auto value = item.Unsigned16(tag);
    if (!value) throw Error(std::string("no ") + name + " attribute");
    return *value;
}

uint16_t OptionalUint16(const AttributeSource &item, uint32_t tag, uint16_t fallback) {
    return item.Unsigned16(tag).value_or(fallback);
}

// A US or SS value, as the value representation says.
std::optional<int32_t> WordOf(const AttributeSource &item, uint32_t tag, unsigned long pos = 0) {
    // The signed reading is tried first, and the unsigned one is used when it yields nothing.
    // Widening to int32_t keeps both ranges intact, -32768 to 65535.
    if (const auto s = item.Signed16(tag, pos)) return *s;
    if (const auto u = item.Unsigned16(tag, pos)) return *u;
    return std::nullopt;
}

// Refuses what the renderer cannot show as one grayscale sample per pixel.
void CheckGrayscale(const AttributeSource &ds, const std::string &photometric) {
    if (!ds.Has(tag::kPixelData) && !ds.Has(tag::kFloatPixelData) &&
        !ds.Has(tag::kDoubleFloatPixelData))
        throw Error("the file holds no pixel data");
    // Colour has to leave here, before the checks below that demand one sample per pixel and a
    // MONOCHROME interpretation.
    if (IsColourImage(ds, photometric)) return;  // ReadColourAttributes checks it
    const uint16_t samples = OptionalUint16(ds, tag::kSamplesPerPixel, 1);
    if (samples != 1)
        throw Error("colour images are not supported (" + std::to_string(samples) +
                    " samples per pixel, " + photometric + ")");
    if (photometric != "MONOCHROME1" && photometric != "MONOCHROME2")
        throw Error("photometric interpretation '" + photometric +
                    "' is not supported (MONOCHROME1 or MONOCHROME2 only)");
}

// Float Pixel Data holds 32-bit, Double Float Pixel Data 64-bit IEEE
// values; Bits Stored, High Bit and Pixel Representation do not apply.
void ReadFloatModule(const AttributeSource &ds, DicomAttributes &a) {
    // Reached when there is no integer Pixel Data. CheckGrayscale has made sure that one of the
    // three kinds is present, so not single means Double Float.
    const bool single = ds.Has(tag::kFloatPixelData);
    if (single && ds.Has(tag::kDoubleFloatPixelData))
        throw Error("the file holds both Float and Double Float Pixel Data");
    const uint16_t bits = single ? 32 : 64;
    if (a.bits_allocated != bits)
        throw Error(std::string(single ? "Float" : "Double Float") + " Pixel Data needs " +
                    "BitsAllocated " + std::to_string(bits) + ", the file gives " +
                    std::to_string(a.bits_allocated));
    a.float_samples = true;
    // Filled in from the sample size, since the attributes that normally give these values do not
    // apply to floats.
    a.bits_stored = bits;
    a.high_bit = uint16_t(bits - 1);
    a.is_signed = true;
}

void ReadPixelModule(const AttributeSource &ds, DicomAttributes &a) {
    a.rows = RequiredUint16(ds, tag::kRows, "Rows");
    a.columns = RequiredUint16(ds, tag::kColumns, "Columns");
    a.bits_allocated = RequiredUint16(ds, tag::kBitsAllocated, "BitsAllocated");
    if (a.rows == 0 || a.columns == 0) throw Error("the image has no pixels (Rows or Columns 0)");
    if (a.columns > 32767 || a.rows > 32767)
        throw Error("images beyond 32767 pixels a side are not supported");
    // Integer Pixel Data takes precedence: the float attributes are looked at when it is absent.
    if (!ds.Has(tag::kPixelData)) {
        ReadFloatModule(ds, a);
        return;
    }
    if (a.bits_allocated != 1 && a.bits_allocated != 8 && a.bits_allocated != 16 &&
        a.bits_allocated != 32)
        throw Error("BitsAllocated " + std::to_string(a.bits_allocated) +
                    " is not supported (1, 8, 16 or 32)");
    a.bits_stored = OptionalUint16(ds, tag::kBitsStored, a.bits_allocated);
    // Must come before High Bit is read: its default is Bits Stored - 1, which for 0 would wrap
    // around in 16 bits.
    if (a.bits_stored == 0 || a.bits_stored > a.bits_allocated)
        throw Error("BitsStored " + std::to_string(a.bits_stored) + " does not fit BitsAllocated " +
                    std::to_string(a.bits_allocated));
    a.high_bit = OptionalUint16(ds, tag::kHighBit, a.bits_stored - 1);
    // The samples need bits_stored bits at and below high_bit. Bits Stored 12 with High Bit 10
    // leaves 11 and is refused; without this, the lowest sample bit would lie below bit 0.
    if (a.high_bit >= a.bits_allocated || a.high_bit + 1 < a.bits_stored)
        throw Error("HighBit " + std::to_string(a.high_bit) + " does not fit BitsStored " +
                    std::to_string(a.bits_stored));
    a.is_signed = OptionalUint16(ds, tag::kPixelRepresentation, 0) == 1;
}

void ReadNumberOfFrames(const AttributeSource &ds, DicomAttributes &a, Diagnostics &diagnostics) {
    if (ds.Has(tag::kNumberOfFrames)) {
        const std::string text = ds.Text(tag::kNumberOfFrames);
        const auto frames = ParseInteger(text);
        // On failure a.frames is left as it was initialised; the limit makes the cast to int32_t
        // exact.
        if (frames && *frames >= 1 && *frames <= INT32_MAX)
            a.frames = static_cast<int32_t>(*frames);
        else
            diagnostics.Warn("Number of Frames '" + text +
                             "' is not a frame count; 1 used instead");
    }
}

// A decimal attribute that may be absent; a value that cannot be read is
// replaced by fallback with a warning.
double DecimalOr(const AttributeSource &item, uint32_t tag, const char *name, double fallback,
                 Diagnostics &diagnostics) {
    if (!item.Has(tag)) return fallback;
    const std::string text = item.Text(tag);
    const auto value = ParseDecimal(text);
    if (value) return *value;
    // The fallback is shown as an integer, which is exact for the values passed here, 1 and 0. A
    // fractional fallback would be shown cut off.
    diagnostics.Warn(std::string(name) + " '" + text + "' is not a number; " +
                     std::to_string(static_cast<int>(fallback)) + " used instead");
    return fallback;
}

void ReadRescale(const AttributeSource &ds, DicomAttributes &a, Diagnostics &diagnostics) {
    // Set by the presence of either attribute, even if its value turns out unreadable.
    // ReadModalityLut uses it to word its warnings, so this function has to run first.
    a.has_rescale = ds.Has(tag::kRescaleSlope) || ds.Has(tag::kRescaleIntercept);
    a.slope = DecimalOr(ds, tag::kRescaleSlope, "Rescale Slope", 1, diagnostics);
    a.intercept = DecimalOr(ds, tag::kRescaleIntercept, "Rescale Intercept", 0, diagnostics);
    // Also catches a readable 0 from the file: with it every stored value would become the
    // intercept and the image would be flat.
    if (a.slope == 0) {
        diagnostics.Warn("Rescale Slope 0 maps every value to one; 1 used instead");
        a.slope = 1;
    }
    a.rescale_type = ds.Text(tag::kRescaleType);
}

// One LUT of a Modality or VOI LUT Sequence item. A US first value mapped
// counts as signed where the LUT's inputs are (signed stored values, or
// modality values that can be negative).
StoredLut ReadLut(const AttributeSource &item, bool signed_inputs) {
    // A LUT that cannot be used comes back with its problem set and no data. The caller decides
    // whether to drop it, warn or keep it.
    StoredLut lut;
    lut.explanation = item.Text(tag::kLutExplanation);
    if (!item.Has(tag::kLutDescriptor) || item.Multiplicity(tag::kLutDescriptor) != 3) {
        lut.problem = "its LUT Descriptor is missing or does not hold three values";
        return lut;
    }
    // Remembers whether the descriptor is signed. The loop below casts all three values to 16
    // unsigned bits, so a count of 40000 that was read as -25536 becomes 40000 again.
    const bool ss = item.Signed16(tag::kLutDescriptor, 0).has_value();
    uint16_t d[3] = {};
    for (unsigned long i = 0; i < 3; ++i)
        d[i] = static_cast<uint16_t>(WordOf(item, tag::kLutDescriptor, i).value_or(0));
    // The count has 16 bits, and DICOM writes 65536 entries as 0.
    lut.entries = d[0] == 0 ? 65536u : d[0];
    // The same 16 bits, 0xFF9C, mean -100 for signed inputs and 65436 for unsigned ones.
    lut.first = (ss || signed_inputs) ? int32_t(int16_t(d[1])) : d[1];
    lut.bits = d[2];
    if (lut.bits < 1 || lut.bits > 16) {
        lut.problem = "its LUT Descriptor gives " + std::to_string(lut.bits) + " bits per entry";
        return lut;
    }
    const auto data = item.Words(tag::kLutData);
    if (!data) {
        lut.problem = "it holds no LUT Data";
        return lut;
    }
    const uint16_t *words = data->data();
    const size_t count = data->size();
    // The full-size form is tested first, so data of one word per entry is never taken as packed.
    // Packed data is accepted for up to 8 bits: 256 entries then take 128 words, 255 entries also
    // 128, and the word 0x0201 gives the entries 1 and 2.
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
    // Entries above the announced depth are cut to its maximum, 4095 for 12 bits, so that code
    // scaling by bits cannot leave its range.
    const uint16_t top = static_cast<uint16_t>((1u << lut.bits) - 1);
    for (uint16_t &v : lut.data) v = std::min(v, top);
    return lut;
}

void ReadModalityLut(const AttributeSource &ds, DicomAttributes &a, Diagnostics &diagnostics) {
    // Just the first item is used. Unlike VOI LUTs, an unusable Modality LUT is not stored, so
    // a.modality_lut being set means that it applies.
    const AttributeSource *item = ds.Item(tag::kModalityLutSequence, 0);
    if (item == nullptr) return;
    const std::string rescale = a.has_rescale ? "the rescale" : "the stored values";
    if (a.float_samples) {
        diagnostics.Warn("the Modality LUT Sequence cannot be indexed by floating-point values; " +
                         rescale + " used instead");
        return;
    }
    // The LUT is indexed by stored values, so their sign decides how its first input is read.
    // ReadPixelModule must already have set is_signed.
    StoredLut lut = ReadLut(*item, a.is_signed);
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

void ReadWindows(const AttributeSource &ds, DicomAttributes &a, Diagnostics &diagnostics) {
    const unsigned long centers = ds.Multiplicity(tag::kWindowCenter);
    const unsigned long widths = ds.Multiplicity(tag::kWindowWidth);
    const std::string function = Trimmed(ds.Text(tag::kVoiLutFunction));
    if (function == "LINEAR_EXACT") {
        a.function = VoiFunction::LinearExact;
    } else if (function == "SIGMOID") {
        // The function holds for all windows of the file, and an unknown name is reported just
        // when there are windows it would affect.
        a.function = VoiFunction::Sigmoid;
    } else if (!function.empty() && function != "LINEAR" && (centers > 0 || widths > 0)) {
        diagnostics.Warn("VOI LUT Function '" + function + "' is not known; LINEAR used instead");
    }
    // Runs to the longer of the two lists. Three centers with two widths give three windows, the
    // last with a problem, so a window's position still matches its number in the file.
    for (unsigned long i = 0; i < std::max(centers, widths); ++i) {
        StoredWindow w;
        w.center_text = ds.Text(tag::kWindowCenter, i);
        w.width_text = ds.Text(tag::kWindowWidth, i);
        w.explanation = ds.Text(tag::kWindowCenterWidthExplanation, i);
        const auto center = ParseDecimal(w.center_text);
        const auto width = ParseDecimal(w.width_text);
        // Tested before the parse results, so that a missing value is reported as missing and not
        // as text that is no number.
        if (i >= centers || i >= widths) {
            w.problem = std::string("it has no Window ") + (i >= centers ? "Center" : "Width");
        } else if (!center) {
            w.problem = "its Window Center '" + w.center_text + "' is not a number";
        } else if (!width) {
            // The smallest width depends on the function: 0.5 is refused under LINEAR but accepted
            // under LINEAR_EXACT and SIGMOID, which need no more than a width above 0.
            w.problem = "its Window Width '" + w.width_text + "' is not a number";
        } else if (a.function == VoiFunction::Linear ? *width < 1 : *width <= 0) {
            w.problem =
                "its Window Width " + w.width_text + " is below the " +
                (a.function == VoiFunction::Linear ? "minimum 1 of LINEAR" : "minimum above 0");
        }
        // Center and width are filled in for usable windows; the others carry just their texts and
        // the problem.
        if (w.problem.empty()) {
            w.center = *center;
            w.width = *width;
        }
        a.windows.push_back(std::move(w));
    }
}

void ReadVoiLuts(const AttributeSource &ds, DicomAttributes &a) {
    // Modality values can be negative unless a Modality LUT gives them.
    bool signed_inputs = a.float_samples;
    // Both ends are computed because a negative slope swaps them. Stored values 0..4095 with slope
    // 1 and intercept -1024 start at -1024, so inputs are signed; with slope -1 and intercept 0 it
    // is the high end, -4095, that is negative. This needs the rescale and the Modality LUT to
    // have been read.
    if (!a.modality_lut && !a.float_samples) {
        const double low = a.slope * a.StoredLow() + a.intercept;
        const double high = a.slope * a.StoredHigh() + a.intercept;
        signed_inputs = std::min(low, high) < 0;
    }
    // LUTs with a problem are stored too and without a warning here, so that an index into
    // voi_luts stays the item's index in the sequence.
    for (size_t i = 0; i < ds.Items(tag::kVoiLutSequence); ++i)
        a.voi_luts.push_back(ReadLut(*ds.Item(tag::kVoiLutSequence, i), signed_inputs));
}

// The one item of a Presentation LUT Sequence: its inputs start at 0, and
// its P-values have 8 to 16 bits.
StoredLut ReadPresentationLut(const AttributeSource &ds) {
    const size_t items = ds.Items(tag::kPresentationLutSequence);
    StoredLut lut;
    if (items == 0) {
        lut.problem = "it holds no item";
    } else if (items > 1) {
        lut.problem = "it holds " + std::to_string(items) + " items, not one";
    } else {
        // Inputs count from 0, so a US first value is read as unsigned. A signed descriptor can
        // still give a negative one, which the check of first refuses.
        lut = ReadLut(*ds.Item(tag::kPresentationLutSequence, 0), false);
    }
    // The checks below look at descriptor values, which mean something only once ReadLut has
    // accepted the LUT.
    if (!lut.problem.empty()) return lut;
    if (lut.first != 0)
        lut.problem =
            "its LUT Descriptor maps inputs from " + std::to_string(lut.first) + ", not from 0";
    else if (lut.bits < 8)
        lut.problem =
            "its LUT Descriptor gives " + std::to_string(lut.bits) + " bits per entry (8 to 16)";
    return lut;
}

void ReadPresentation(const AttributeSource &ds, DicomAttributes &a, Diagnostics &diagnostics) {
    a.presentation_shape = Trimmed(ds.Text(tag::kPresentationLutShape));
    // A shape that is not known behaves like IDENTITY, simply by leaving this false.
    bool inverse_shape = a.presentation_shape == "INVERSE";
    if (!a.presentation_shape.empty() && !inverse_shape && a.presentation_shape != "IDENTITY")
        diagnostics.Warn("Presentation LUT Shape '" + a.presentation_shape +
                         "' is not known; IDENTITY used instead");
    // MONOCHROME1 is shown inverted; its Presentation LUT Shape is INVERSE
    // by definition, and IDENTITY there would contradict the image.
    a.inverse = a.photometric == "MONOCHROME1" || inverse_shape;
    if (!ds.Has(tag::kPresentationLutSequence)) return;
    // Stored even when it has a problem, so a presentation_lut that is present is not necessarily
    // one to apply. In that case a.inverse keeps the value from the shape and photometric
    // interpretation, as the warning says.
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

// A pixel's height over its width: Pixel Aspect Ratio (vertical\horizontal),
// else Pixel Spacing (row spacing\column spacing); 0 when neither holds two
// positive numbers.
double PixelAspect(const AttributeSource &ds) {
    // The order is the preference. A ratio such as 1\0 is passed over and the spacing is tried
    // next; a spacing of 0.8\0.4 gives 2, a pixel twice as high as it is wide.
    for (const uint32_t t : {tag::kPixelAspectRatio, tag::kPixelSpacing}) {
        if (ds.Multiplicity(t) != 2) continue;
        const auto vertical = ParseDecimal(ds.Text(t, 0)), horizontal = ParseDecimal(ds.Text(t, 1));
        if (vertical && horizontal && *vertical > 0 && *horizontal > 0)
            return *vertical / *horizontal;
    }
    return 0;
}

std::optional<std::pair<int32_t, int32_t>> PaddingRange(const AttributeSource &ds) {
    const auto value = WordOf(ds, tag::kPixelPaddingValue);
    if (!value) return std::nullopt;
    // Without a limit the range is the one padding value. The limit may lie on either side of it,
    // so the pair is sorted: value -2000 with limit -2048 gives -2048 to -2000.
    const int32_t limit = WordOf(ds, tag::kPixelPaddingRangeLimit).value_or(*value);
    return std::make_pair(std::min(*value, limit), std::max(*value, limit));
}

// Multi-frame images of the enhanced kind keep the rescale and the windows
// (or their LUTs) in functional groups: the frame's own (Per-frame
// Functional Groups), else those shared by all frames, else the data set's
// top level.
const AttributeSource &GroupOf(const AttributeSource &ds, uint32_t group, int32_t frame) {
    // The frame counts from 0, and a negative one skips the per-frame groups. The choice is made
    // for the group as a whole: a frame's item that lacks an attribute is not completed from the
    // shared item or the top level.
    const AttributeSource *item = nullptr;
    if (const AttributeSource *frames =
            frame >= 0 ? ds.Item(tag::kPerFrameFunctionalGroupsSequence, size_t(frame)) : nullptr;
        frames && (item = frames->Item(group, 0)))
        return *item;
    if (const AttributeSource *shared = ds.Item(tag::kSharedFunctionalGroupsSequence, 0);
        shared && (item = shared->Item(group, 0)))
        return *item;
    return ds;
}

bool FramesDiffer(const AttributeSource &ds) {
    // Looks for the groups' presence, not their values, so frames that each repeat the same window
    // also count as different.
    for (size_t i = 0; i < ds.Items(tag::kPerFrameFunctionalGroupsSequence); ++i) {
        const AttributeSource &frame = *ds.Item(tag::kPerFrameFunctionalGroupsSequence, i);
        for (const uint32_t group :
             {tag::kPixelValueTransformationSequence, tag::kFrameVoiLutSequence})
            if (frame.Items(group) > 0) return true;
    }
    return false;
}

}  // namespace

// Accepts a leading plus and surrounding spaces. The isfinite test is needed because from_chars
// also reads "inf" and "nan", which would spoil all later arithmetic.
std::optional<double> ParseDecimal(const std::string &text) {
    std::string t = Trimmed(text);
    if (!t.empty() && t[0] == '+') t.erase(0, 1);
    double value = 0;
    if (t.empty() || !ReadDouble(t, value) || !std::isfinite(value)) return std::nullopt;
    return value;
}

DicomAttributes ReadDisplayAttributes(const AttributeSource &ds, Diagnostics &diagnostics,
                                      int32_t frame) {
    DicomAttributes a;
    a.photometric = Trimmed(ds.Text(tag::kPhotometricInterpretation));
    // Runs first because ReadPixelModule relies on some kind of pixel data being present.
    CheckGrayscale(ds, a.photometric);
    ReadPixelModule(ds, a);
    ReadNumberOfFrames(ds, a, diagnostics);
    // Colour images end here: no rescale, VOI, presentation or padding is read for them. Their
    // reading takes is_signed, so it follows the pixel module.
    if (IsColourImage(ds, a.photometric)) {
        a.colour = ReadColourAttributes(ds, a.photometric, a.is_signed, diagnostics);
        a.pixel_aspect = PixelAspect(ds);
        return a;
    }
    // The rescale and the windows are looked up separately, so a frame can have its own window and
    // still use the shared rescale.
    const AttributeSource &modality = GroupOf(ds, tag::kPixelValueTransformationSequence, frame);
    ReadRescale(modality, a, diagnostics);
    ReadModalityLut(modality, a, diagnostics);
    const AttributeSource &voi = GroupOf(ds, tag::kFrameVoiLutSequence, frame);
    ReadWindows(voi, a, diagnostics);
    // Comes after ReadModalityLut, whose result decides the sign of the VOI LUTs' inputs.
    ReadVoiLuts(voi, a);
    ReadPresentation(ds, a, diagnostics);
    if (!a.float_samples) a.padding = PaddingRange(ds);  // floats: NaN marks no value
    a.pixel_aspect = PixelAspect(ds);
    a.frames_differ = FramesDiffer(ds);
    return a;
}

// Removes spaces at both ends and nothing else; tabs and other characters stay. Text of spaces
// alone has no first character to keep and is answered before the second search.
std::string Trimmed(const std::string &text) {
    const size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

}  // namespace quelix
