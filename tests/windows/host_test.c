/*
 * host_test: QuelixMan.dll used the way a 32-bit Windows host uses it.
 *
 * Deliberately written without quelixman.h: the DLL is loaded at run time,
 * every function is resolved by ordinal and by name, called through
 * __stdcall function-pointer types of our own, and the records are plain
 * byte buffers filled at their fixed offsets. A host written in another
 * language sees exactly this much of the library.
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

enum {
    kRecordSize = 70948,
    kImageWidth = 4,
    kImageHeight = 8,
    kPixelData = 12,
    kRowPitch = 16,
    kColumnLimit = 28,
    kRowLimit = 32,
    kFirstColumn = 36,
    kFirstRow = 40,
    kDisplayBitmap = 44,
    kLut = 180,
    kDoubleWindow = 65716,
    kCurWl = 65720,
    kCurWw = 65724,
    kNewWl = 65744,
    kNewWw = 65748,
    kNewWl1 = 65752,
    kNewWw1 = 65756,
    kNewWl2 = 65760,
    kNewWw2 = 65764,
    kLutOffset = 65768,
    kRangeLow = 65772,
    kRangeHigh = 65776,
    kPalette = 65780,
    kNlNumber = 66804,
    kEwMark = 70946,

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

/* Pointers in the records are 4-byte fields. */
static void PutPointer(uint8_t *bytes, size_t offset, const void *pointer) {
    const uint32_t value = (uint32_t)(uintptr_t)pointer;
    memcpy(bytes + offset, &value, 4);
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
};
enum { kExportCount = sizeof kExports / sizeof kExports[0] };

/* Calls fn with count 32-bit arguments pushed right to left, as a stdcall
 * caller does, and returns how far the stack pointer moved across the call:
 * 0 when the callee removed its arguments, -4 * count for a cdecl callee.
 * Written in assembly so that the measurement does not depend on how the
 * compiler sets up and cleans up calls. */
int32_t StackDrift(FARPROC fn, const uint32_t *args, int32_t count,
                   uint32_t *result) __asm__("qx_stack_drift");
__asm__(
    ".text\n"
    ".globl qx_stack_drift\n"
    "qx_stack_drift:\n"
    "    pushl %ebp\n"
    "    movl %esp, %ebp\n"
    "    pushl %ebx\n"
    "    pushl %esi\n"
    "    movl 12(%ebp), %esi\n" /* args */
    "    movl 16(%ebp), %ecx\n" /* count */
    "    movl %esp, %ebx\n"     /* before the arguments; callee-saved */
    "1:  testl %ecx, %ecx\n"
    "    jz 2f\n"
    "    decl %ecx\n"
    "    pushl (%esi,%ecx,4)\n"
    "    jmp 1b\n"
    "2:  call *8(%ebp)\n"
    "    movl 20(%ebp), %ecx\n"
    "    movl %eax, (%ecx)\n"
    "    movl %esp, %eax\n"
    "    subl %ebx, %eax\n"
    "    movl %ebx, %esp\n"
    "    popl %esi\n"
    "    popl %ebx\n"
    "    popl %ebp\n"
    "    ret\n");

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

/* Each export once through the assembly caller: the callee must leave the
 * stack pointer where the caller had it before pushing the arguments. */
static void CheckStackBalance(FARPROC found[kExportCount]) {
    uint8_t *record = calloc(1, kRecordSize);
    uint8_t layout[kLayoutSize] = {0};
    static uint8_t output[12], header[kBitmapInfoSize], bar[4096];
    char version[8] = {0};
    RecordingCanvas canvas = {RecordTextAt, RecordTextWidth, 0, {{0, 0, {0}}}};
    if (record == NULL) {
        CHECK(record != NULL, "out of memory");
        return;
    }
    DescribeImage(record, &canvas);
    const uint32_t r = (uint32_t)(uintptr_t)record;
    const struct {
        const char *name;
        uint32_t args[5];
        int isBoolean;
    } calls[] = {
        {"SetPalette", {r, 0}, 1},
        {"CheckSingleWlVal", {400, 40}, 1},
        {"CheckDoubleWlVal", {200, 300, 100, 0}, 1},
        {"CheckSingleWlVal16", {400, 40}, 1},
        {"SetSingleLut", {r}, 1},
        {"SetDoubleLut", {r}, 1},
        {"SetSingleLut16", {r}, 1},
        {"Make8bitImage16", {r, (uint32_t)(uintptr_t)output}, 1},
        {"ChangeQuelixValue", {r, (uint32_t)(uintptr_t)output}, 1},
        {"Make8bitImage", {r, (uint32_t)(uintptr_t)output}, 1},
        {"MakeBitmapInfo", {r, (uint32_t)(uintptr_t)header}, 1},
        {"MakeGrayScale", {1, 0, (uint32_t)(uintptr_t)bar, 0, 0}, 1},
        {"SetDisplayWwWl", {r, (uint32_t)(uintptr_t)layout}, 0},
        {"CreateQuelixDatas", {0}, 1},
        {"GetVersionNo", {(uint32_t)(uintptr_t)version}, 0},
    };
    for (size_t i = 0; i < sizeof calls / sizeof calls[0]; ++i) {
        int arguments = 0;
        for (int e = 0; e < kExportCount; ++e)
            if (strcmp(kExports[e].name, calls[i].name) == 0) arguments = kExports[e].arguments;
        const FARPROC fn = Find(found, calls[i].name);
        uint32_t result = 0;
        const int32_t drift = StackDrift(fn, calls[i].args, arguments, &result);
        CHECK(drift == 0, "%s moved the stack pointer by %ld bytes (not stdcall)", calls[i].name,
              (long)drift);
        if (calls[i].isBoolean)
            CHECK((result & 0xFF) == 1, "%s returned %u", calls[i].name, result & 0xFF);
    }
    CHECK(canvas.drawn == 2, "the overlay drew %d texts", canvas.drawn);
    free(record);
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
    if (ResolveAll(dll, found)) {
        CheckStackBalance(found);
        CheckChangeOfWindow(found);
        CheckRaisedErrorPassesOut(found);
    } else {
        printf("not all exports resolve; the calls are not tried\n");
    }
    CheckTexts(dll);
    FreeLibrary(dll);
    printf("host test: %d checks, %d failed\n", checks, failures);
    return failures == 0 ? 0 : 1;
}
