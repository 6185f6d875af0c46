/*
 * host_test: QuelixMan.dll used the way a 32-bit Windows host uses it.
 *
 * Deliberately written without quelixman.h: the DLL is loaded at run time,
 * every function is resolved by ordinal and by name, called through
 * __stdcall function-pointer types of our own, and the records are plain
 * byte buffers filled at their fixed offsets. A host written in another
 * language sees exactly this much of the library.
 *
 * Built for both DLLs. The 64-bit records widen their two pointer fields to
 * 8 bytes in place; the stack checks (alignment, stdcall balance, handler
 * records in fs:0) are 32-bit matters: 64-bit Windows has one caller-cleaned
 * convention with the stack aligned to 16 at every call.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

static int checks, failures;

#define CHECK(cond, ...)                                                    \
    do {                                                                    \
        ++checks;                                                           \
        if (!(cond)) {                                                      \
            ++failures;                                                     \
            printf("%s:%d: check failed: %s: ", __FILE__, __LINE__, #cond); \
            printf(__VA_ARGS__);                                            \
            printf("\n");                                                   \
        }                                                                   \
    } while (0)

/* ---- The records as raw bytes ------------------------------------------ */

/* The 32-bit offsets; each pointer field before a field widens by 4 bytes
 * on 64-bit Windows (PixelData and DisplayBitmap). */
#if defined(_WIN64)
#define W1 4
#else
#define W1 0
#endif
#define W2 (2 * W1)

enum {
    kRecordSize = 70948 + W2,
    kImageWidth = 4,
    kImageHeight = 8,
    kPixelData = 12,
    kRowPitch = 16 + W1,
    kColumnLimit = 28 + W1,
    kRowLimit = 32 + W1,
    kFirstColumn = 36 + W1,
    kFirstRow = 40 + W1,
    kDisplayBitmap = 44 + W1,
    kLut = 180 + W2,
    kDoubleWindow = 65716 + W2,
    kCurWl = 65720 + W2,
    kCurWw = 65724 + W2,
    kNewWl = 65744 + W2,
    kNewWw = 65748 + W2,
    kNewWl1 = 65752 + W2,
    kNewWw1 = 65756 + W2,
    kNewWl2 = 65760 + W2,
    kNewWw2 = 65764 + W2,
    kLutOffset = 65768 + W2,
    kRangeLow = 65772 + W2,
    kRangeHigh = 65776 + W2,
    kPalette = 65780 + W2,
    kNlNumber = 66804 + W2,
    kEwMark = 70946 + W2,

    kLayoutSize = 460,
    kWlTextX = 444,
    kWlTextY = 448,
    kWwTextX = 452,
    kWwTextY = 456,

    kBitmapInfoSize = 1064,
};

static void Put32(uint8_t *bytes, size_t offset, int32_t value) {
    memcpy(bytes + offset, &value, 4);
}

static int32_t Get32(const uint8_t *bytes, size_t offset) {
    int32_t value;
    memcpy(&value, bytes + offset, 4);
    return value;
}

static uint16_t Get16(const uint8_t *bytes, size_t offset) {
    uint16_t value;
    memcpy(&value, bytes + offset, 2);
    return value;
}

/* Pointers in the records are 4-byte fields, 8-byte ones on 64-bit Windows. */
static void PutPointer(uint8_t *bytes, size_t offset, const void *pointer) {
    const uintptr_t value = (uintptr_t)pointer;
    memcpy(bytes + offset, &value, sizeof value);
}

/* ---- A canvas that records what the overlay draws ----------------------- */

/* Two __stdcall function pointers at offsets 0 and 4 of the object that
 * DisplayBitmap points to, then our own bookkeeping. */
typedef struct RecordingCanvas RecordingCanvas;
struct RecordingCanvas {
    void(__stdcall *TextAt)(RecordingCanvas *canvas, int32_t x, int32_t y, const char *text);
    int32_t(__stdcall *TextWidth)(RecordingCanvas *canvas, const char *text);
    int drawn;
    struct {
        int32_t x, y;
        char text[16];
    } calls[8];
};

static void __stdcall RecordTextAt(RecordingCanvas *canvas, int32_t x, int32_t y,
                                   const char *text) {
    if (canvas->drawn < 8) {
        canvas->calls[canvas->drawn].x = x;
        canvas->calls[canvas->drawn].y = y;
        snprintf(canvas->calls[canvas->drawn].text, sizeof canvas->calls[0].text, "%s", text);
    }
    ++canvas->drawn;
}

static int32_t __stdcall RecordTextWidth(RecordingCanvas *canvas, const char *text) {
    (void)canvas;
    return (int32_t)strlen(text) * 6;
}

/* ---- Resolving and calling ---------------------------------------------- */

