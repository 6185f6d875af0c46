// Inputs of the grayscale pipeline tests, made from the sample slice's
// stored values, each written with the picture the DICOM formulas give for
// it (expected_<name>.pgm, 8-bit): stored windows with each VOI LUT
// Function, VOI LUTs, a Modality LUT, Presentation LUT Shape INVERSE,
// Presentation LUT Sequences (and malformed ones),
// unsigned 16-bit data, unreadable values, multi-frame JPEG-LS and JPEG 2000.
#include "pipeline_fixtures.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dctk.h>
#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "dicom_formulas.h"

namespace {

void Check(const OFCondition &status, const std::string &what) {
    if (status.bad()) throw std::runtime_error(what + ": " + status.text());
}

struct Slice {
    int32_t width = 0, height = 0;
    std::vector<int32_t> stored;  // signed; modality value = stored - 1024
};

Slice StoredOf(const std::string &sample) {
    DcmFileFormat file;
    Check(file.loadFile(sample.c_str()), "load " + sample);
    DcmDataset &ds = *file.getDataset();
    Uint16 rows = 0, columns = 0;
    ds.findAndGetUint16(DCM_Rows, rows);
    ds.findAndGetUint16(DCM_Columns, columns);
    const Uint16 *words = nullptr;
    unsigned long count = 0;
    Check(ds.findAndGetUint16Array(DCM_PixelData, words, &count), "pixel data");
    Slice s{columns, rows, {}};
    for (unsigned long i = 0; i < count; ++i) s.stored.push_back(static_cast<int16_t>(words[i]));
    return s;
}

void WritePgm(const std::string &path, const Slice &s, const std::function<uint8_t(int32_t)> &f) {
    std::ofstream out(path, std::ios::binary);
    out << "P5\n" << s.width << " " << s.height << "\n255\n";
    for (const int32_t v : s.stored) out.put(static_cast<char>(f(v)));
    if (!out) throw std::runtime_error("cannot write " + path);
}

// The sample with its pixel padding removed and the given changes.
class Variant {
  public:
    explicit Variant(const std::string &sample) {
        Check(file_.loadFile(sample.c_str()), "load " + sample);
        ds().findAndDeleteElement(DCM_PixelPaddingValue);
    }
    DcmDataset &ds() { return *file_.getDataset(); }
    Variant &Put(const DcmTagKey &tag, const char *value) {
        Check(ds().putAndInsertString(tag, value), "put " + DcmTag(tag).toString().substr(0));
        return *this;
    }
    void Save(const std::string &path, E_TransferSyntax xfer = EXS_LittleEndianExplicit) {
        Check(ds().chooseRepresentation(xfer, nullptr), "encode " + path);
        Check(file_.saveFile(path.c_str(), xfer), "save " + path);
    }
    DcmFileFormat &file() { return file_; }

