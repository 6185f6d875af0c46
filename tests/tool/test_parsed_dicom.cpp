// The parse in the decoder worker: a file written by the toolkit in each
// transfer syntax, parsed in a worker, a forked child and in-process,
// answers every question of the AttributeSource as the toolkit itself does
// on the same file, nested items, long values and big-endian ones included,
// and locates the pixel data. A malformed record is refused, never read out
// of bounds.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcistrmb.h>
#include <dcmtk/dcmdata/dctk.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decoder_workers.h"
#include "dicom_parse.h"
#include "parsed_dicom.h"
#include "readers.h"
#include "types.h"

namespace quelix {
namespace {

// A small DICOM file is written with the toolkit, handed to ParseDicom as bytes or read back from
// a path, and the result is compared with what DcmFileFormat reads from the same bytes.
// ExpectSameAnswers walks both trees together, while the pixel data is checked apart through its
// located blob. The limit tests drive the parse into a full inflation area and a small memory
// limit. The record tests skip the parser and feed ReadRecord hand-built bytes. InitReaders comes
// before parsing and CleanupReaders after it, in the fixture or in the test itself.
constexpr uint16_t kPixels[16] = {0,   100, 200,  300,  400,  500,  600,  700,
                                  800, 900, 1000, 1100, 1200, 1300, 1400, 4095};

// Fills one LUT item whose table holds entries values of 12 bits. The modulus keeps each value in
// range: entry 585 is 4095, and entry 586 wraps from 4102 to 6. The count goes into a Uint16 of
// the descriptor, so it must stay below 65536.
void PutLutItem(DcmItem &item, int entries) {
    const Uint16 descriptor[3] = {Uint16(entries), 0, 12};
    item.putAndInsertUint16Array(DCM_LUTDescriptor, descriptor, 3);
    // The trailing space is padding, there to check that both sides treat it alike.
    item.putAndInsertString(DCM_LUTExplanation, "LONG TABLE ");
    std::vector<Uint16> data(static_cast<size_t>(entries));
    for (int i = 0; i < entries; ++i) data[size_t(i)] = Uint16(i * 7 % 4096);
    item.putAndInsertUint16Array(DCM_LUTData, data.data(), data.size());
}

// The pixel module of a grayscale image of rows x columns, bits stored of
// 16 allocated, unsigned, and its pixels.
void PutImage(DcmDataset &ds, Uint16 size, Uint16 bits, const Uint16 *pixels) {
    ds.putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    ds.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds.putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds.putAndInsertUint16(DCM_Rows, size);
    ds.putAndInsertUint16(DCM_Columns, size);
    ds.putAndInsertUint16(DCM_BitsAllocated, 16);
    ds.putAndInsertUint16(DCM_BitsStored, bits);
    // The stored bits start at bit 0, so 12 bits stored give a high bit of 11.
    ds.putAndInsertUint16(DCM_HighBit, Uint16(bits - 1));
    ds.putAndInsertUint16(DCM_PixelRepresentation, 0);
    // The length is counted in 16-bit values, so pixels must point at size * size of them.
    ds.putAndInsertUint16Array(DCM_PixelData, pixels, size_t(size) * size);
}

// A small image with text of several values and padding, numbers of each
// binary VR, a sequence with a nested one, a LUT longer than the toolkit
// reads at once, and 4 x 4 pixels.
std::vector<uint8_t> WriteFile(E_TransferSyntax xfer) {
    DcmFileFormat file;
    DcmDataset &ds = *file.getDataset();
    PutImage(ds, 4, 12, kPixels);
    ds.putAndInsertString(DCM_SOPInstanceUID, "1.2.3.4.5");
    ds.putAndInsertString(DCM_PatientName, "Doe^Jane");
    // This attribute is a long text, in which a backslash is an ordinary character, so the whole
    // string is one value.
    ds.putAndInsertString(DCM_ImageComments, "one\\two, kept whole ");
    // Three values split at the backslashes, one of them negative, with padding after the last.
    ds.putAndInsertString(DCM_WindowCenter, "40\\-600\\300 ");
    ds.putAndInsertString(DCM_WindowWidth, "400\\1500\\1201");
    ds.putAndInsertString(DCM_WindowCenterWidthExplanation, "SOFT\\LUNG\\BONE");
    ds.putAndInsertString(DCM_RescaleIntercept, "-1024");
    ds.putAndInsertString(DCM_RescaleSlope, "1.5");
    ds.putAndInsertFloat32(DCM_RecommendedDisplayFrameRateInFloat, 12.5f);
    ds.putAndInsertFloat64(DCM_DiffusionBValue, 1000.25);
    ds.putAndInsertTagKey(DCM_FrameIncrementPointer, DCM_FrameTime);
    // The standard lets this attribute be signed or unsigned, so the element is built by hand with
    // the signed VR to hold a negative number.
    auto *smallest = new DcmSignedShort(DcmTag(DCM_PixelPaddingValue, EVR_SS));
    smallest->putSint16(-2000);
    // The data set owns the element from here on; true lets it replace one with the same tag.
    ds.insert(smallest, true);
    DcmItem *voi = nullptr;
    ds.findOrCreateSequenceItem(DCM_VOILUTSequence, voi, 0);
    PutLutItem(*voi, 3000);  // 6000 bytes: read later by the toolkit
    // The same pointer now refers to the second item, so the reference sequence below is nested in
    // that one and not in the long table's item.
    ds.findOrCreateSequenceItem(DCM_VOILUTSequence, voi, 1);
    PutLutItem(*voi, 4);
    DcmItem *reference = nullptr;
    voi->findOrCreateSequenceItem(DCM_ReferencedImageSequence, reference, 0);
    reference->putAndInsertString(DCM_ReferencedSOPInstanceUID, "1.2.3.4.6");
    // A writable array, because mkstemp replaces the X's in place.
    char path[] = "/tmp/quelix-parsed-XXXXXX";
    const int fd = mkstemp(path);
    // The descriptor only served to create a unique file; the toolkit opens it again by name.
    close(fd);
    // A failure is noted without leaving the function, so the temporary file is still removed.
    EXPECT_TRUE(file.saveFile(path, xfer).good());
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    unlink(path);
    return bytes;
}

// Every answer of the record's item against the toolkit's, then the items
// of its sequences the same way.
void ExpectSameAnswers(DcmItem &item, const AttributeSource &source, const std::string &where) {
    for (unsigned long i = 0; i < item.card(); ++i) {
        DcmElement *e = item.getElement(i);
        const DcmTagKey key = e->getTag();
        // Group in the upper half, element in the lower: (0028,0010) becomes 0x00280010.
        const uint32_t tag = uint32_t(key.getGroup()) << 16 | key.getElement();
        // The label grows with the nesting, as in "data set (0028,3010)[1]", so a failure deep in
        // a sequence tells where it happened.
        const std::string at = where + " " + key.toString().c_str();
        if (tag >> 16 == 0x7FE0) continue;  // located, not copied
        ASSERT_TRUE(source.Has(tag)) << at;
        if (auto *sequence = dynamic_cast<DcmSequenceOfItems *>(e)) {
            // The counts must match before the loop, which asks the source for an item at each of
            // the toolkit's indices. ASSERT leaves only this call, so a mismatch in a nested item
            // does not stop the comparison of its siblings.
            ASSERT_EQ(source.Items(tag), sequence->card()) << at;
            for (unsigned long j = 0; j < sequence->card(); ++j)
                ExpectSameAnswers(*sequence->getItem(j), *source.Item(tag, j),
                                  at + "[" + std::to_string(j) + "]");
            // A sequence has no values of its own to compare.
            continue;
        }
        // An empty element counts as holding no values, whatever getVM says of its type.
        const unsigned long vm = e->getLength() == 0 ? 0 : e->getVM();
        EXPECT_EQ(source.Multiplicity(tag), vm) << at;
        // One position past the last is asked too, so that both sides also agree on where the
        // values end. Three window centers are asked at 0, 1, 2 and 3.
        for (unsigned long pos = 0; pos < vm + 1; ++pos) {
            OFString text;
            const bool has_text = item.findAndGetOFString(key, text, pos).good();
            // Text is compared for strings and for these binary numbers only; other types, such as
            // OW, are compared as numbers, words and bytes below.
            if (e->isaString() || e->ident() == EVR_US || e->ident() == EVR_SS ||
                e->ident() == EVR_FL || e->ident() == EVR_FD || e->ident() == EVR_AT ||
                e->ident() == EVR_UL) {
                // Where the toolkit finds no text, the source must answer with an empty one.
                EXPECT_EQ(source.Text(tag, pos), has_text ? text.c_str() : "") << at << " " << pos;
            }
            // Asked of text elements as well, so the source must refuse a number exactly where the
            // toolkit does.
            Uint16 u = 0;
            const bool has_u = item.findAndGetUint16(key, u, pos).good();
            EXPECT_EQ(source.Unsigned16(tag, pos).has_value(), has_u) << at;
            if (has_u) {
                EXPECT_EQ(*source.Unsigned16(tag, pos), u) << at;
            }
            Sint16 s = 0;
            const bool has_s = item.findAndGetSint16(key, s, pos).good();
            EXPECT_EQ(source.Signed16(tag, pos).has_value(), has_s) << at;
            if (has_s) {
                EXPECT_EQ(*source.Signed16(tag, pos), s) << at;
            }
        }
        // The toolkit sets this to memory that its element owns, so it is neither freed here nor
        // used after the element is gone.
        const Uint16 *words = nullptr;
        unsigned long count = 0;
        // A success that yields a null pointer counts as having no words.
        const bool has_words =
            item.findAndGetUint16Array(key, words, &count).good() && words != nullptr;
        // ASSERT, since the optional is dereferenced next.
        ASSERT_EQ(source.Words(tag).has_value(), has_words) << at;
        if (has_words) {
            EXPECT_EQ(*source.Words(tag), std::vector<uint16_t>(words, words + count)) << at;
        }
        // OW values as bytes, least significant first.
        if (e->getVR() == EVR_OW) {
            // The toolkit gives words in the host's order, so the expected bytes are split by
            // value: 0x1234 becomes 0x34, 0x12. The same order is thus expected of a big-endian
            // file.
            std::vector<uint8_t> bytes;
            for (unsigned long w = 0; w < count; ++w) {
                bytes.push_back(uint8_t(words[w] & 0xff));
                bytes.push_back(uint8_t(words[w] >> 8));
            }
            EXPECT_EQ(source.Bytes(tag), bytes) << at;
        }
    }
}

// One run of the parameterized test. The name becomes part of the test's name and of the temporary
// file's, so it must be unique and made of letters, digits and underscores.
struct Case {
    const char *name;
    E_TransferSyntax xfer;
    // SetUp turns the mode into two settings: kWorker gives a worker program, kInProcess switches
    // decoding to this process, and kChild does neither.
    enum { kWorker, kChild, kInProcess } mode;
    // Read from a file, into a memory file that the parser reads in place.
    bool from_path = false;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

// Big-endian and deflated files go through all three modes, since their values have to be swapped
// or inflated on the way. Cases that leave out the last field take their input from memory.
const Case kCases[] = {
    {"implicit_worker", EXS_LittleEndianImplicit, Case::kWorker},
    {"explicit_worker", EXS_LittleEndianExplicit, Case::kWorker},
    {"big_endian_worker", EXS_BigEndianExplicit, Case::kWorker},
    {"deflated_worker", EXS_DeflatedLittleEndianExplicit, Case::kWorker},
    {"big_endian_child", EXS_BigEndianExplicit, Case::kChild},
    {"deflated_child", EXS_DeflatedLittleEndianExplicit, Case::kChild},
    {"big_endian_in_process", EXS_BigEndianExplicit, Case::kInProcess},
    {"deflated_in_process", EXS_DeflatedLittleEndianExplicit, Case::kInProcess},
    {"explicit_file_worker", EXS_LittleEndianExplicit, Case::kWorker, true},
    {"explicit_file_child", EXS_LittleEndianExplicit, Case::kChild, true},
    {"deflated_file_child", EXS_DeflatedLittleEndianExplicit, Case::kChild, true},
};

// The input of a case: its bytes, or the file they were written to, read
// back from its path.
InputData InputOf(const Case &c) {
    std::vector<uint8_t> bytes = WriteFile(c.xfer);
    if (!c.from_path) return InputData{"test", std::move(bytes)};
    // The case name keeps cases that run at the same time from sharing a file.
    const std::string path = testing::TempDir() + "parsed_" + c.name + ".dcm";
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before it is read back.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    InputData input = ReadInputData(path, ReadOptions());
    std::remove(path.c_str());
    return input;
}

// The readers are set up once for all cases, the mode anew for each. TearDown takes back
// in-process decoding, so that tests run later are not affected; a test that needs the worker
// program names it itself.
class ParsedDicomTest : public testing::TestWithParam<Case> {
  protected:
    static void SetUpTestSuite() { InitReaders(); }
    static void TearDownTestSuite() { CleanupReaders(); }
    void SetUp() override {
        SetDecoderWorker(GetParam().mode == Case::kWorker ? QX_DECODER_WORKER : "");
        DecodeInProcess(GetParam().mode == Case::kInProcess ? InProcess::kExceptJpeg2000
                                                            : InProcess::kNo);
    }
    void TearDown() override { DecodeInProcess(InProcess::kNo); }
};

// Both parses start from the same input bytes, so any difference lies in the parser or its record
// and not in the file.
TEST_P(ParsedDicomTest, AnswersAsTheToolkitAndLocatesThePixels) {
    const InputData input = InputOf(GetParam());
    const ParsedDicom parsed = ParseDicom(CheckInput(input, ReadOptions()));

    DcmFileFormat file;
    DcmInputBufferStream stream;
    // The stream refers to the input's bytes without copying them, so input must outlive the
    // reading.
    stream.setBuffer(input.bytes.data(), offile_off_t(input.bytes.size()));
    // Tells the toolkit that no more bytes will follow; without it the read could end by asking
    // for more instead of succeeding.
    stream.setEos();
    file.transferInit();
    ASSERT_TRUE(file.read(stream).good());
    file.transferEnd();
    // The meta header and the data set are separate items on both sides, so each is compared on
    // its own.
    ExpectSameAnswers(*file.getMetaInfo(), parsed.meta(), "meta");
    ExpectSameAnswers(*file.getDataset(), parsed.dataset(), "data set");
    EXPECT_EQ(parsed.transfer_syntax(), int32_t(GetParam().xfer));

    const LocatedPixels *pixels = parsed.Pixels(tag::kPixelData);
    ASSERT_NE(pixels, nullptr);
    ASSERT_FALSE(pixels->encapsulated);
    // Native pixel data is one unbroken run, hence a single blob.
    ASSERT_EQ(pixels->blobs.size(), 1u);
    const Blob &blob = pixels->blobs[0];
    const std::span<const uint8_t> bytes = parsed.BytesOf(blob);
    ASSERT_EQ(bytes.size(), sizeof kPixels);
    // Inflated pixel data is in the area, little-endian; the rest lies in
    // the file as it holds it.
    EXPECT_EQ(blob.where == record::kInArea, GetParam().xfer == EXS_DeflatedLittleEndianExplicit);
    // The flag speaks of the file's own bytes, so it counts only for a blob that still lies in the
    // input.
    const bool big = pixels->big_endian && blob.where == record::kInInput;
    EXPECT_EQ(big, GetParam().xfer == EXS_BigEndianExplicit);
    for (size_t i = 0; i < 16; ++i) {
        // Sample 4 is 400, or 0x0190: stored as 01 90 when big-endian and as 90 01 otherwise.
        const uint16_t v = big ? uint16_t(bytes[2 * i] << 8 | bytes[2 * i + 1])
                               : uint16_t(bytes[2 * i + 1] << 8 | bytes[2 * i]);
        EXPECT_EQ(v, kPixels[i]) << i;
    }
    // The pixel data as bytes too (its unused high bits may hold overlays).
    const auto as_bytes = parsed.dataset().Bytes(tag::kPixelData);
    ASSERT_TRUE(as_bytes.has_value());
    ASSERT_EQ(as_bytes->size(), sizeof kPixels);
    // Unlike the blob's bytes, these are expected least significant first in each syntax, the
    // big-endian one included.
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(uint16_t((*as_bytes)[2 * i + 1] << 8 | (*as_bytes)[2 * i]), kPixels[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Syntaxes, ParsedDicomTest, testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers reserve huge ranges of addresses for themselves, so a process built with them
// cannot run under a tight address-space limit.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The parse has the limits of a decoder: a deflated file whose pixel data
// inflates past the worker's memory fails alone, naming the limit.
// A deflated data set is inflated no further than the room it was given
// (what the walk before parsing counted): one that holds more is refused,
// not shown without its end.
TEST(ParsedDicomLimits, ADataSetInflatingBeyondItsRoomIsRefused) {
    // This test has no fixture, so it sets up and cleans up the readers itself.
    InitReaders();
    const std::vector<uint8_t> file = WriteFile(EXS_DeflatedLittleEndianExplicit);
    // The long table alone takes 6000 bytes, so 64 bytes cannot hold the data set, while 1 MiB is
    // ample.
    for (const uint64_t area : {uint64_t{64}, uint64_t{1} << 20}) {
        SCOPED_TRACE(area);
        ParseLayout layout{};
        // The region holds the report, the record, the inflation area and the input, in that
        // order, each part starting where the one before ends. The first 512 bytes are kept for
        // the report. With an area of 64 bytes, the area starts at 1049088 and the input at
        // 1049152.
        layout.record_offset = 512;
        layout.record_capacity = 1 << 20;
        layout.area_offset = layout.record_offset + layout.record_capacity;
        layout.area_capacity = area;
        layout.input_offset = layout.area_offset + layout.area_capacity;
        layout.input_size = file.size();
        std::vector<uint8_t> region(layout.input_offset + file.size());
        std::memcpy(region.data() + layout.input_offset, file.data(), file.size());
        ParseDicomInto(region.data(), layout);
        ParseReport report;
        // Copied out, because the region is plain bytes and not a ParseReport object.
        std::memcpy(&report, region.data(), sizeof report);
        const std::string error(report.error);
        if (area == 64) {
            EXPECT_EQ(report.parsed, 0u);
            EXPECT_EQ(error,
                      "cannot read the file: its data set inflates to more than the 64 bytes "
                      "counted before parsing");
        } else {
            EXPECT_EQ(report.parsed, 1u) << error;
        }
    }
    CleanupReaders();
}

TEST(ParsedDicomLimits, AParserOverItsMemoryLimitNamesIt) {
    // The skip comes before InitReaders, so there is nothing to clean up.
    if (kSanitized) GTEST_SKIP() << "no address-space limit under the sanitizers";
    InitReaders();
    SetDecoderWorker(QX_DECODER_WORKER);
    // 190,000 small elements: some hundred bytes each in the parser's heap.
    DcmFileFormat file;
    DcmDataset &ds = *file.getDataset();
    const std::vector<Uint16> zeros(64 * 64);
    PutImage(ds, 64, 16, zeros.data());
    ds.putAndInsertString(DCM_SOPInstanceUID, "1.2.3.4.7");
    // Three odd, thus private, groups of 61,440 elements each. The element counter is 32 bits
    // wide: a 16-bit one would wrap from 0xFFFF to 0 and the loop would not end.
    for (Uint16 group = 0x0011; group <= 0x0015; group += 2)
        for (Uint32 element = 0x1000; element <= 0xFFFF; ++element) {
            auto *value = new DcmUnsignedShort(DcmTag(group, Uint16(element), EVR_US));
            value->putUint16(1);
            ds.insert(value);
        }
    char path[] = "/tmp/quelix-parsed-XXXXXX";
    close(mkstemp(path));
    ASSERT_TRUE(file.saveFile(path, EXS_DeflatedLittleEndianExplicit).good());
    // Read from its path: into a memory file the worker parses in place.
    const InputData input = ReadInputData(path, ReadOptions());
    unlink(path);
    // 8 << 20 bytes is the "8.0 MiB" of the expected message. The override outlasts the failed
    // parse and is reset below, before the small file is parsed.
    OverrideDecoderLimits({uint64_t{8} << 20, 0, 0});
    try {
        ParseDicom(CheckInput(input, ReadOptions()));
        // Reached only if the parse did not throw.
        ADD_FAILURE() << "parsed within 8 MiB";
    } catch (const Error &e) {
        EXPECT_NE(
            std::string(e.what()).find("the DICOM parser exceeded the memory limit of 8.0 MiB; "
                                       "the file is not shown"),
            std::string::npos)
            << e.what();
    }
    OverrideDecoderLimits({});
    // The next file is parsed by a fresh worker.
    EXPECT_NO_THROW(ParseDicom(
        CheckInput(InputData{"small", WriteFile(EXS_LittleEndianExplicit)}, ReadOptions())));
    CleanupReaders();
}

// A record as a worker might write it, built field by field.
class Record {
  public:
    // Each call appends its value and returns the record, so that a record reads as one chain.
    // Numbers go in as they lie in memory, with no padding between them.
    Record &U32(uint32_t v) { return Put(&v, 4); }
    Record &U16(uint16_t v) { return Put(&v, 2); }
    Record &U64(uint64_t v) { return Put(&v, 8); }
    // Neither a length nor the terminating zero is written, so a VR takes exactly two bytes.
    Record &Text(const char *t) { return Put(t, std::strlen(t)); }
    // The 12 bytes ahead of an element's content: tag, VR, flags and length. For a sequence the
    // length is its number of items.
    Record &Element(uint32_t tag, const char *vr, uint16_t flags, uint32_t length) {
        return U32(tag).Text(vr).U16(flags).U32(length);
    }
    Record &Start() { return U32(record::kMagic).U32(2); }
    std::vector<uint8_t> bytes;

  private:
    Record &Put(const void *p, size_t n) {
        const auto *b = static_cast<const uint8_t *>(p);
        bytes.insert(bytes.end(), b, b + n);
        return *this;
    }
};

// meta (empty), a data set of `elements`, and the native pixel data at
// offset/length of the input.
std::vector<uint8_t> WithPixels(uint64_t offset, uint64_t length, uint32_t where = 0) {
    Record r;
    // No meta elements, then one element in the data set, which is marked as located and so
    // carries no value.
    r.Start().U32(0).U32(1).Element(tag::kPixelData, "OW", record::kLocated, 0);
    // The list of located pixel data: one entry, with one blob.
    r.U32(1).U32(tag::kPixelData).Text("OW").U16(0).U32(1);
    r.U32(where).U32(0).U64(offset).U64(length);
    return r.bytes;
}

// A chain of sequences with one item each. Every turn adds an item of one element, a sequence of
// one item, and the next turn writes that item. The first zero after the loop is the innermost
// item, which is empty; the second says that no pixel data is located.
std::vector<uint8_t> Nested(int depth) {
    Record r;
    r.Start().U32(0);
    for (int i = 0; i < depth; ++i)
        r.U32(1).Element(tag::kVoiLutSequence, "SQ", record::kSequence, 1);
    r.U32(0);
    r.U32(0);
    return r.bytes;
}

TEST(DatasetRecord, ReadsAWellFormedRecord) {
    // The blob ends exactly at the end of the input, 100 + 28 = 128, the furthest that is allowed.
    const ParsedRecord r = ReadRecord(WithPixels(100, 28), 128, 0, 100);
    ASSERT_NE(r.Pixels(tag::kPixelData), nullptr);
    EXPECT_TRUE(r.dataset->Has(tag::kPixelData));
    EXPECT_EQ(r.Pixels(tag::kPixelData)->blobs[0].length, 28u);
    // The deepest nesting still accepted, with a node limit high enough that only the depth is
    // tested.
    EXPECT_NO_THROW(ReadRecord(Nested(record::kMaxDepth), 0, 0, 1000));
}

TEST(DatasetRecord, RefusesMalformedRecords) {
    struct Bad {
        const char *name;
        std::vector<uint8_t> bytes;
        uint64_t max_nodes = 100;
    };
    std::vector<uint8_t> cut = WithPixels(0, 10);
    cut.pop_back();
    std::vector<uint8_t> trailing = WithPixels(0, 10);
    trailing.push_back(0);
    std::vector<uint8_t> bad_magic = WithPixels(0, 10);
    bad_magic[0] ^= 1;
    // Each record breaks one rule. The blobs are measured against an input of 128 bytes: 100 + 29
    // passes it by one, and an offset of 129 is refused even with no length. A length of 2^64 - 1
    // at offset 1 sums to 0, so a check of the plain sum would accept it. The huge counts and
    // lengths must be refused against the bytes that are left.
    const Bad cases[] = {
        {"empty", {}},
        {"bad magic", bad_magic},
        {"cut short", cut},
        {"trailing bytes", trailing},
        {"blob past the input", WithPixels(100, 29)},
        {"blob offset past the input", WithPixels(129, 0)},
        {"blob length wraps", WithPixels(1, ~uint64_t{0})},
        {"blob in an empty area", WithPixels(0, 1, record::kInArea)},
        {"blob nowhere", WithPixels(0, 1, 7)},
        {"nested too deep", Nested(record::kMaxDepth + 1)},
        {"more nodes than allowed", Nested(10), 5},
        {"item count beyond the bytes", Record().Start().U32(0xFFFFFFFF).bytes},
        {"value beyond the bytes", Record().Start().U32(0).U32(1).Element(1, "LO", 0, 1000).bytes},
        {"unknown flags",
         Record().Start().U32(0).U32(1).Element(1, "LO", 9, 0).U32(0).U32(0).bytes},
        {"located element with a value",
         Record().Start().U32(0).U32(1).Element(1, "LO", record::kLocated, 4).bytes},
        {"sequence count beyond the bytes",
         Record().Start().U32(0).U32(1).Element(1, "SQ", record::kSequence, 1u << 30).bytes},
        {"locates what is not pixel data",
         Record().Start().U32(0).U32(0).U32(1).U32(0x00280010).Text("US").U16(0).U32(1).bytes},
    };
    for (const Bad &c : cases)
        EXPECT_THROW(
            {
                try {
                    ReadRecord(c.bytes, 128, 0, c.max_nodes);
                } catch (const Error &e) {
                    EXPECT_NE(std::string(e.what()).find("record of the file is malformed"),
                              std::string::npos)
                        << c.name << ": " << e.what();
                    // Thrown on after its message is checked, since EXPECT_THROW has to see the
                    // exception itself.
                    throw;
                }
            },
            Error)
            << c.name;
}

}  // namespace
}  // namespace quelix