typedef struct Export {
    WORD ordinal;
    const char *name;
    int arguments; /* 32-bit argument slots */
} Export;

static const Export kExports[] = {
    {1, "Make8bitImage16", 2},   {2, "SetSingleLut16", 1},     {3, "CheckSingleWlVal16", 2},
    {4, "SetDisplayWwWl", 2},    {5, "MakeGrayScale", 5},      {6, "MakeBitmapInfo", 2},
    {7, "Make8bitImage", 2},     {8, "ChangeQuelixValue", 2},  {9, "SetPalette", 2},
    {10, "SetDoubleLut", 1},     {11, "CheckDoubleWlVal", 4},  {12, "SetSingleLut", 1},
    {13, "CheckSingleWlVal", 2}, {14, "CreateQuelixDatas", 1}, {15, "GetVersionNo", 1},
    {16, "GetKernelRow", 0},
};
enum { kExportCount = sizeof kExports / sizeof kExports[0] };

#include "stack_call.h"

#if defined(_WIN64)
enum { kAlignment = 64, kResidueStep = 64 }; /* one pass, as the compiler aligns */
#else
enum { kAlignment = 64, kResidueStep = 4 };
#endif

/* CallAt for an export, after a probe called the same way has confirmed
 * that the stack really is at `residue` modulo 64: otherwise a misaligned
 * call would prove nothing. */
static int32_t CallExportAt(FARPROC fn, const char *name, const uintptr_t *args, int32_t count,
                            int32_t residue, uintptr_t *result) {
#if !defined(_WIN64)
    uintptr_t seen = 0;
    CallAt((FARPROC)StackProbe, args, count, residue, &seen);
    CHECK(seen % kAlignment == (uintptr_t)residue,
          "%s: the stack pointer at the call is %08lx, %lu modulo 64 instead of %ld", name,
          (unsigned long)seen, (unsigned long)(seen % kAlignment), (long)residue);
#else
    (void)name;
#endif
    return CallAt(fn, args, count, residue, result);
}

typedef uint8_t(__stdcall *RecordFn)(uint8_t *record);
typedef uint8_t(__stdcall *RecordOutputFn)(uint8_t *record, uint8_t *output);
typedef uint8_t(__stdcall *PaletteFn)(uint8_t *record, const uint8_t *colours);
typedef uint8_t(__stdcall *BitmapInfoFn)(const uint8_t *record, uint8_t *header);
typedef uint8_t(__stdcall *GrayScaleFn)(int32_t stepped, int32_t single, uint8_t *bits,
                                        uint8_t *header, const uint8_t *colours);
typedef void(__stdcall *OverlayFn)(const uint8_t *record, const uint8_t *layout);

/* Every export is found at its ordinal and under its name, the same code. */
static int ResolveAll(HMODULE dll, FARPROC found[kExportCount]) {
    int complete = 1;
    for (int i = 0; i < kExportCount; ++i) {
        const FARPROC byOrdinal = GetProcAddress(dll, MAKEINTRESOURCEA(kExports[i].ordinal));
        const FARPROC byName = GetProcAddress(dll, kExports[i].name);
        CHECK(byOrdinal != NULL, "no export at ordinal %u (%s)", kExports[i].ordinal,
              kExports[i].name);
        CHECK(byName != NULL, "no export named %s", kExports[i].name);
        CHECK(byOrdinal == byName, "%s: ordinal %u and name resolve to different code",
              kExports[i].name, kExports[i].ordinal);
        found[i] = byName;
        if (byName == NULL || byOrdinal != byName) complete = 0;
    }
    return complete;
}

static FARPROC Find(FARPROC found[kExportCount], const char *name) {
    for (int i = 0; i < kExportCount; ++i)
        if (strcmp(kExports[i].name, name) == 0) return found[i];
    return NULL;
}

/* A 4 x 3 image on the 12-bit path under the soft-tissue window L 40 W 400:
 * edges -160 and 240. */
static const int16_t kSamples[12] = {-1000, -160, -159, 0,    40,    239,
                                     240,   241,  1000, 4000, -2000, 100};
static const uint8_t kExpectedPixels[12] = {0, 0, 1, 102, 128, 254, 255, 255, 255, 255, 0, 166};

