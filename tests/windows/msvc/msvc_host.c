/*
 * A host built the way Visual C++ builds one: compiled by clang for
 * i686-pc-windows-msvc, linked by lld-link against QuelixMan.lib and a
 * kernel32 import library, with no C runtime at all. Every export is called
 * through quelixman.h, so each reference is the decorated stdcall symbol
 * (__imp__SetSingleLut@4) that the import library maps to the DLL's plain
 * export name. Built as C and as C++ (where the header's extern "C" keeps
 * the references unmangled). Prints one line per failed check and
 * "N passed, N failed"; the exit code is the number of failures.
 */
#include "quelixman.h"

#ifdef __cplusplus
#define HOST_C_NAME extern "C"
#else
#define HOST_C_NAME
#endif

/* KERNEL32, declared here: the host has no Windows SDK. */
HOST_C_NAME __declspec(dllimport) void *__stdcall GetStdHandle(unsigned long which);
HOST_C_NAME __declspec(dllimport) int __stdcall WriteFile(void *file, const void *data,
                                                          unsigned long size,
                                                          unsigned long *written, void *overlapped);
HOST_C_NAME __declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(
    unsigned int code);

#define QX_STD_OUTPUT_HANDLE ((unsigned long)-11)

static unsigned passed;
static unsigned failed;

static unsigned long Length(const char *text) {
    unsigned long n = 0;
    while (text[n] != '\0') ++n;
    return n;
}

static void Print(const char *text) {
    unsigned long written = 0;
    WriteFile(GetStdHandle(QX_STD_OUTPUT_HANDLE), text, Length(text), &written, 0);
}