  private:
    DcmFileFormat file_;
};

void PutLutItem(DcmItem &item, const std::vector<Uint16> &descriptor, bool signed_descriptor,
                const std::vector<Uint16> &data, const char *explanation) {
    DcmElement *d =
        signed_descriptor
            ? static_cast<DcmElement *>(new DcmSignedShort(DcmTag(DCM_LUTDescriptor, EVR_SS)))
            : static_cast<DcmElement *>(new DcmUnsignedShort(DcmTag(DCM_LUTDescriptor, EVR_US)));
    if (signed_descriptor) {
        std::vector<Sint16> s(descriptor.begin(), descriptor.end());
        Check(d->putSint16Array(s.data(), static_cast<unsigned long>(s.size())), "LUT descriptor");
    } else {
        Check(d->putUint16Array(descriptor.data(), static_cast<unsigned long>(descriptor.size())),
              "LUT descriptor");
    }
    Check(item.insert(d, true), "insert LUT descriptor");
    DcmElement *values = new DcmOtherByteOtherWord(DcmTag(DCM_LUTData, EVR_OW));
    Check(values->putUint16Array(data.data(), static_cast<unsigned long>(data.size())), "LUT data");
    Check(item.insert(values, true), "insert LUT data");
    Check(item.putAndInsertString(DCM_LUTExplanation, explanation), "LUT explanation");
}

void WriteWindows(const std::string &sample, const Slice &s, const std::string &dir) {
    // LINEAR windows: two the library's ramp expresses (a lower edge
    // c - w/2 on an integer), one it does not (odd width).
    Variant(sample)
        .Put(DCM_WindowCenter, "40\\-600\\300")
        .Put(DCM_WindowWidth, "400\\1500\\1201")
        .Put(DCM_WindowCenterWidthExplanation, "SOFT TISSUE\\LUNG\\BONE")
        .Save(dir + "/windows3.dcm");
    const int64_t c2[] = {80, -1200, 600}, w2[] = {800, 3000, 2402};  // in halves
    for (int i = 0; i < 3; ++i)
        WritePgm(dir + "/expected_windows3_" + std::to_string(i + 1) + ".pgm", s,
                 [&](int32_t v) { return formulas::Linear(c2[i], w2[i], v - 1024); });

    Variant(sample)
        .Put(DCM_WindowCenter, "40\\41")
        .Put(DCM_WindowWidth, "400\\401")
        .Put(DCM_VOILUTFunction, "LINEAR_EXACT")
        .Save(dir + "/exact.dcm");
    WritePgm(dir + "/expected_exact_1.pgm", s,
             [](int32_t v) { return formulas::LinearExact(80, 800, v - 1024); });
    WritePgm(dir + "/expected_exact_2.pgm", s,
             [](int32_t v) { return formulas::LinearExact(82, 802, v - 1024); });

    Variant(sample)
        .Put(DCM_WindowCenter, "40")
        .Put(DCM_WindowWidth, "400")
        .Put(DCM_VOILUTFunction, "SIGMOID")
        .Save(dir + "/sigmoid.dcm");
    Variant(sample)
        .Put(DCM_WindowCenter, "40")
        .Put(DCM_WindowWidth, "400")
        .Put(DCM_VOILUTFunction, "SIGMOID")
        .Put(DCM_PhotometricInterpretation, "MONOCHROME1")
        .Save(dir + "/sigmoid_mono1.dcm");
    WritePgm(dir + "/expected_sigmoid.pgm", s,
             [](int32_t v) { return formulas::Sigmoid(40, 400, v - 1024); });
}

void WriteLuts(const std::string &sample, const Slice &s, const std::string &dir) {
    // VOI LUTs: a 12-bit gamma curve from -1024 (a US descriptor, whose
    // first value counts as signed since the modality values are), and an
    // 8-bit falling ramp from -512 with an SS descriptor.
    std::vector<Uint16> gamma(4096), falling(2048);
    for (size_t i = 0; i < gamma.size(); ++i)
        gamma[i] = static_cast<Uint16>(std::lround(4095 * std::sqrt(i / 4095.0)));
    for (size_t i = 0; i < falling.size(); ++i)
        falling[i] = static_cast<Uint16>(255 - i * 255 / 2047);
    Variant voi(sample);
    DcmItem *item = nullptr;
    Check(voi.ds().findOrCreateSequenceItem(DCM_VOILUTSequence, item, 0), "VOI LUT item 1");
    PutLutItem(*item, {4096, static_cast<Uint16>(-1024), 12}, false, gamma, "GAMMA");
    Check(voi.ds().findOrCreateSequenceItem(DCM_VOILUTSequence, item, 1), "VOI LUT item 2");
    PutLutItem(*item, {2048, static_cast<Uint16>(-512), 8}, true, falling, "FALLING");
    // A third of 65536 entries (descriptor 0) over every 16-bit value.
    std::vector<Uint16> full(65536);
    for (size_t i = 0; i < full.size(); ++i) full[i] = static_cast<Uint16>(65535 - i);
    Check(voi.ds().findOrCreateSequenceItem(DCM_VOILUTSequence, item, 2), "VOI LUT item 3");
    PutLutItem(*item, {0, 32768, 16}, false, full, "FULL");
    voi.Save(dir + "/voilut.dcm");
    WritePgm(dir + "/expected_voilut_1.pgm", s,
             [&](int32_t v) { return formulas::Lut(gamma, -1024, 12, v - 1024); });
    WritePgm(dir + "/expected_voilut_2.pgm", s,
             [&](int32_t v) { return formulas::Lut(falling, -512, 8, v - 1024); });
    WritePgm(dir + "/expected_voilut_3.pgm", s,
             [&](int32_t v) { return formulas::Lut(full, -32768, 16, v - 1024); });

    // A Modality LUT (stored -> stored^2 / 256) in place of the rescale,
    // and a LINEAR window in its units.
    std::vector<Uint16> square(4096);
    for (size_t i = 0; i < square.size(); ++i) square[i] = static_cast<Uint16>(i * i / 256);
    Variant modality(sample);
    modality.ds().findAndDeleteElement(DCM_RescaleIntercept);
    modality.ds().findAndDeleteElement(DCM_RescaleSlope);
    Check(modality.ds().findOrCreateSequenceItem(DCM_ModalityLUTSequence, item, 0), "Modality LUT");
    PutLutItem(*item, {4096, 0, 16}, false, square, "SQUARE");
    modality.Put(DCM_WindowCenter, "4000").Put(DCM_WindowWidth, "8000").Save(dir + "/modlut.dcm");
    WritePgm(dir + "/expected_modlut.pgm", s, [&](int32_t v) {
        return formulas::Linear(8000, 16000, square[static_cast<size_t>(v)]);
    });
    // The same beside a rescale, which the LUT overrides (with a warning).
    modality.Put(DCM_RescaleIntercept, "-1024").Put(DCM_RescaleSlope, "1");
    modality.Save(dir + "/modlut_rescale.dcm");

    Variant(sample).Put(DCM_PresentationLUTShape, "INVERSE").Save(dir + "/inverse.dcm");
}

// A curve of entries P-values of bits bits: round(top (i / (entries - 1))^power).
std::vector<Uint16> Curve(size_t entries, int bits, double power) {
    const double top = double((1u << bits) - 1);
    std::vector<Uint16> data(entries);
    for (size_t i = 0; i < entries; ++i)
        data[i] = static_cast<Uint16>(std::lround(top * std::pow(i / double(entries - 1), power)));
    return data;
}

void PutPresentationLut(Variant &file, const std::vector<Uint16> &descriptor,
                        const std::vector<Uint16> &data, const char *explanation) {
    DcmItem *item = nullptr;
    Check(file.ds().findOrCreateSequenceItem(DCM_PresentationLUTSequence, item, 0),
          "Presentation LUT");
    PutLutItem(*item, descriptor, false, data, explanation);
}

// Presentation LUT Sequences: the VOI's output range mapped linearly onto
// the LUT's inputs, its P-values scaled to 0 .. 255. An identity-like
// 12-bit LUT beside two windows, 8-bit and 16-bit gamma curves (the 16-bit
// one of 65536 entries, descriptor 0) after a window, a VOI LUT, the full
// range and the command line's window; MONOCHROME1 and a Presentation LUT
// Shape beside it change nothing (its P-values are the display's).
void WritePresentation(const std::string &sample, const Slice &s, const std::string &dir) {
    std::vector<Uint16> identity(4096);
    for (size_t i = 0; i < identity.size(); ++i) identity[i] = static_cast<Uint16>(i);
    Variant two(sample);
    PutPresentationLut(two, {4096, 0, 12}, identity, "IDENTITY");
    two.Put(DCM_WindowCenter, "40\\-600").Put(DCM_WindowWidth, "400\\1500");
    two.Save(dir + "/presentation_lut.dcm");
    WritePgm(dir + "/expected_presentation_lut.pgm", s, [&](int32_t v) {
        return formulas::Presentation(identity, 12, formulas::LinearTo(80, 800, v - 1024, 4095));
    });
    WritePgm(dir + "/expected_presentation_lut_2.pgm", s, [&](int32_t v) {
        return formulas::Presentation(identity, 12,
                                      formulas::LinearTo(-1200, 3000, v - 1024, 4095));
    });

    const std::vector<Uint16> gamma8 = Curve(256, 8, 1 / 2.2), square16 = Curve(65536, 16, 2);
    const auto window = [](Variant v) {
        return v.Put(DCM_WindowCenter, "40").Put(DCM_WindowWidth, "400");
    };
    Variant eight(sample);
    PutPresentationLut(eight, {256, 0, 8}, gamma8, "GAMMA 2.2");
    Variant(eight).Save(dir + "/plut_range.dcm");
    window(eight).Save(dir + "/plut_gamma8.dcm");
    window(eight).Put(DCM_PhotometricInterpretation, "MONOCHROME1").Save(dir + "/plut_mono1.dcm");
    window(eight).Put(DCM_PresentationLUTShape, "INVERSE").Save(dir + "/plut_shape.dcm");
    for (const char *name : {"plut_gamma8", "plut_mono1", "plut_shape"})
        WritePgm(dir + "/expected_" + name + ".pgm", s, [&](int32_t v) {
            return formulas::Presentation(gamma8, 8, formulas::LinearTo(80, 800, v - 1024, 255));
        });
    Variant sixteen(sample);
    PutPresentationLut(sixteen, {0, 0, 16}, square16, "SQUARE");
    window(sixteen).Save(dir + "/plut_gamma16.dcm");
    WritePgm(dir + "/expected_plut_gamma16.pgm", s, [&](int32_t v) {
        return formulas::Presentation(square16, 16, formulas::LinearTo(80, 800, v - 1024, 65535));
    });

    // The full range: the slice's modality values low .. high, low black and
    // high white.
    const auto [low, high] = std::minmax_element(s.stored.begin(), s.stored.end());
    WritePgm(dir + "/expected_plut_range.pgm", s, [&](int32_t v) {
        return formulas::Presentation(gamma8, 8,
                                      formulas::RampTo(*low - 1024, *high - *low, v - 1024, 255));
    });
    // The command line's window: the library's ramp, unrounded, onto the inputs.
    WritePgm(dir + "/expected_plut_own.pgm", s, [&](int32_t v) {
        return formulas::Presentation(
            gamma8, 8, formulas::RampTo(formulas::LowerEdge(40, 400), 400, v - 1024, 255));
    });
    // The display value of each of the 256 inputs: a double window's bytes
    // are those inputs.
    std::ofstream curve(dir + "/plut_gamma8_curve.pgm", std::ios::binary);
    curve << "P5\n256 1\n255\n";
    for (int64_t i = 0; i < 256; ++i)
        curve.put(static_cast<char>(formulas::Presentation(gamma8, 8, i)));
    if (!curve) throw std::runtime_error("cannot write the curve");
    // A 12-bit VOI LUT's output range 0 .. 4095 onto the 256 inputs.
    const std::vector<Uint16> root = Curve(4096, 12, 0.5);
    Variant voi(eight);
    DcmItem *item = nullptr;
    Check(voi.ds().findOrCreateSequenceItem(DCM_VOILUTSequence, item, 0), "VOI LUT");
    PutLutItem(*item, {4096, static_cast<Uint16>(-1024), 12}, false, root, "ROOT");
    voi.Save(dir + "/plut_voilut.dcm");
    WritePgm(dir + "/expected_plut_voilut.pgm", s, [&](int32_t v) {
        const Uint16 entry = root[size_t(std::clamp(v, 0, 4095))];  // x - (-1024)
        return formulas::Presentation(gamma8, 8, formulas::RoundHalfUp(entry * 255, 4095));
    });
}

// Presentation LUT Sequences that cannot be applied, beside the window
// 40/400: each is ignored with a warning (and the window alone shown).
void WriteBadPresentation(const std::string &sample, const std::string &dir) {
    const struct {
        const char *name;
        std::vector<Uint16> descriptor;
        size_t values;  // of LUT Data
        int items;
    } cases[] = {
        {"plut_bad_descriptor", {256, 0}, 256, 1}, {"plut_short_data", {4096, 0, 12}, 4000, 1},
        {"plut_long_data", {256, 0, 8}, 300, 1},   {"plut_bits_low", {256, 0, 7}, 256, 1},
        {"plut_bits_high", {256, 0, 17}, 256, 1},  {"plut_first_mapped", {256, 5, 8}, 256, 1},
        {"plut_two_items", {256, 0, 8}, 256, 2},   {"plut_no_item", {256, 0, 8}, 256, 0},
        {"plut_no_data", {256, 0, 8}, 0, 1},
    };
    for (const auto &c : cases) {
        Variant file(sample);
        file.Put(DCM_WindowCenter, "40").Put(DCM_WindowWidth, "400");
        if (c.items == 0)
            Check(file.ds().insertEmptyElement(DCM_PresentationLUTSequence), "empty sequence");
        for (int i = 0; i < c.items; ++i) {
            DcmItem *item = nullptr;
            Check(file.ds().findOrCreateSequenceItem(DCM_PresentationLUTSequence, item, i),
                  "Presentation LUT item");
            PutLutItem(*item, c.descriptor, false,
                       std::vector<Uint16>(std::max<size_t>(c.values, 1), 9), "BAD");
            if (c.values == 0) item->findAndDeleteElement(DCM_LUTData);
        }
        file.Save(dir + "/" + c.name + ".dcm");
    }
}

// Unsigned 16-bit stored values 20 * stored + 20000 (22560 .. 63820), no
// rescale: a LINEAR window the library's ramp expresses once moved into 16
// bits, one it does not, and the library ramp of --level 40000 --width 20000.
void WriteUnsigned(const std::string &sample, const Slice &s, const std::string &dir) {
    Variant u(sample);
    std::vector<Uint16> words;
    for (const int32_t v : s.stored) words.push_back(static_cast<Uint16>(20 * v + 20000));
    Check(u.ds().putAndInsertUint16Array(DCM_PixelData, words.data(), words.size()), "pixels");
    Check(u.ds().putAndInsertUint16(DCM_PixelRepresentation, 0), "PixelRepresentation");
    u.ds().findAndDeleteElement(DCM_RescaleIntercept);
    u.ds().findAndDeleteElement(DCM_RescaleSlope);
    u.Put(DCM_WindowCenter, "40000\\40000.5").Put(DCM_WindowWidth, "20000\\20001");
    u.Save(dir + "/unsigned.dcm");
    auto value = [](int32_t v) { return 20 * int64_t(v) + 20000; };
    WritePgm(dir + "/expected_unsigned_1.pgm", s,
             [&](int32_t v) { return formulas::Linear(80000, 40000, value(v)); });
    WritePgm(dir + "/expected_unsigned_2.pgm", s,
             [&](int32_t v) { return formulas::Linear(80001, 40002, value(v)); });
    WritePgm(dir + "/expected_unsigned_own.pgm", s,
             [&](int32_t v) { return formulas::LibraryRamp(40000, 20000, value(v)); });
}

// The sample's stored values spread over a span, as stored values of their
// own (no rescale, no window); span[0] .. span[1] exactly reached.
std::vector<int64_t> Spread(const Slice &s, int64_t from, int64_t to) {
    const auto [low, high] = std::minmax_element(s.stored.begin(), s.stored.end());
    std::vector<int64_t> values;
    for (const int32_t v : s.stored)
        values.push_back(from + (v - *low) * (to - from) / (*high - *low));
    return values;
}

void PutStored(Variant &file, const std::vector<int64_t> &values, bool is_signed) {
    std::vector<Uint16> words;
    for (const int64_t v : values) words.push_back(static_cast<Uint16>(v & 0xffff));
    Check(file.ds().putAndInsertUint16Array(DCM_PixelData, words.data(), words.size()), "pixels");
    Check(file.ds().putAndInsertUint16(DCM_PixelRepresentation, is_signed ? 1 : 0), "sign");
    file.ds().findAndDeleteElement(DCM_RescaleIntercept);
    file.ds().findAndDeleteElement(DCM_RescaleSlope);
}

void WritePicture(const std::string &path, const Slice &s, const std::vector<int64_t> &values,
                  const std::function<uint8_t(int64_t)> &f) {
    std::ofstream out(path, std::ios::binary);
    out << "P5\n" << s.width << " " << s.height << "\n255\n";
    for (const int64_t v : values) out.put(static_cast<char>(f(v)));
    if (!out) throw std::runtime_error("cannot write " + path);
}

// Full ranges wider than the library's window: unsigned 0 .. 65535 and
// signed -20000 .. 20000 with no window, the lowest value black and the
// highest white; and --level/--width over all of 0 .. 65535.
void WriteFullRange(const std::string &sample, const Slice &s, const std::string &dir) {
    const struct {
        const char *name;
        int64_t from, to;
    } spans[] = {{"full_unsigned", 0, 65535}, {"full_signed", -20000, 20000}};
    for (const auto &span : spans) {
        const std::vector<int64_t> values = Spread(s, span.from, span.to);
        Variant file(sample);
        PutStored(file, values, span.from < 0);
        file.Save(dir + "/" + span.name + ".dcm");
        WritePicture(dir + "/expected_" + span.name + ".pgm", s, values, [&](int64_t x) {
            return static_cast<uint8_t>(formulas::RampTo(span.from, span.to - span.from, x, 255));
        });
    }
    WritePicture(dir + "/expected_full_unsigned_own.pgm", s, Spread(s, 0, 65535),
                 [](int64_t x) { return formulas::LibraryRamp(32768, 65535, x); });
}

// Pixel Padding Value on the sample's lowest stored value (the air around
// the body), under MONOCHROME2 and MONOCHROME1: padding shows black in both;
// the others by the full range of the rest, by a window, by a SIGMOID table.
void WritePadding(const std::string &sample, const Slice &s, const std::string &dir) {
    const auto [low, high] = std::minmax_element(s.stored.begin(), s.stored.end());
    int32_t second = *high;  // the lowest value that is not padding
    for (const int32_t v : s.stored)
        if (v > *low) second = std::min(second, v);
    for (const char *photometric : {"MONOCHROME2", "MONOCHROME1"}) {
        const bool inverted = std::string(photometric) == "MONOCHROME1";
        const std::string name = std::string("padding_") + (inverted ? "mono1" : "mono2");
        Variant file(sample);
        Check(file.ds().putAndInsertSint16(DCM_PixelPaddingValue, static_cast<Sint16>(*low)),
              "padding");
        file.Put(DCM_PhotometricInterpretation, photometric).Save(dir + "/" + name + ".dcm");
        file.Put(DCM_WindowCenter, "40").Put(DCM_WindowWidth, "400");
        file.Put(DCM_VOILUTFunction, "SIGMOID").Save(dir + "/" + name + "_sigmoid.dcm");
        const auto shown = [&](std::function<uint8_t(int32_t)> f) {
            return [=, low = *low](int32_t v) -> uint8_t {
                if (v == low) return 0;
                return inverted ? uint8_t(255 - f(v)) : f(v);
            };
        };
        WritePgm(dir + "/expected_" + name + ".pgm", s, shown([&](int32_t v) {
                     return uint8_t(formulas::RampTo(second, *high - second, v, 255));
                 }));
        WritePgm(dir + "/expected_" + name + "_window.pgm", s,
                 shown([](int32_t v) { return formulas::LibraryRamp(40, 400, v - 1024); }));
        WritePgm(dir + "/expected_" + name + "_sigmoid.pgm", s,
                 shown([](int32_t v) { return formulas::Sigmoid(40, 400, v - 1024); }));
    }
}

// The nearest-rank percentile of values: the ceil(p n / 100)-th smallest
// (the smallest for p = 0).
int32_t Percentile(std::vector<int32_t> values, double p) {
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<size_t>(std::ceil(p * double(values.size()) / 100));
    return values[std::max<size_t>(rank, 1) - 1];
}

// --function windows on the command line (fractional where the function
// allows), on the sample and on unsigned data moved into 16 bits; --auto
// percentile windows, on the sample and without the padding of the
// MONOCHROME1 padding file.
void WriteCommandLineWindows(const Slice &s, const std::string &dir) {
    WritePgm(dir + "/expected_function_linear.pgm", s,
             [](int32_t v) { return formulas::Linear(81, 802, v - 1024); });
    WritePgm(dir + "/expected_function_exact.pgm", s,
             [](int32_t v) { return formulas::LinearExact(81, 802, v - 1024); });
    WritePgm(dir + "/expected_function_unsigned.pgm", s,
             [](int32_t v) { return formulas::Linear(80001, 40002, 20 * int64_t(v) + 20000); });
    const auto low = Percentile(s.stored, 1), high = Percentile(s.stored, 99);
    WritePgm(dir + "/expected_auto_percentile.pgm", s, [&](int32_t v) {
        return static_cast<uint8_t>(formulas::RampTo(low, high - low, v, 255));
    });
    const int32_t padding = *std::min_element(s.stored.begin(), s.stored.end());
    std::vector<int32_t> kept;
    for (const int32_t v : s.stored)
        if (v != padding) kept.push_back(v);
    const auto kept_low = Percentile(kept, 5), kept_high = Percentile(kept, 95);
    WritePgm(dir + "/expected_auto_padding_mono1.pgm", s, [&](int32_t v) {
        if (v == padding) return uint8_t(0);
        return uint8_t(255 - formulas::RampTo(kept_low, kept_high - kept_low, v, 255));
    });
}

// Pixels twice as tall as wide by Pixel Spacing, and half as tall by Pixel
// Aspect Ratio beside a square Pixel Spacing (the ratio counts).
void WriteAspect(const std::string &sample, const std::string &dir) {
    Variant(sample).Put(DCM_PixelSpacing, "0.8\\0.4").Save(dir + "/aspect_tall.dcm");
    Variant(sample)
        .Put(DCM_PixelSpacing, "0.5\\0.5")
        .Put(DCM_PixelAspectRatio, "1\\2")
        .Save(dir + "/aspect_wide.dcm");
}

// A 16-bit PGM (maxval 65535) of f over values, the expectation of a
// --bits 16 picture.
void WritePgm16(const std::string &path, const Slice &s, const std::vector<int64_t> &values,
                const std::function<uint16_t(int64_t)> &f) {
    std::ofstream out(path, std::ios::binary);
    out << "P5\n" << s.width << " " << s.height << "\n65535\n";
    for (const int64_t v : values) {
        const uint16_t y = f(v);
        out.put(static_cast<char>(y >> 8)).put(static_cast<char>(y & 0xff));
    }
    if (!out) throw std::runtime_error("cannot write " + path);
}

// --bits 16: the display value scaled to 0 .. 65535 by the same formulas, for
// the library's windows (the file's, --level/--width), a table the tool
// builds (SIGMOID, --function), the full range of 0 .. 65535 (the values
// themselves), MONOCHROME1 with padding, and a Presentation LUT.
void WriteWide(const Slice &s, const std::string &dir) {
    std::vector<int64_t> stored(s.stored.begin(), s.stored.end());
    const int32_t padding = *std::min_element(s.stored.begin(), s.stored.end());
    const std::vector<Uint16> gamma8 = Curve(256, 8, 1 / 2.2);
    const struct {
        const char *name;
        std::function<uint16_t(int64_t)> f;  // of the stored value
    } cases[] = {
        {"wide_window",
         [](int64_t v) { return uint16_t(formulas::LinearTo(80, 800, v - 1024, 65535)); }},
        {"wide_own",
         [](int64_t v) {
             return uint16_t(formulas::RampTo(formulas::LowerEdge(40, 400), 400, v - 1024, 65535));
         }},
        {"wide_sigmoid", [](int64_t v) { return formulas::Sigmoid16(40, 400, double(v - 1024)); }},
        {"wide_function",
         [](int64_t v) { return uint16_t(formulas::LinearTo(81, 802, v - 1024, 65535)); }},
        {"wide_padding_mono1",
         [padding](int64_t v) {
             if (v == padding) return uint16_t(0);
             return uint16_t(65535 -
                             formulas::RampTo(formulas::LowerEdge(40, 400), 400, v - 1024, 65535));
         }},
        {"wide_plut",
         [&gamma8](int64_t v) {
             return formulas::Presentation16(gamma8, 8, formulas::LinearTo(80, 800, v - 1024, 255));
         }},
    };
    for (const auto &c : cases) WritePgm16(dir + "/expected_" + c.name + ".pgm", s, stored, c.f);
    WritePgm16(dir + "/expected_wide_full.pgm", s, Spread(s, 0, 65535),
               [](int64_t v) { return uint16_t(v); });
}

void WriteUnreadable(const std::string &sample, const std::string &dir) {
    Variant(sample)
        .Put(DCM_RescaleSlope, "abc")
        .Put(DCM_WindowCenter, "40")
        .Put(DCM_WindowWidth, "abc")
        .Save(dir + "/bad_slope_width.dcm");
    Variant(sample)
        .Put(DCM_RescaleIntercept, "abc")
        .Put(DCM_NumberOfFrames, "2147483648")
        .Save(dir + "/bad_intercept_frames.dcm");
    // Readable, but modality values far beyond 64 bits.
    Variant(sample).Put(DCM_RescaleSlope, "1e300").Save(dir + "/huge_slope.dcm");
    Variant(sample)
        .Put(DCM_VOILUTFunction, "CUBIC")
        .Put(DCM_WindowCenter, "40")
        .Put(DCM_WindowWidth, "400")
        .Save(dir + "/bad_function.dcm");
}

// Frames: the sample, a blank frame, the sample again.
std::vector<Uint16> ThreeFrames(const Slice &s) {
    std::vector<Uint16> words(3 * s.stored.size(), 0);
    for (size_t i = 0; i < s.stored.size(); ++i)
        words[i] = words[2 * s.stored.size() + i] = static_cast<Uint16>(s.stored[i]);
    return words;
}

// Rescale and windows in functional groups, as multi-frame images of the
// enhanced kind keep them: the rescale shared by all frames, a window per
// frame (the three frames of ThreeFrames).
void WriteFunctionalGroups(const std::string &sample, const Slice &s, const std::string &dir) {
    Variant file(sample);
    DcmDataset &ds = file.ds();
    const std::vector<Uint16> words = ThreeFrames(s);
    Check(ds.putAndInsertUint16Array(DCM_PixelData, words.data(), words.size()), "frames");
    ds.findAndDeleteElement(DCM_RescaleIntercept);
    ds.findAndDeleteElement(DCM_RescaleSlope);
    DcmItem *shared = nullptr, *item = nullptr;
    Check(ds.findOrCreateSequenceItem(DCM_SharedFunctionalGroupsSequence, shared, 0), "shared");
    Check(shared->findOrCreateSequenceItem(DCM_PixelValueTransformationSequence, item, 0), "pvt");
    Check(item->putAndInsertString(DCM_RescaleIntercept, "-1024"), "intercept");
    Check(item->putAndInsertString(DCM_RescaleSlope, "1"), "slope");
    const char *centers[] = {"40", "0", "300"}, *widths[] = {"400", "100", "1201"};
    for (unsigned long f = 0; f < 3; ++f) {
        DcmItem *frame = nullptr;
        Check(ds.findOrCreateSequenceItem(DCM_PerFrameFunctionalGroupsSequence, frame, long(f)),
              "per-frame");
        Check(frame->findOrCreateSequenceItem(DCM_FrameVOILUTSequence, item, 0), "frame VOI");
        Check(item->putAndInsertString(DCM_WindowCenter, centers[f]), "center");
        Check(item->putAndInsertString(DCM_WindowWidth, widths[f]), "width");
    }
    file.Put(DCM_NumberOfFrames, "3").Save(dir + "/groups.dcm");
}

void WriteJpegLsFrames(const std::string &sample, const Slice &s, const std::string &dir) {
    Variant multi(sample);
    const std::vector<Uint16> words = ThreeFrames(s);
    Check(multi.ds().putAndInsertUint16Array(DCM_PixelData, words.data(), words.size()), "frames");
    multi.Put(DCM_NumberOfFrames, "3").Save(dir + "/multi_jpegls.dcm", EXS_JPEGLSLossless);
}

// One lossless J2K codestream of signed 16-bit samples, in tiles of tile x
// tile samples (0: one tile).
std::vector<uint8_t> EncodeJ2k(const int32_t *values, int32_t width, int32_t height,
                               int32_t tile = 0) {
    struct Sink {
        std::vector<uint8_t> bytes;
        size_t at = 0;
    } sink;
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;
    parameters.tcp_rates[0] = 0;  // lossless
    parameters.cp_disto_alloc = 1;
    if (tile > 0) {
        parameters.tile_size_on = OPJ_TRUE;
        parameters.cp_tdx = parameters.cp_tdy = tile;
        if (tile < 64) parameters.numresolution = 1;  // more levels than a tiny tile holds
    }
    opj_image_cmptparm_t component{};
    component.dx = component.dy = 1;
    component.w = static_cast<OPJ_UINT32>(width);
    component.h = static_cast<OPJ_UINT32>(height);
    component.prec = 16;
    component.sgnd = 1;
    opj_image_t *image = opj_image_create(1, &component, OPJ_CLRSPC_GRAY);
    image->x1 = component.w;
    image->y1 = component.h;
    std::copy(values, values + size_t(width) * height, image->comps[0].data);
    opj_codec_t *codec = opj_create_compress(OPJ_CODEC_J2K);
    opj_stream_t *stream = opj_stream_create(1 << 16, OPJ_FALSE);
    opj_stream_set_user_data(stream, &sink, nullptr);
    opj_stream_set_write_function(stream, [](void *data, OPJ_SIZE_T n, void *user) -> OPJ_SIZE_T {
        auto &k = *static_cast<Sink *>(user);
        if (k.bytes.size() < k.at + n) k.bytes.resize(k.at + n);
        std::copy_n(static_cast<uint8_t *>(data), n, k.bytes.data() + k.at);
        k.at += n;
        return n;
    });
    opj_stream_set_skip_function(stream, [](OPJ_OFF_T n, void *user) -> OPJ_OFF_T {
        auto &k = *static_cast<Sink *>(user);
        k.at += static_cast<size_t>(n);
        if (k.bytes.size() < k.at) k.bytes.resize(k.at);
        return n;
    });
    opj_stream_set_seek_function(stream, [](OPJ_OFF_T n, void *user) -> OPJ_BOOL {
        static_cast<Sink *>(user)->at = static_cast<size_t>(n);
        return OPJ_TRUE;
    });
    const bool ok = opj_setup_encoder(codec, &parameters, image) &&
                    opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
                    opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    if (!ok) throw std::runtime_error("JPEG 2000 encoding failed");
    if (sink.bytes.size() % 2) sink.bytes.push_back(0);
    return sink.bytes;
}

// The sample as JPEG 2000 Lossless: one frame; the three frames with an
// empty offset table, one fragment per frame; and the same with each frame
// in two fragments, whose frames only their codestream markers tell apart.
void WriteJpeg2000(const std::string &sample, const Slice &s, const std::string &dir) {
    const struct {
        int32_t frames;
        bool split;
        const char *name;
    } files[] = {{1, false, "j2k.dcm"}, {3, false, "j2k_multi.dcm"}, {3, true, "j2k_split.dcm"}};
    const std::vector<int32_t> blank(s.stored.size(), 0);
    for (const auto &f : files) {
        std::vector<std::vector<uint8_t>> fragments;
        for (int32_t i = 0; i < f.frames; ++i) {
            const std::vector<uint8_t> bytes =
                EncodeJ2k(i == 1 ? blank.data() : s.stored.data(), s.width, s.height);
            const size_t half = f.split ? bytes.size() / 4 * 2 : bytes.size();
            fragments.emplace_back(bytes.begin(), bytes.begin() + std::ptrdiff_t(half));
            if (half < bytes.size())
                fragments.emplace_back(bytes.begin() + std::ptrdiff_t(half), bytes.end());
        }
        WriteJpeg2000File(sample, fragments, f.frames, nullptr, dir + "/" + f.name);
    }
    // Codestreams that OpenJPEG decodes without a word of what is wrong:
    // 1 of 4 tiles (the others left zero), and a header announcing 32
    // resolution levels in a 128 x 128 tile (as 5 levels were encoded);
    // and one cut at three quarters.
    const std::vector<uint8_t> tiled = EncodeJ2k(s.stored.data(), s.width, s.height, 64);
    std::vector<uint8_t> one_tile(tiled.begin(), tiled.begin() + 2);
    size_t at = 2;
    while (at + 4 <= tiled.size() && !(tiled[at] == 0xFF && tiled[at + 1] == 0x90))
        at += 2 + (size_t(tiled[at + 2]) << 8 | tiled[at + 3]);
    one_tile.insert(one_tile.end(), tiled.begin() + 2, tiled.begin() + std::ptrdiff_t(at));
    while (at + 12 <= tiled.size() && tiled[at] == 0xFF && tiled[at + 1] == 0x90) {
        const size_t tile = size_t(tiled[at + 4]) << 8 | tiled[at + 5];
        const size_t length = size_t(tiled[at + 6]) << 24 | size_t(tiled[at + 7]) << 16 |
                              size_t(tiled[at + 8]) << 8 | tiled[at + 9];
        if (tile == 0)
            one_tile.insert(one_tile.end(), tiled.begin() + std::ptrdiff_t(at),
                            tiled.begin() + std::ptrdiff_t(at + length));
        at += length;
    }
    one_tile.insert(one_tile.end(), {0xFF, 0xD9});
    WriteJpeg2000File(sample, {one_tile}, 1, nullptr, dir + "/j2k_missing_tiles.dcm");
    std::vector<uint8_t> levels = EncodeJ2k(s.stored.data(), s.width, s.height);
    for (size_t i = 2; i + 10 < levels.size(); ++i)
        if (levels[i] == 0xFF && levels[i + 1] == 0x52) {
            levels[i + 9] = 31;  // the COD segment's decomposition levels
            break;
        }
    WriteJpeg2000File(sample, {levels}, 1, nullptr, dir + "/j2k_levels.dcm");
    const std::vector<uint8_t> whole = EncodeJ2k(s.stored.data(), s.width, s.height);
    WriteJpeg2000File(sample,
                      {{whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() * 3 / 4)}}, 1,
                      nullptr, dir + "/j2k_truncated.dcm");