static void DescribeImage(uint8_t *record, RecordingCanvas *canvas) {
    Put32(record, kImageWidth, 4);
    Put32(record, kImageHeight, 3);
    PutPointer(record, kPixelData, kSamples);
    Put32(record, kRowPitch, 4);
    Put32(record, kFirstColumn, 0);
    Put32(record, kColumnLimit, 4);
    Put32(record, kFirstRow, 0);
    Put32(record, kRowLimit, 3);
    PutPointer(record, kDisplayBitmap, canvas);
    Put32(record, kLutOffset, 2000);
    Put32(record, kRangeLow, -2000);
    Put32(record, kRangeHigh, 4000);
    Put32(record, kDoubleWindow, 0);
    Put32(record, kNewWl, 40);
    Put32(record, kNewWw, 400);
    /* Upper window L 300 W 200 above the lower window L 0 W 100. */
    Put32(record, kNewWl1, 300);
    Put32(record, kNewWw1, 200);
    Put32(record, kNewWl2, 0);
    Put32(record, kNewWw2, 100);
}

static int ArgumentsOf(const char *name) {
    for (int i = 0; i < kExportCount; ++i)
        if (strcmp(kExports[i].name, name) == 0) return kExports[i].arguments;
    return 0;
}

/* Each export once through the assembly caller with the stack at `residue`
 * modulo 64: the callee must leave the stack pointer where the caller had it
 * before pushing the arguments, and give its usual result. */
static void CheckExportsAt(FARPROC found[kExportCount], int32_t residue) {
    uint8_t *record = calloc(1, kRecordSize);
    uint8_t layout[kLayoutSize] = {0};
    uint8_t output[12], header[kBitmapInfoSize], bar[4096];
    char version[8] = {0};
    RecordingCanvas canvas = {RecordTextAt, RecordTextWidth, 0, {{0, 0, {0}}}};
    if (record == NULL) {
        CHECK(record != NULL, "out of memory");
        return;
    }
    DescribeImage(record, &canvas);
    const uintptr_t r = (uintptr_t)record;
    const uintptr_t o = (uintptr_t)output;
    /* A 40-byte header for a top-down 4 x 3 bitmap. */
    static const uint8_t kHeaderStart[12] = {40, 0, 0, 0, 4, 0, 0, 0, 0xFD, 0xFF, 0xFF, 0xFF};
    /* The table each conversion finds: SetSingleLut16 and SetSingleLut with
     * the same window give the same bytes for these samples. */
    const struct {
        const char *name;
        uintptr_t args[5];
        int isBoolean;
        const void *got, *expected; /* bytes the call writes, if checked */
        size_t size;
    } calls[] = {
        {"SetPalette", {r, 0}, 1, NULL, NULL, 0},
        {"CheckSingleWlVal", {400, 40}, 1, NULL, NULL, 0},
        {"CheckDoubleWlVal", {200, 300, 100, 0}, 1, NULL, NULL, 0},
        {"CheckSingleWlVal16", {400, 40}, 1, NULL, NULL, 0},
        {"SetSingleLut", {r}, 1, NULL, NULL, 0},
        {"SetDoubleLut", {r}, 1, NULL, NULL, 0},
        {"SetSingleLut16", {r}, 1, NULL, NULL, 0},
        {"Make8bitImage16", {r, o}, 1, output, kExpectedPixels, sizeof output},
        {"ChangeQuelixValue", {r, o}, 1, output, kExpectedPixels, sizeof output},
        {"Make8bitImage", {r, o}, 1, output, kExpectedPixels, sizeof output},
        {"MakeBitmapInfo", {r, (uintptr_t)header}, 1, header, kHeaderStart, sizeof kHeaderStart},
        {"MakeGrayScale", {1, 0, (uintptr_t)bar, 0, 0}, 1, NULL, NULL, 0},
        {"SetDisplayWwWl", {r, (uintptr_t)layout}, 0, NULL, NULL, 0},
        {"CreateQuelixDatas", {0}, 1, NULL, NULL, 0},
        {"GetVersionNo", {(uintptr_t)version}, 0, version, "1.3.1.0", 8},
        {"GetKernelRow", {0}, 0, NULL, NULL, 0},
    };
    for (size_t i = 0; i < sizeof calls / sizeof calls[0]; ++i) {
        if (calls[i].got != NULL) memset((void *)calls[i].got, 0, calls[i].size);
        uintptr_t result = 0;
        const int32_t drift = CallExportAt(Find(found, calls[i].name), calls[i].name, calls[i].args,
                                           ArgumentsOf(calls[i].name), residue, &result);
        CHECK(drift == 0, "%s moved the stack pointer by %ld bytes (not stdcall)", calls[i].name,
              (long)drift);
        if (calls[i].isBoolean)
            CHECK((result & 0xFF) == 1, "%s returned %u (stack at %ld modulo 64)", calls[i].name,
                  (unsigned)(result & 0xFF), (long)residue);
        if (calls[i].got != NULL)
            CHECK(memcmp(calls[i].got, calls[i].expected, calls[i].size) == 0,
                  "%s wrote other bytes with the stack at %ld modulo 64", calls[i].name,
                  (long)residue);
    }
    CHECK(canvas.drawn == 2 && strcmp(canvas.calls[0].text, "   W400") == 0,
          "the overlay drew %d texts, the first \"%s\" (stack at %ld modulo 64)", canvas.drawn,
          canvas.drawn > 0 ? canvas.calls[0].text : "", (long)residue);
    free(record);
}

