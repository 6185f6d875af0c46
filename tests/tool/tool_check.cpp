// Checks on the tool's outputs, run by the end-to-end tests:
//   library OUT.png IN.dcm LEVEL WIDTH 12|16  pixels = the library's conversion
//                                             of DCMTK's modality values
//   equal A.png B.png                         same size and pixels
//   inverted A.png B.png                      A = 255 - B
//   through A.png B.png CURVE.pgm             A = CURVE[B], CURVE 256 x 1
//   expect OUT.png EXPECTED.pgm [TOL]          pixels within TOL (default 0) of
//                                             an 8-bit binary PGM
//   expect16 OUT.png EXPECTED.pgm             a 16-bit PNG equal to a 16-bit PGM
//   bmp OUT.bmp SAME.png                      8-bit top-down header, gray
//                                             table, padded rows, same pixels
//   turned OUT.png PLAIN.png h|v|90|180|270   PLAIN mirrored (h: left-right,
//                                             v: top-bottom) or turned clockwise
//   stretched OUT.png PLAIN.png W H           PLAIN scaled to W x H, nearest
//   decorated DECORATED.png PLAIN.png         the plain picture with a bar on
//                                             the right and text bottom-right
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "dicom_samples.h"
#include "gray_files.h"
#include "quelixman.h"