    // 16384 tiles of one sample each: OpenJPEG keeps some kilobytes for
    // each, far more than the frame.
    WriteJpeg2000File(sample, {EncodeJ2k(s.stored.data(), s.width, s.height, 1)}, 1, nullptr,
                      dir + "/j2k_tiny_tiles.dcm");

    // The sample repeated 8 x 5 times, uncompressed and as one tile: a
    // frame of more samples than the decoder moves out of OpenJPEG's
    // planes at once (the last piece a part one).
    const int32_t wide = s.width * 8, high = s.height * 5;
    std::vector<int32_t> big(size_t(wide) * size_t(high));
    for (int32_t y = 0; y < high; ++y)
        for (int32_t x = 0; x < wide; ++x)
            big[size_t(y) * size_t(wide) + size_t(x)] =
                s.stored[size_t(y % s.height) * size_t(s.width) + size_t(x % s.width)];
    const std::vector<Uint16> words(big.begin(), big.end());
    Variant large(sample);
    Check(large.ds().putAndInsertUint16(DCM_Rows, Uint16(high)), "rows");
    Check(large.ds().putAndInsertUint16(DCM_Columns, Uint16(wide)), "columns");
    Check(large.ds().putAndInsertUint16Array(DCM_PixelData, words.data(), words.size()), "big");
    large.Save(dir + "/big.dcm");
    WriteJpeg2000File(dir + "/big.dcm", {EncodeJ2k(big.data(), wide, high)}, 1, nullptr,
                      dir + "/j2k_big.dcm");