static void CheckStackBalance(FARPROC found[kExportCount]) {
    for (int32_t residue = 0; residue < kAlignment; residue += kResidueStep)
        CheckExportsAt(found, residue);
}

/* ---- Conversions of large images at every stack alignment -------------- */

/* Images large enough for every vector kernel of the conversions: whole
 * rows of 512 columns, and 509 columns (tails) inside rows of 530 samples. */
typedef struct TestImage {
    const char *name;
    int16_t *samples;
    int32_t pitch, firstColumn, columnLimit, firstRow, rowLimit;
} TestImage;

enum { kImageCount = 4, kLargestImage = 530 * 304 /* samples, and output bytes at most */ };

static uint32_t NextRandom(uint32_t *state) {
    *state ^= *state << 13;
    *state ^= *state >> 17;
    *state ^= *state << 5;
    return *state;
}

/* CT-like: air -1000 around an ellipse of soft tissue 40 (noise sigma 20)
 * with a bone rim 1000; otherwise uniform random int16. */
static void FillSamples(int16_t *samples, int32_t width, int32_t height, int ctLike) {
    uint32_t state = ctLike ? 7u : 11u;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            int32_t v = (int32_t)(int16_t)(NextRandom(&state) >> 16);
            if (ctLike) {
                /* The sum of 12 uniforms on [0, 1) has sigma 1. */
                double noise = -6.0;
                for (int k = 0; k < 12; ++k) noise += (NextRandom(&state) >> 8) / 16777216.0;
                const double dx = (x - (width - 1) / 2.0) / (0.45 * width);
                const double dy = (y - (height - 1) / 2.0) / (0.35 * height);
                const double r2 = dx * dx + dy * dy;
                v = r2 < 0.93 * 0.93 ? 40 + (int32_t)(20.0 * noise)
                    : r2 < 1.0       ? 1000 + (int32_t)(20.0 * noise)
                                     : -1000;
            }
            samples[(size_t)y * width + x] = (int16_t)v;
        }
    }
}

static int MakeImages(TestImage images[kImageCount]) {
    static const struct {
        const char *name;
        int ctLike;
        int32_t pitch, rows, firstColumn, columnLimit, firstRow, rowLimit;
    } kShapes[kImageCount] = {
        {"CT-like 512 x 300", 1, 512, 300, 0, 512, 0, 300},
        {"random 512 x 300", 0, 512, 300, 0, 512, 0, 300},
        {"CT-like 509 x 301 in rows of 530", 1, 530, 304, 9, 518, 2, 303},
        {"random 509 x 301 in rows of 530", 0, 530, 304, 9, 518, 2, 303},
    };
    for (int i = 0; i < kImageCount; ++i) {
        TestImage *image = &images[i];
        image->name = kShapes[i].name;
        image->pitch = kShapes[i].pitch;
        image->firstColumn = kShapes[i].firstColumn;
        image->columnLimit = kShapes[i].columnLimit;
        image->firstRow = kShapes[i].firstRow;
        image->rowLimit = kShapes[i].rowLimit;
        image->samples = malloc((size_t)kShapes[i].pitch * kShapes[i].rows * sizeof(int16_t));
        if (image->samples == NULL) return 0;
        FillSamples(image->samples, kShapes[i].pitch, kShapes[i].rows, kShapes[i].ctLike);
    }
    return 1;
}

/* One conversion: the table is built by `builder` (or by the conversion
 * itself), optionally edited by the host so that the library must look it
 * up, then the image is converted. */
typedef struct ConversionCase {
    const char *convert;
    const char *builder;
    int32_t offset; /* table index = sample + offset: 32768, or LutOffset (2000) */
    int32_t doubleWindow;
    int32_t level, width;   /* the single or the upper window */
    int32_t level2, width2; /* the lower window */
    int32_t editedEntry;    /* -1: the table as built */
} ConversionCase;

static const ConversionCase kConversions[] = {
    {"Make8bitImage16", "SetSingleLut16", 32768, 0, 40, 400, 0, 0, -1},
    {"Make8bitImage16", "SetSingleLut16", 32768, 0, 0, 32767, 0, 0, -1},
    {"Make8bitImage16", "SetSingleLut16", 32768, 0, 40, 400, 0, 0, 32768 + 40},
    {"Make8bitImage", "SetSingleLut", 2000, 0, 40, 400, 0, 0, -1},
    {"Make8bitImage", "SetSingleLut", 2000, 0, 1000, 6000, 0, 0, 2000 - 1000},
    {"ChangeQuelixValue", NULL, 2000, 0, 1000, 6000, 0, 0, -1},
    {"ChangeQuelixValue", NULL, 2000, 1, 300, 200, 0, 100, -1},
};
enum { kConversionCount = sizeof kConversions / sizeof kConversions[0] };