namespace {

// A file decoded, its name in any error.
Gray ReadGray(const std::string &path, Gray (*decode)(const std::vector<uint8_t> &)) {
    // Reading and decoding are both inside the try, so a missing file is reported by its path just
    // as a damaged one is. The error travels up to main, which prints it.
    try {
        return decode(FileBytes(path));
    } catch (const std::exception &e) {
        throw std::runtime_error(path + ": " + e.what());
    }
}

// The decoder passed along decides the format; the file's extension plays no part.
Gray ReadPng(const std::string &path) { return ReadGray(path, DecodePng); }
Gray ReadPgm(const std::string &path) { return ReadGray(path, DecodePgm); }

// Called ahead of the pixel loops, which take their bounds from one picture and index the other
// with them.
void ExpectSameSize(const Gray &a, const Gray &b) {
    Expect(a.width == b.width && a.height == b.height,
           "sizes differ: " + std::to_string(a.width) + "x" + std::to_string(a.height) + " and " +
               std::to_string(b.width) + "x" + std::to_string(b.height));
}

// The loop runs over the expected values, so the actual picture must hold at least as many;
// callers compare the sizes first. The index in the message counts row by row, so pixel 805 of a
// picture 800 wide is at 5,1.
void ExpectPixels(const Gray &actual, const std::vector<uint8_t> &expected) {
    for (size_t i = 0; i < expected.size(); ++i)
        Expect(actual.pixels[i] == expected[i], "pixel " + std::to_string(i) + " is " +
                                                    std::to_string(actual.pixels[i]) +
                                                    ", expected " + std::to_string(expected[i]));
}

// The whole picture is scanned before it is judged, so that a failure tells how many pixels differ
// and by how much. Differences of 0, 1 and 3 under a tolerance of 2 give "2 pixels differ, by up
// to 3 (allowed 2)".
void CheckExpected(int argc, char **argv) {
    const Gray actual = ReadPng(argv[2]);
    const Gray expected = ReadPgm(argv[3]);
    const int tolerance = argc > 4 ? std::stoi(argv[4]) : 0;
    ExpectSameSize(actual, expected);
    int worst = 0;
    size_t differing = 0;
    for (size_t i = 0; i < expected.pixels.size(); ++i) {
        const int d = std::abs(int(actual.pixels[i]) - int(expected.pixels[i]));
        worst = std::max(worst, d);
        // The comparison adds 1 or 0, so differences within the tolerance are counted too.
        differing += d != 0;
    }
    Expect(worst <= tolerance, std::to_string(differing) + " pixels differ, by up to " +
                                   std::to_string(worst) + " (allowed " +
                                   std::to_string(tolerance) + ")");
}

// No tolerance here: one differing value fails the check, and the largest difference is only
// reported.
void CheckExpected16(char **argv) {
    const Gray16 actual = DecodePng16(FileBytes(argv[2]));
    const Gray16 expected = DecodePgm16(FileBytes(argv[3]));
    Expect(actual.width == expected.width && actual.height == expected.height, "sizes differ");
    size_t differing = 0;
    int worst = 0;
    for (size_t i = 0; i < expected.values.size(); ++i) {
        const int d = std::abs(int(actual.values[i]) - int(expected.values[i]));
        differing += d != 0;
        worst = std::max(worst, d);
    }
    Expect(differing == 0,
           std::to_string(differing) + " values differ, by up to " + std::to_string(worst));
}

// Makes the expected picture by running the reference samples through the library with the given
// level and width, then asks the tool's PNG to match it exactly.
void CheckLibrary(char **argv) {
    const Gray png = ReadPng(argv[2]);
    const ReferenceImage ref = ModalityValues(argv[3]);
    // A picture with a size and no pixels, built only to reuse the size check.
    ExpectSameSize(png, Gray{ref.width, ref.height, {}});
    auto record = std::make_unique<DisplayRecord>();
    // The record points into ref's samples, so ref must stay alive and unchanged until the
    // conversion is done.
    record->PixelData = ref.samples.data();
    record->RowPitch = ref.width;
    record->ColumnLimit = ref.width;
    record->RowLimit = ref.height;
    // The offset is the negated low end of the range: -2000 + 2000 = 0, and 4000 + 2000 = 6000.
    record->LutOffset = 2000;
    record->RangeLow = -2000;
    record->RangeHigh = 4000;
    record->NewWl = std::stoi(argv[4]);
    record->NewWw = std::stoi(argv[5]);
    std::vector<uint8_t> expected(ref.samples.size());
    // The && keeps the order: the image is converted only once its table has been set up, and a
    // failure of either step fails the check. An argument other than "16" takes the second pair.
    const bool ok =
        std::strcmp(argv[6], "16") == 0
            ? SetSingleLut16(record.get()) && Make8bitImage16(record.get(), expected.data())
            : SetSingleLut(record.get()) && Make8bitImage(record.get(), expected.data());
    Expect(ok, "the library rejects the window");
    ExpectPixels(png, expected);
}

void CheckBmp(char **argv) {
    const std::vector<uint8_t> b = FileBytes(argv[2]);
    const Gray png = ReadPng(argv[3]);
    // BMP rows are padded to a multiple of four bytes: a width of 5 takes 8 bytes, a width of 8
    // stays 8.
    const size_t row = (size_t(png.width) + 3) / 4 * 4;
    // File header, info header and 256 table entries of 4 bytes each: the pixels start at byte
    // 1078.
    constexpr size_t kOffset = 14 + 40 + 1024;
    // Checked first, because the fixed offsets below count on the file being this long.
    Expect(b.size() == kOffset + row * png.height, "BMP file size");
    // Puts together a little-endian number byte by byte, whatever the host's order. The casts come
    // before the shifts, so that a high top byte does not overflow a signed int.
    auto u32 = [&b](size_t at) {
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
               uint32_t(b[at + 3]) << 24;
    };
    Expect(b[0] == 'B' && b[1] == 'M' && u32(2) == b.size() && u32(10) == kOffset, "file header");
    // A negative height is how a BMP says that its first row is the top one.
    Expect(u32(14) == 40 && int32_t(u32(18)) == png.width && int32_t(u32(22)) == -png.height,
           "biSize, biWidth, biHeight (top-down)");
    Expect((b[26] | b[27] << 8) == 1 && (b[28] | b[29] << 8) == 8 && u32(30) == 0,
           "planes, 8 bits, BI_RGB");
    for (int i = 0; i < 256; ++i) {
        // The table follows the two headers, 14 + 40 = 54 bytes in.
        const size_t e = 54 + 4 * size_t(i);
        Expect(b[e] == i && b[e + 1] == i && b[e + 2] == i && b[e + 3] == 0, "gray colour table");
    }
    for (int32_t y = 0; y < png.height; ++y)
        for (int32_t x = 0; x < png.width; ++x)
            Expect(b[kOffset + y * row + x] == png.at(x, y), "BMP pixel differs from the PNG");
}

// Where the pixel (x, y) of the output comes from in the plain picture.
void CheckTurned(char **argv) {
    const Gray out = ReadPng(argv[2]), plain = ReadPng(argv[3]);
    const std::string op = argv[4];
    // A quarter turn swaps width and height, so the expected size is swapped with them.
    const bool quarter = op == "90" || op == "270";
    Expect(out.width == (quarter ? plain.height : plain.width) &&
               out.height == (quarter ? plain.width : plain.height),
           "turned size");
    const int32_t w = plain.width, h = plain.height;
    for (int32_t y = 0; y < out.height; ++y)
        for (int32_t x = 0; x < out.width; ++x) {
            // Works backwards, from each output pixel to its source, so that no output pixel goes
            // unchecked.
            int32_t sx = x, sy = y;
            if (op == "h") sx = w - 1 - x;
            if (op == "v") sy = h - 1 - y;
            if (op == "180") sx = w - 1 - x, sy = h - 1 - y;
            // For a plain picture 3 wide and 2 high, output 0,0 comes from 0,1, the bottom-left
            // corner, and output 1,0 from 0,0.
            if (op == "90") sx = y, sy = h - 1 - x;   // the left column becomes the top row
            if (op == "270") sx = w - 1 - y, sy = x;  // the right column becomes the top row
            Expect(out.at(x, y) == plain.at(sx, sy),
                   op + ": pixel " + std::to_string(x) + "," + std::to_string(y) + " misplaced");
        }
}

// Each output pixel must equal the plain one at its scaled coordinates, rounded down: from 4 to 8
// columns, output column 5 takes 5 * 4 / 8 = 2. The product is formed in 64 bits so that large
// sizes do not overflow.
void CheckStretched(char **argv) {
    const Gray out = ReadPng(argv[2]), plain = ReadPng(argv[3]);
    const int32_t w = std::stoi(argv[4]), h = std::stoi(argv[5]);
    Expect(out.width == w && out.height == h, "stretched size");
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            Expect(out.at(x, y) == plain.at(int32_t(int64_t(x) * plain.width / w),
                                            int32_t(int64_t(y) * plain.height / h)),
                   "stretched pixel " + std::to_string(x) + "," + std::to_string(y));
}

void CheckDecorated(char **argv) {
    const Gray d = ReadPng(argv[2]);
    const Gray plain = ReadPng(argv[3]);
    Expect(d.height == plain.height && d.width > plain.width, "a bar widens the picture");
    size_t changed = 0;
    // Only the area of the plain picture is walked; the columns to its right belong to the bar.
    for (int32_t y = 0; y < plain.height; ++y)
        for (int32_t x = 0; x < plain.width; ++x)
            if (d.at(x, y) != plain.at(x, y)) {
                // In a plain picture of 100 x 80, text may change pixels from column 25 and row 40
                // on.
                Expect(x >= plain.width / 4 && y >= plain.height / 2,
                       "text outside the bottom-right");
                ++changed;
            }
    // Without a least number of changed pixels, a picture with a bar and no text would pass.
    Expect(changed > 20, "no overlay text drawn");
    Expect(d.at(d.width - 1, 0) == 255 && d.at(d.width - 1, d.height - 1) == 0,
           "the bar falls from white at the top to black at the bottom");
}

}  // namespace