    // The raw stored values, for an encoder of High-Throughput JPEG 2000.
    std::ofstream raw(dir + "/stored.yuv", std::ios::binary);
    for (const int32_t v : s.stored) {
        raw.put(static_cast<char>(v & 0xff));
        raw.put(static_cast<char>((v >> 8) & 0xff));
    }
}

}  // namespace

void WriteJpeg2000File(const std::string &sample,
                       const std::vector<std::vector<uint8_t>> &fragments, int32_t frames,
                       const char *meta_uid, const std::string &path) {
    Variant file(sample);
    auto *sequence = new DcmPixelSequence(DcmTag(DCM_PixelData, EVR_OB));
    sequence->insert(new DcmPixelItem(DcmTag(DCM_Item, EVR_OB)));
    for (std::vector<uint8_t> bytes : fragments) {
        if (bytes.size() % 2) bytes.push_back(0);
        auto *fragment = new DcmPixelItem(DcmTag(DCM_Item, EVR_OB));
        Check(fragment->putUint8Array(bytes.data(), static_cast<Uint32>(bytes.size())), "fragment");
        sequence->insert(fragment);
    }
    auto *pixels = new DcmPixelData(DCM_PixelData);
    pixels->putOriginalRepresentation(EXS_JPEG2000LosslessOnly, nullptr, sequence);
    Check(file.ds().insert(pixels, true), "pixel data");
    if (frames > 1) file.Put(DCM_NumberOfFrames, std::to_string(frames).c_str());
    E_FileWriteMode mode = EWM_fileformat;
    if (meta_uid) {
        // A syntax the toolkit does not know: its data set is encoded like
        // JPEG 2000's, and the meta header is written as set here.
        Check(file.file().getMetaInfo()->putAndInsertString(DCM_TransferSyntaxUID, meta_uid),
              "TransferSyntaxUID");
        Check(file.file().getMetaInfo()->computeGroupLengthAndPadding(
                  EGL_withGL, EPD_noChange, EXS_LittleEndianExplicit, EET_ExplicitLength),
              "meta group length");
        mode = EWM_dontUpdateMeta;
    }
    Check(file.file().saveFile(path.c_str(), EXS_JPEG2000LosslessOnly, EET_ExplicitLength,
                               EGL_recalcGL, EPD_noChange, 0, 0, mode),
          "save " + path);
}

void WritePipelineFixtures(const std::string &sample, const std::string &dir) {
    const Slice s = StoredOf(sample);
    WriteWindows(sample, s, dir);
    WriteLuts(sample, s, dir);
    WritePresentation(sample, s, dir);
    WriteBadPresentation(sample, dir);
    WriteUnsigned(sample, s, dir);
    WriteFullRange(sample, s, dir);
    WritePadding(sample, s, dir);
    WriteCommandLineWindows(s, dir);
    WriteAspect(sample, dir);
    WriteWide(s, dir);
    WriteUnreadable(sample, dir);
    WriteJpegLsFrames(sample, s, dir);
    WriteFunctionalGroups(sample, s, dir);
    WriteJpeg2000(sample, s, dir);
}