static void DescribeLargeImage(uint8_t *record, const TestImage *image, const ConversionCase *c) {
    memset(record, 0, kRecordSize);
    const int32_t fields[][2] = {
        {kImageWidth, image->pitch},
        {kImageHeight, image->rowLimit},
        {kRowPitch, image->pitch},
        {kFirstColumn, image->firstColumn},
        {kColumnLimit, image->columnLimit},
        {kFirstRow, image->firstRow},
        {kRowLimit, image->rowLimit},
        {kLutOffset, 2000}, /* the 16-bit path ignores it */
        {kRangeLow, -2000},
        {kRangeHigh, 4000},
        {kDoubleWindow, c->doubleWindow},
        {kNewWl, c->level},
        {kNewWw, c->width},
        {kNewWl1, c->level},
        {kNewWw1, c->width},
        {kNewWl2, c->level2},
        {kNewWw2, c->width2},
    };
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i)
        Put32(record, (size_t)fields[i][0], fields[i][1]);
    PutPointer(record, kPixelData, image->samples);
}

enum { kGuard = 64 }; /* bytes after the output that must stay untouched */

/* The output must be out[i] = Lut[clamp(s + offset, 0, 65535)] from the
 * record's own table, row after row, and nothing after it. */
static void CheckOutput(const uint8_t *record, const TestImage *image, const ConversionCase *c,
                        const uint8_t *output, int32_t residue, const char *where) {
    const int32_t columns = image->columnLimit - image->firstColumn;
    size_t differing = 0, first = 0;
    int32_t firstSample = 0;
    uint8_t firstGot = 0, firstExpected = 0;
    size_t at = 0;
    for (int32_t y = image->firstRow; y < image->rowLimit; ++y) {
        const int16_t *row = image->samples + (size_t)y * image->pitch + image->firstColumn;
        for (int32_t x = 0; x < columns; ++x, ++at) {
            int32_t index = row[x] + c->offset;
            index = index < 0 ? 0 : index > 65535 ? 65535 : index;
            const uint8_t expected = record[kLut + index];
            if (output[at] != expected && differing++ == 0) {
                first = at, firstSample = row[x];
                firstGot = output[at], firstExpected = expected;
            }
        }
    }
    CHECK(differing == 0,
          "%s (%s) on %s, L %ld W %ld, stack at %ld modulo 64, %s: %lu bytes differ from the "
          "table, the first at %lu: sample %ld gives %u, the table %u",
          c->convert, c->editedEntry >= 0 ? "edited table" : "built table", image->name,
          (long)c->level, (long)c->width, (long)residue, where, (unsigned long)differing,
          (unsigned long)first, (long)firstSample, firstGot, firstExpected);
    size_t touched = 0;
    for (size_t i = 0; i < kGuard; ++i) touched += output[at + i] != 0xEE;
    CHECK(touched == 0, "%s on %s wrote %lu bytes past its output (stack at %ld modulo 64, %s)",
          c->convert, image->name, (unsigned long)touched, (long)residue, where);
}

static void CheckConversionsAt(FARPROC found[kExportCount], const TestImage images[kImageCount],
                               int32_t residue, const char *where) {
    uint8_t *record = malloc(kRecordSize);
    uint8_t *output = malloc(kLargestImage + kGuard);
    if (record == NULL || output == NULL) {
        CHECK(record != NULL && output != NULL, "out of memory");
        free(record), free(output);
        return;
    }
    const uintptr_t args[2] = {(uintptr_t)record, (uintptr_t)output};
    for (int i = 0; i < kImageCount; ++i) {
        for (int k = 0; k < kConversionCount; ++k) {
            const ConversionCase *c = &kConversions[k];
            uintptr_t result = 0;
            DescribeLargeImage(record, &images[i], c);
            if (c->builder != NULL) {
                CallExportAt(Find(found, c->builder), c->builder, args, 1, residue, &result);
                CHECK((result & 0xFF) == 1, "%s returned %u", c->builder,
                      (unsigned)(result & 0xFF));
            }
            if (c->editedEntry >= 0) record[kLut + c->editedEntry] ^= 0x5A;
            memset(output, 0xEE, kLargestImage + kGuard);
            CallExportAt(Find(found, c->convert), c->convert, args, 2, residue, &result);
            CHECK((result & 0xFF) == 1, "%s on %s returned %u (stack at %ld modulo 64, %s)",
                  c->convert, images[i].name, (unsigned)(result & 0xFF), (long)residue, where);
            CheckOutput(record, &images[i], c, output, residue, where);
        }
    }
    free(record);
    free(output);
}