static void PrintNumber(unsigned value) {
    char digits[12];
    int i = 11;
    digits[i] = '\0';
    do {
        digits[--i] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    Print(digits + i);
}

static void Check(int ok, const char *what) {
    if (ok) {
        ++passed;
        return;
    }
    ++failed;
    Print("FAIL: ");
    Print(what);
    Print("\n");
}

static int SameText(const char *a, const char *b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}

/* A canvas that counts what the overlay draws and remembers the last text. */
typedef struct CountingCanvas {
    QuelixCanvas canvas;
    int drawn;
    int measured;
    int32_t last_x, last_y;
    char last_text[16];
} CountingCanvas;

static void QX_CALL CountTextAt(QuelixCanvas *canvas, int32_t x, int32_t y, const char *text) {
    CountingCanvas *c = (CountingCanvas *)canvas;
    int i = 0;
    for (; text[i] != '\0' && i < 15; ++i) c->last_text[i] = text[i];
    c->last_text[i] = '\0';
    c->last_x = x;
    c->last_y = y;
    ++c->drawn;
}

static int32_t QX_CALL CountTextWidth(QuelixCanvas *canvas, const char *text) {
    ++((CountingCanvas *)canvas)->measured;
    return 6 * (int32_t)Length(text);
}

/* Static: zero-filled, and no 70 KiB stack frame (which would need the
 * runtime's stack probe). */
static DisplayRecord record;
static OverlayLayout layout;
static QuelixBitmapInfo info;
static QuelixRgbQuad colours[256];
static uint8_t bar[4096];
static const int16_t samples[4] = {-60, 40, 100, 140};

static void CheckFrameAndWindows(void) {
    char version[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    GetVersionNo(version);
    Check(SameText(version, "1.3.1.0"), "GetVersionNo gives 1.3.1.0");
    Check(CreateQuelixDatas(7) == 1, "CreateQuelixDatas returns 1");
    Check(GetKernelRow() != NULL && GetKernelRow()[0] != 0, "GetKernelRow names a row");
    /* Width before level: swapped arguments give the other answer. */
    Check(CheckSingleWlVal(40, 3980), "CheckSingleWlVal(40, 3980) accepts hi 4000");
    Check(!CheckSingleWlVal(40, 4000), "CheckSingleWlVal(40, 4000) rejects hi 4020");
    Check(CheckDoubleWlVal(1000, 1000, 400, 40) && !CheckDoubleWlVal(400, 40, 1000, 1000),
          "CheckDoubleWlVal takes the upper window first");
    Check(CheckSingleWlVal16(32767, -32768) && !CheckSingleWlVal16(-32768, 32767),
          "CheckSingleWlVal16 takes the width first");
}

static void CheckTablesAndImages(void) {
    uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    record.LutOffset = 1024;
    record.RangeLow = -1024;
    record.RangeHigh = 3071;
    record.NewWl = 40;
    record.NewWw = 400;
    Check(SetSingleLut(&record) && record.CurWl == 40 && record.CurWw == 400,
          "SetSingleLut applies L 40 W 400");
    Check(record.Lut[1024 - 160] == 0 && record.Lut[1024 + 40] == 128 &&
              record.Lut[1024 + 240] == 255,
          "SetSingleLut writes the ramp");

    record.PixelData = samples;
    record.ImageWidth = 2;
    record.ImageHeight = 2;
    record.RowPitch = 2;
    record.ColumnLimit = 2;
    record.RowLimit = 2;
    Check(Make8bitImage(&record, out) && out[0] == 64 && out[1] == 128 && out[2] == 166 &&
              out[3] == 191,
          "Make8bitImage under L 40 W 400");
    record.NewWw = 200;
    Check(ChangeQuelixValue(&record, out) && out[0] == 0 && out[1] == 128 && out[2] == 204 &&
              out[3] == 255,
          "ChangeQuelixValue to L 40 W 200");

    record.NewWl1 = 1000;
    record.NewWw1 = 1000;
    record.NewWl2 = 40;
    record.NewWw2 = 400;
    Check(SetDoubleLut(&record) && record.CurWl1 == 1000 && record.CurWw2 == 400 &&
              record.Lut[1024 + 300] == 0 && record.Lut[1024 + 1000] == 128,
          "SetDoubleLut builds both windows");

    record.NewWw = 400;
    Check(
        SetSingleLut16(&record) && record.Lut[32768 + 40] == 128 && record.Lut[32768 + 240] == 255,
        "SetSingleLut16 writes the 16-bit table");
    record.FirstColumn = 1;
    out[2] = 0xAA;
    Check(Make8bitImage16(&record, out) && out[0] == 128 && out[1] == 191 && out[2] == 0xAA,
          "Make8bitImage16 converts the right column");
}

static void CheckBitmapsAndOverlay(void) {
    CountingCanvas canvas;
    int i;
    for (i = 0; i < 256; ++i) {
        colours[i].Blue = (uint8_t)i;
        colours[i].Green = (uint8_t)(255 - i);
        colours[i].Red = (uint8_t)(i / 2);
        colours[i].Reserved = 0;
    }
    Check(SetPalette(&record, colours) && record.Palette[200].Green == 55,
          "SetPalette copies the colours");
    Check(SetPalette(&record, 0) && record.Palette[77].Red == 77,
          "SetPalette(NULL) sets the gray ramp");
    record.ImageWidth = 300;
    record.ImageHeight = 200;
    Check(MakeBitmapInfo(&record, &info) && info.bmiHeader.biWidth == 300 &&
              info.bmiHeader.biHeight == -200 && info.bmiHeader.biBitCount == 8 &&
              info.bmiColors[200].Green == 200,
          "MakeBitmapInfo fills a top-down 8-bit header");
    Check(MakeGrayScale(0, 1, bar, &info, colours) && bar[0] == 255 && bar[4095] == 0 &&
              info.bmiHeader.biHeight == -256 && info.bmiColors[200].Green == 55,
          "MakeGrayScale makes the smooth bar and its header");

    canvas.canvas.TextAt = CountTextAt;
    canvas.canvas.TextWidth = CountTextWidth;
    canvas.drawn = 0;
    canvas.measured = 0;
    layout.WlTextX = 100;
    layout.WlTextY = 30;
    layout.WwTextX = 100;
    layout.WwTextY = 10;
    record.DisplayBitmap = &canvas.canvas;
    record.DoubleWindow = 1;
    record.CurWl1 = 1000;
    record.CurWw1 = 1000;
    record.CurWl2 = -40;
    record.CurWw2 = 400;
    SetDisplayWwWl(&record, &layout);
    Check(canvas.drawn == 4 && canvas.measured > 0,
          "SetDisplayWwWl draws a double window through the canvas");
    Check(SameText(canvas.last_text, "  +1000") && canvas.last_x == 100 - 36 && canvas.last_y == 30,
          "SetDisplayWwWl puts the upper level a +88888 width to the left");
}

/* The entry point (lld-link /entry:HostMain). */
HOST_C_NAME void HostMain(void) {
    CheckFrameAndWindows();
    CheckTablesAndImages();
    CheckBitmapsAndOverlay();
    PrintNumber(passed);
    Print(" passed, ");
    PrintNumber(failed);
    Print(" failed\n");
    ExitProcess(failed);
}
