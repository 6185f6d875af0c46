// Writes the inputs of the tool's end-to-end tests into a folder, all made
// from the sample slice: the same picture in every input format, a
// MONOCHROME1 copy, compressed copies, a two-frame file, and broken files.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcrleerg.h>
#include <dcmtk/dcmdata/dctk.h>
#include <dcmtk/dcmjpeg/djencode.h>
#include <dcmtk/dcmjpls/djencode.h>
#include <dcmtk/oflog/oflog.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "dicom_samples.h"
#include "hostile_files.h"
#include "pipeline_fixtures.h"

namespace {

void WriteBytes(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

void Check(const OFCondition &status, const std::string &what) {
    if (status.bad()) throw std::runtime_error(what + ": " + status.text());
}

void Save(DcmFileFormat &file, const std::string &path, E_TransferSyntax xfer) {
    Check(file.getDataset()->chooseRepresentation(xfer, nullptr), "encode " + path);
    Check(file.saveFile(path.c_str(), xfer), "save " + path);
}

std::vector<Uint16> StoredWords(DcmDataset &ds) {
    const Uint16 *words = nullptr;
    unsigned long count = 0;
    Check(ds.findAndGetUint16Array(DCM_PixelData, words, &count), "pixel data");
    return std::vector<Uint16>(words, words + count);
}

void Load(DcmFileFormat &file, const std::string &path) {
    Check(file.loadFile(path.c_str()), "load " + path);
}

// The modality values as 16-bit PGM (stored + 1024, unsigned) and as raw
// signed little-endian samples.
void WritePgmAndRaw(const std::string &sample, const std::string &dir) {
    const ReferenceImage image = ModalityValues(sample);
    std::string pgm = "P5\n# modality values + 1024\n" + std::to_string(image.width) + " " +
                      std::to_string(image.height) + "\n65535\n";
    std::string raw;
    for (int16_t s : image.samples) {
        const auto u = static_cast<uint16_t>(s + 1024);
        pgm += static_cast<char>(u >> 8);
        pgm += static_cast<char>(u & 0xff);
        raw += static_cast<char>(static_cast<uint16_t>(s) & 0xff);
        raw += static_cast<char>(static_cast<uint16_t>(s) >> 8);
    }
    WriteBytes(dir + "/sample.pgm", pgm);
    WriteBytes(dir + "/sample.raw", raw);
}

void WriteDicomVariants(const std::string &sample, const std::string &dir) {
    DcmFileFormat mono1;
    Load(mono1, sample);
    Check(mono1.getDataset()->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME1"),
          "MONOCHROME1");
    Save(mono1, dir + "/mono1.dcm", EXS_LittleEndianExplicit);

    // The soft-tissue window as the file's own window.
    DcmFileFormat windowed;
    Load(windowed, sample);
    Check(windowed.getDataset()->putAndInsertString(DCM_WindowCenter, "40"), "WindowCenter");
    Check(windowed.getDataset()->putAndInsertString(DCM_WindowWidth, "400"), "WindowWidth");
    Save(windowed, dir + "/windowed.dcm", EXS_LittleEndianExplicit);

    for (const auto &[name, xfer] :
         {std::pair{"rle.dcm", EXS_RLELossless}, std::pair{"jpegls.dcm", EXS_JPEGLSLossless},
          std::pair{"jpeg.dcm", EXS_JPEGProcess14SV1}}) {
        DcmFileFormat file;
        Load(file, sample);
        Save(file, dir + "/" + name, xfer);
    }

    // Unsigned 12-bit stored values (the sample's fit) with other bits set
    // above HighBit: only the BitsStored bits may count.
    DcmFileFormat bits12;
    Load(bits12, sample);
    DcmDataset &b = *bits12.getDataset();
    std::vector<Uint16> noisy = StoredWords(b);
    for (Uint16 &w : noisy) w = static_cast<Uint16>((w & 0x0fff) | 0xa000);
    Check(b.putAndInsertUint16Array(DCM_PixelData, noisy.data(), noisy.size()), "12-bit pixels");
    Check(b.putAndInsertUint16(DCM_BitsStored, 12), "BitsStored");
    Check(b.putAndInsertUint16(DCM_HighBit, 11), "HighBit");
    Check(b.putAndInsertUint16(DCM_PixelRepresentation, 0), "PixelRepresentation");
    b.findAndDeleteElement(DCM_PixelPaddingValue);
    Save(bits12, dir + "/bits12.dcm", EXS_LittleEndianExplicit);

    // Two frames: a blank one, then the sample's stored values.
    DcmFileFormat multi;
    Load(multi, sample);
    DcmDataset &ds = *multi.getDataset();
    const std::vector<Uint16> words = StoredWords(ds);
    std::vector<Uint16> frames(2 * words.size(), 0);
    std::copy(words.begin(), words.end(),
              frames.begin() + static_cast<std::ptrdiff_t>(words.size()));
    Check(ds.putAndInsertUint16Array(DCM_PixelData, frames.data(), frames.size()), "frames");
    Check(ds.putAndInsertString(DCM_NumberOfFrames, "2"), "NumberOfFrames");
    Save(multi, dir + "/multi.dcm", EXS_LittleEndianExplicit);
    // One frame more announced than the pixel data holds: the last fails.
    Check(ds.putAndInsertString(DCM_NumberOfFrames, "3"), "NumberOfFrames");
    Save(multi, dir + "/short_frames.dcm", EXS_LittleEndianExplicit);
}

// The sample in the other transfer syntaxes the tool's scan reads itself,
// and with sequences nested ten levels deep (real files nest a few).
void WriteSyntaxVariants(const std::string &sample, const std::string &dir) {
    for (const auto &[name, xfer] : {std::pair{"implicit.dcm", EXS_LittleEndianImplicit},
                                     std::pair{"bigendian.dcm", EXS_BigEndianExplicit},
                                     std::pair{"deflated.dcm", EXS_DeflatedLittleEndianExplicit}}) {
        DcmFileFormat file;
        Load(file, sample);
        Save(file, dir + "/" + name, xfer);
    }
    // A bare data set, without meta information: its syntax is guessed.
    for (const auto &[name, xfer] : {std::pair{"bare_implicit.dcm", EXS_LittleEndianImplicit},
                                     std::pair{"bare_explicit.dcm", EXS_LittleEndianExplicit}}) {
        DcmFileFormat file;
        Load(file, sample);
        const std::string path = dir + "/" + name;
        Check(file.getDataset()->saveFile(path.c_str(), xfer), "save " + path);
    }
    // ACR-NEMA data (no meta information) without Photometric
    // Interpretation, and a DICOM file with meta information without it.
    for (const auto &[name, bare] : {std::pair{"acr_nema.dcm", true},
                                     std::pair{"no_photometric.dcm", false}}) {
        DcmFileFormat file;
        Load(file, sample);
        file.getDataset()->findAndDeleteElement(DCM_PhotometricInterpretation);
        const std::string path = dir + "/" + name;
        if (bare)
            Check(file.getDataset()->saveFile(path.c_str(), EXS_LittleEndianImplicit),
                  "save " + path);
        else
            Save(file, path, EXS_LittleEndianExplicit);
    }
    // Netpbm files of other kinds than binary PGM: plain PGM and colour PPM.
    for (const auto &[name, header] : {std::pair{"plain.pgm", "P2\n2 1\n255\n0 255\n"},
                                       std::pair{"colour.ppm", "P6\n1 1\n255\nabc"}}) {
        std::ofstream out(dir + "/" + name, std::ios::binary);
        out << header;
    }
    DcmFileFormat nested;
    Load(nested, sample);
    DcmItem *item = nested.getDataset();
    for (int level = 0; level < 10; ++level) {
        auto *sequence = new DcmSequenceOfItems(DCM_ReferencedStudySequence);
        auto *child = new DcmItem();
        Check(sequence->append(child), "append item");
        Check(child->putAndInsertString(DCM_ReferencedSOPClassUID, "1.2.3"), "item value");
        Check(item->insert(sequence), "insert sequence");
        item = child;
    }
    Save(nested, dir + "/nested_ok.dcm", EXS_LittleEndianExplicit);
}

void WriteColourDicom(const std::string &path) {
    DcmFileFormat file;
    DcmDataset &ds = *file.getDataset();
    ds.putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    ds.putAndInsertString(DCM_SOPInstanceUID, "1.2.3.4.5.6.7.8.9");
    ds.putAndInsertUint16(DCM_SamplesPerPixel, 3);
    ds.putAndInsertString(DCM_PhotometricInterpretation, "RGB");
    ds.putAndInsertUint16(DCM_PlanarConfiguration, 0);
    ds.putAndInsertUint16(DCM_Rows, 4);
    ds.putAndInsertUint16(DCM_Columns, 4);
    ds.putAndInsertUint16(DCM_BitsAllocated, 8);
    ds.putAndInsertUint16(DCM_BitsStored, 8);
    ds.putAndInsertUint16(DCM_HighBit, 7);
    ds.putAndInsertUint16(DCM_PixelRepresentation, 0);
    const std::vector<Uint8> rgb(48, 200);
    ds.putAndInsertUint8Array(DCM_PixelData, rgb.data(), rgb.size());
    Check(file.saveFile(path.c_str(), EXS_LittleEndianExplicit), "save " + path);
}

// Four 4096 x 4096 16-bit PGM files (32 MiB each) for the memory budget of
// a batch: each needs more than half of 200 MiB to render.
void WriteLargePgms(const std::string &dir) {
    constexpr int kSide = 4096;
    std::string pgm = "P5\n" + std::to_string(kSide) + " " + std::to_string(kSide) + "\n65535\n";
    const size_t header = pgm.size();
    pgm.resize(header + size_t(kSide) * kSide * 2);
    for (size_t i = 0; i < size_t(kSide) * kSide; ++i) {
        pgm[header + 2 * i] = static_cast<char>((i >> 8) & 0x0f);
        pgm[header + 2 * i + 1] = static_cast<char>(i & 0xff);
    }
    for (const char *name : {"large_a.pgm", "large_b.pgm", "large_c.pgm", "large_d.pgm"})
        WriteBytes(dir + "/" + name, pgm);
}

void WriteBrokenFiles(const std::string &sample, const std::string &dir) {
    std::ifstream in(sample, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    WriteBytes(dir + "/truncated.dcm", bytes.substr(0, 20000));  // cut inside the pixel data
    WriteBytes(dir + "/lying.pgm", "P5\n100 100\n65535\n" + std::string(10, '\x7f'));
    WriteBytes(dir + "/short.raw", std::string(1000, '\0'));
    const char input[] = "P5\n2 1\n65535\n\x00\x10\x00\x20";
    WriteBytes(dir + "/input.pgm", std::string(input, sizeof input - 1));
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tool_fixtures SAMPLE.dcm FOLDER\n");
        return 2;
    }
    try {
        OFLog::configure(OFLogger::ERROR_LOG_LEVEL);
        DcmRLEEncoderRegistration::registerCodecs();
        DJLSEncoderRegistration::registerCodecs();
        DJEncoderRegistration::registerCodecs();
        WritePgmAndRaw(argv[1], argv[2]);
        WriteDicomVariants(argv[1], argv[2]);
        WriteSyntaxVariants(argv[1], argv[2]);
        WriteColourDicom(std::string(argv[2]) + "/colour.dcm");
        WriteHostileFiles(argv[2]);
        WriteLargePgms(argv[2]);
        WriteBrokenFiles(argv[1], argv[2]);
        WritePipelineFixtures(argv[1], argv[2]);
        DJEncoderRegistration::cleanup();
        DJLSEncoderRegistration::cleanup();
        DcmRLEEncoderRegistration::cleanup();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tool_fixtures: %s\n", e.what());
        return 1;
    }
    return 0;
}