/* Every export at every 4-byte step of the stack modulo 64. */
static void CheckEveryAlignment(FARPROC found[kExportCount], const TestImage images[kImageCount],
                                const char *where) {
    for (int32_t residue = 0; residue < kAlignment; residue += kResidueStep) {
        CheckExportsAt(found, residue);
        CheckConversionsAt(found, images, residue, where);
    }
}

/* The same from a thread with a 64 KiB stack, as hosts create for workers.
 * Windows reserves exactly that; Wine reserves at least 1 MiB, so the
 * thread also measures how deep the stack went: the area below its first
 * frame is painted before the checks and scanned for the lowest byte they
 * changed. */
enum { kSmallStack = 64 * 1024, kPainted = 56 * 1024, kPaint = 0xA5 };

typedef struct SmallStackRun {
    FARPROC *found;
    const TestImage *images;
    uintptr_t stackBase, reserved, painted;
} SmallStackRun;

static __attribute__((noinline)) uintptr_t PaintStack(void) {
    uint8_t area[kPainted];
    memset(area, kPaint, sizeof area);
    __asm__ volatile("" : : "r"(area) : "memory");
    return (uintptr_t)area;
}

static DWORD WINAPI RunOnSmallStack(void *argument) {
    SmallStackRun *run = argument;
    /* The reservation runs from the allocation base of the stack's region up
     * to the stack base in the thread information block (fs:4, gs:8). */
    MEMORY_BASIC_INFORMATION region = {0};
    VirtualQuery(&region, &region, sizeof region);
#if defined(_WIN64)
    __asm__("movq %%gs:8, %0" : "=r"(run->stackBase));
#else
    __asm__("movl %%fs:4, %0" : "=r"(run->stackBase));
#endif
    run->reserved = run->stackBase - (uintptr_t)region.AllocationBase;
    run->painted = PaintStack();
    CheckEveryAlignment(run->found, run->images, "64 KiB thread");
    return 0;
}

static void CheckOnSmallStack(FARPROC found[kExportCount], const TestImage images[kImageCount]) {
    SmallStackRun run = {found, images, 0, 0, 0};
    HANDLE thread = CreateThread(NULL, kSmallStack, RunOnSmallStack, &run,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, NULL);
    CHECK(thread != NULL, "CreateThread failed (error %lu)", (unsigned long)GetLastError());
    if (thread == NULL) return;
    WaitForSingleObject(thread, INFINITE);
    DWORD code = 1;
    GetExitCodeThread(thread, &code);
    CHECK(code == 0, "the thread ended with %lu", (unsigned long)code);
    /* The thread's stack stays reserved until its handle is closed. */
    const volatile uint8_t *painted = (const volatile uint8_t *)run.painted;
    size_t untouched = 0;
    while (untouched < kPainted && painted[untouched] == kPaint) ++untouched;
    const unsigned long used = (unsigned long)(run.stackBase - run.painted - untouched);
    CHECK(untouched > 0 && used <= kSmallStack - 8 * 1024,
          "the checks used %lu bytes of stack (reserved: %lu)", used, (unsigned long)run.reserved);
    CloseHandle(thread);
}