// Ends with 0 if the check holds, 1 if it fails or a file cannot be read, and 2 for an unknown
// command or a wrong number of arguments. argc counts the program and the command too, so a
// command with two files needs 4.
int main(int argc, char **argv) {
    try {
        const std::string command = argc > 1 ? argv[1] : "";
        if (command == "library" && argc == 7) {
            CheckLibrary(argv);
        } else if ((command == "equal" || command == "inverted") && argc == 4) {
            const Gray a = ReadPng(argv[2]), b = ReadPng(argv[3]);
            ExpectSameSize(a, b);
            // The expected picture is made from the second file, so that both commands share one
            // comparison.
            std::vector<uint8_t> expected = b.pixels;
            if (command == "inverted")
                for (uint8_t &p : expected) p = static_cast<uint8_t>(255 - p);
            ExpectPixels(a, expected);
        } else if (command == "through" && argc == 5) {
            const Gray a = ReadPng(argv[2]), b = ReadPng(argv[3]), curve = ReadPgm(argv[4]);
            ExpectSameSize(a, b);
            // With 256 values in the curve, any 8-bit pixel is a valid index into it.
            Expect(curve.pixels.size() == 256, "the curve holds 256 values");
            std::vector<uint8_t> expected = b.pixels;
            for (uint8_t &p : expected) p = curve.pixels[p];
            ExpectPixels(a, expected);
        } else if (command == "expect" && (argc == 4 || argc == 5)) {
            CheckExpected(argc, argv);
        } else if (command == "jpeg" && argc == 5) {
            // A lossy picture: every pixel within the given distance.
            const Gray a = ReadGray(argv[2], DecodeJpeg), b = ReadPng(argv[3]);
            ExpectSameSize(a, b);
            // atoi gives 0 for text that is not a number, which then asks for equal pixels.
            const int tolerance = std::atoi(argv[4]);
            for (size_t i = 0; i < a.pixels.size(); ++i)
                Expect(std::abs(int(a.pixels[i]) - int(b.pixels[i])) <= tolerance,
                       "pixel " + std::to_string(i) + " strays more than " + argv[4]);
        } else if (command == "expect16" && argc == 4) {
            CheckExpected16(argv);
        } else if (command == "bmp" && argc == 4) {
            CheckBmp(argv);
        } else if (command == "turned" && argc == 5) {
            CheckTurned(argv);
        } else if (command == "stretched" && argc == 6) {
            CheckStretched(argv);
        } else if (command == "decorated" && argc == 4) {
            CheckDecorated(argv);
        } else {
            std::fprintf(stderr, "tool_check: unknown command or arguments\n");
            return 2;
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tool_check %s: %s\n", argc > 1 ? argv[1] : "", e.what());
        return 1;
    }
    return 0;
}