/* A change of window from end to end through typed __stdcall pointers. */
static void CheckChangeOfWindow(FARPROC found[kExportCount]) {
    uint8_t *record = calloc(1, kRecordSize);
    uint8_t layout[kLayoutSize];
    static uint8_t header[kBitmapInfoSize], barHeader[kBitmapInfoSize], bar[4096], colours[1024];
    uint8_t output[12];
    RecordingCanvas canvas = {RecordTextAt, RecordTextWidth, 0, {{0, 0, {0}}}};
    if (record == NULL) {
        CHECK(record != NULL, "out of memory");
        return;
    }
    memset(layout, 0x5A, sizeof layout);
    DescribeImage(record, &canvas);
    Put32(layout, kWwTextX, 100);
    Put32(layout, kWwTextY, 10);
    Put32(layout, kWlTextX, 100);
    Put32(layout, kWlTextY, 30);

    CHECK(((PaletteFn)(void (*)(void))Find(found, "SetPalette"))(record, NULL) == 1, "SetPalette");
    for (int i = 0; i < 256; i += 51) {
        const uint8_t *entry = record + kPalette + 4 * i;
        CHECK(entry[0] == i && entry[1] == i && entry[2] == i && entry[3] == 0,
              "palette entry %d is %u %u %u %u", i, entry[0], entry[1], entry[2], entry[3]);
    }

    memset(output, 0xEE, sizeof output);
    CHECK(((RecordOutputFn)(void (*)(void))Find(found, "ChangeQuelixValue"))(record, output) == 1,
          "ChangeQuelixValue");
    CHECK(Get32(record, kCurWl) == 40 && Get32(record, kCurWw) == 400, "applied window %ld/%ld",
          (long)Get32(record, kCurWl), (long)Get32(record, kCurWw));
    for (int i = 0; i < 12; ++i)
        CHECK(output[i] == kExpectedPixels[i], "sample %d gives %u, expected %u", kSamples[i],
              output[i], kExpectedPixels[i]);
    CHECK(record[kLut + 2000 + 40] == 128, "table entry for sample 40 is %u", record[kLut + 2040]);

    memset(header, 0xAB, sizeof header);
    CHECK(((BitmapInfoFn)(void (*)(void))Find(found, "MakeBitmapInfo"))(record, header) == 1,
          "MakeBitmapInfo");
    CHECK(Get32(header, 0) == 40 && Get32(header, 4) == 4 && Get32(header, 8) == -3,
          "header size %ld, %ld x %ld", (long)Get32(header, 0), (long)Get32(header, 4),
          (long)Get32(header, 8));
    CHECK(Get16(header, 12) == 1 && Get16(header, 14) == 8, "planes %u, bits %u", Get16(header, 12),
          Get16(header, 14));
    for (size_t offset = 16; offset < 40; offset += 4)
        CHECK(Get32(header, offset) == 0, "header field at %u is %ld", (unsigned)offset,
              (long)Get32(header, offset));
    CHECK(memcmp(header + 40, record + kPalette, 1024) == 0, "colour table differs from Palette");

    for (int i = 0; i < 1024; ++i) colours[i] = (uint8_t)(i * 7 + 3);
    memset(barHeader, 0xAB, sizeof barHeader);
    CHECK(((GrayScaleFn)(void (*)(void))Find(found, "MakeGrayScale"))(1, 1, bar, barHeader,
                                                                      colours) == 1,
          "MakeGrayScale");
    CHECK(bar[255] == 255 && bar[256] == 238 && bar[4095] == 0, "stepped bar %u %u %u", bar[255],
          bar[256], bar[4095]);
    CHECK(Get32(barHeader, 4) == 16 && Get32(barHeader, 8) == -256, "bar header %ld x %ld",
          (long)Get32(barHeader, 4), (long)Get32(barHeader, 8));
    CHECK(memcmp(barHeader + 40, colours, 1024) == 0, "bar colour table differs");

    /* The upper bytes of a 32-bit Boolean slot do not count. */
    CHECK(((GrayScaleFn)(void (*)(void))Find(found, "MakeGrayScale"))(0x100, 0x100, bar, NULL,
                                                                      NULL) == 1,
          "MakeGrayScale with flags 0x100");
    CHECK(bar[16] == 253 && bar[2048] == 255 && bar[4095] == 1, "smooth double bar %u %u %u",
          bar[16], bar[2048], bar[4095]);

    const uint8_t before = record[kNlNumber];
    ((OverlayFn)(void (*)(void))Find(found, "SetDisplayWwWl"))(record, layout);
    CHECK(record[kNlNumber] == before && record[kEwMark] == 0, "the overlay wrote into the record");
    CHECK(canvas.drawn == 2, "the overlay drew %d texts, expected 2", canvas.drawn);
    if (canvas.drawn == 2) {
        CHECK(strcmp(canvas.calls[0].text, "   W400") == 0 && canvas.calls[0].x == 100 &&
                  canvas.calls[0].y == 10,
              "width label \"%s\" at %ld,%ld", canvas.calls[0].text, (long)canvas.calls[0].x,
              (long)canvas.calls[0].y);
        CHECK(strcmp(canvas.calls[1].text, "    +40") == 0 && canvas.calls[1].x == 100 &&
                  canvas.calls[1].y == 30,
              "level label \"%s\" at %ld,%ld", canvas.calls[1].text, (long)canvas.calls[1].x,
              (long)canvas.calls[1].y);
    }
    free(record);
}

/* ---- A Windows exception raised by the canvas -------------------------- */
#if !defined(_WIN64)

/* Hosts written in Delphi or Visual C++ raise their exceptions through
 * Windows structured exception handling, which walks the handler records
 * that each frame links into fs:0. The DLL's frames link none, so such an
 * exception raised inside a canvas callback passes out of SetDisplayWwWl to
 * the host's handler. A plain C host installs that handler by hand. */
#define kCanvasError 0xE0515831u

typedef struct Registration {
    struct Registration *prev;
    EXCEPTION_DISPOSITION(__cdecl *handler)(EXCEPTION_RECORD *, void *, CONTEXT *, void *);
} Registration;

static void *resume[5]; /* __builtin_setjmp buffer */
static DWORD caughtCode;

static EXCEPTION_DISPOSITION __cdecl CatchAll(EXCEPTION_RECORD *record, void *frame,
                                              CONTEXT *context, void *dispatcher) {
    (void)context, (void)dispatcher;
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
        return ExceptionContinueSearch;
    caughtCode = record->ExceptionCode;
    RtlUnwind(frame, NULL, record, NULL); /* unlinks every handler above ours */
    __builtin_longjmp(resume, 1);
}

static void __stdcall RaiseOnSecondText(RecordingCanvas *canvas, int32_t x, int32_t y,
                                        const char *text) {
    RecordTextAt(canvas, x, y, text);
    if (canvas->drawn == 2) RaiseException(kCanvasError, 0, 0, NULL);
}

/* 1 when the overlay ended in our handler. */
static __attribute__((noinline)) int OverlayRaises(OverlayFn overlay, const uint8_t *record,
                                                   const uint8_t *layout) {
    /* Windows accepts handler records only on the thread's stack. */
    volatile Registration registration = {NULL, CatchAll};
    if (__builtin_setjmp(resume) == 0) {
        __asm__ volatile("movl %%fs:0, %0" : "=r"(registration.prev));
        __asm__ volatile("movl %0, %%fs:0" : : "r"((Registration *)&registration) : "memory");
        overlay(record, layout);
        __asm__ volatile("movl %0, %%fs:0" : : "r"(registration.prev) : "memory");
        return 0;
    }
    __asm__ volatile("movl %0, %%fs:0" : : "r"(registration.prev) : "memory");
    return 1;
}

static void CheckRaisedErrorPassesOut(FARPROC found[kExportCount]) {
    uint8_t *record = calloc(1, kRecordSize);
    uint8_t layout[kLayoutSize] = {0};
    RecordingCanvas canvas = {RaiseOnSecondText, RecordTextWidth, 0, {{0, 0, {0}}}};
    if (record == NULL) {
        CHECK(record != NULL, "out of memory");
        return;
    }
    PutPointer(record, kDisplayBitmap, &canvas);
    Put32(record, kDoubleWindow, 1); /* four labels and a measurement */
    caughtCode = 0;
    const int raised =
        OverlayRaises((OverlayFn)(void (*)(void))Find(found, "SetDisplayWwWl"), record, layout);
    CHECK(raised && caughtCode == kCanvasError,
          "the canvas's exception did not reach the host "
          "(code %lx)",
          (unsigned long)caughtCode);
    CHECK(canvas.drawn == 2, "drawing went on after the exception: %d texts", canvas.drawn);
    free(record);
}

#endif /* !_WIN64 */

/* The texts are a string-table resource of the DLL itself. */
static void CheckTexts(HMODULE dll) {
    static const struct {
        UINT id;
        const char *text;
    } texts[] = {{65328, "W%d"}, {65329, "EW%d"},    {65330, "+%d"},
                 {65331, "%d"},  {65332, "1.3.1.0"}, {65359, "NL%d"}};
    for (size_t i = 0; i < sizeof texts / sizeof texts[0]; ++i) {
        char buffer[32] = {0};
        const int length = LoadStringA(dll, texts[i].id, buffer, (int)sizeof buffer);
        CHECK(length == (int)strlen(texts[i].text) && strcmp(buffer, texts[i].text) == 0,
              "string %u is \"%s\" (%d), expected \"%s\"", texts[i].id, buffer, length,
              texts[i].text);
    }
}

int main(void) {
    HMODULE dll = LoadLibraryA("QuelixMan.dll");
    if (dll == NULL) {
        printf("cannot load QuelixMan.dll (error %lu)\n", (unsigned long)GetLastError());
        return 1;
    }
    FARPROC found[kExportCount];
    TestImage images[kImageCount] = {{0}};
    if (!MakeImages(images)) {
        printf("out of memory for the test images\n");
        return 1;
    }
    if (ResolveAll(dll, found)) {
        CheckStackBalance(found);
        CheckEveryAlignment(found, images, "main thread");
        CheckOnSmallStack(found, images);
        CheckChangeOfWindow(found);
#if !defined(_WIN64)
        CheckRaisedErrorPassesOut(found);
#endif
    } else {
        printf("not all exports resolve; the calls are not tried\n");
    }
    CheckTexts(dll);
    for (int i = 0; i < kImageCount; ++i) free(images[i].samples);
    FreeLibrary(dll);
    printf("host test: %d checks, %d failed\n", checks, failures);
    return failures == 0 ? 0 : 1;
}
