/*
 * quelixman.h - the public interface of the QuelixMan display library.
 *
 * QuelixMan turns signed 16-bit grayscale samples into 8-bit display pixels
 * through a 65536-entry lookup table built from a window level (WL) and a
 * window width (WW). The host owns every byte the library touches: the
 * DisplayRecord, the OverlayLayout and all output buffers. The library keeps
 * no state between calls, starts no threads and never allocates on the heap.
 *
 * Plain C, usable from C and C++. On 32-bit Windows every export uses
 * __stdcall and is exported from QuelixMan.dll by its undecorated name at a
 * fixed ordinal (see docs/windows-hosts.md).
 */
#ifndef QUELIXMAN_H
#define QUELIXMAN_H

#include <stddef.h>
#include <stdint.h>

/* Calling convention of every export and of the canvas callbacks. Kept apart
 * from the export macro so that function-pointer types can use it too. It is
 * set explicitly for every compiler: a mingw build must not silently fall
 * back to cdecl. */
#if defined(_WIN32) && !defined(_WIN64)
#define QX_CALL __stdcall
#else
#define QX_CALL
#endif

/* Storage class of the exports. The Windows DLL takes its export table from a
 * module-definition file (names and ordinals), so the library's own build
 * needs no attribute there; hosts import. On ELF only the exports are
 * visible. */
#if defined(_WIN32)
#if defined(QUELIXMAN_BUILD)
#define QX_API
#else
#define QX_API __declspec(dllimport)
#endif
#elif defined(QUELIXMAN_BUILD) && defined(__GNUC__)
#define QX_API __attribute__((visibility("default")))
#else
#define QX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Boolean result: one byte, 1 for success or acceptance, 0 for failure or
 * rejection. Test it for zero / non-zero. */
typedef uint8_t QxBool;

/* One colour table entry, in the Windows RGBQUAD byte order. */
typedef struct QuelixRgbQuad {
    uint8_t Blue;
    uint8_t Green;
    uint8_t Red;
    uint8_t Reserved;
} QuelixRgbQuad;

/* The Windows BITMAPINFOHEADER, 40 bytes, field for field. */
typedef struct QuelixBitmapInfoHeader {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
} QuelixBitmapInfoHeader;

/* A bitmap header followed by its 256-entry colour table: 1064 bytes, the
 * layout of a Windows BITMAPINFO for an 8-bit bitmap. */
typedef struct QuelixBitmapInfo {
    QuelixBitmapInfoHeader bmiHeader;
    QuelixRgbQuad bmiColors[256];
} QuelixBitmapInfo;

/* The drawing surface of the overlay. A host embeds this at the start of its
 * own struct and puts a pointer to it into DisplayRecord.DisplayBitmap.
 * TextAt draws a NUL-terminated text with its left and top edge at (x, y) in
 * the canvas's current font and colours; TextWidth returns the text's width
 * in pixels in that font. A C++ callback may throw: the exception passes out
 * of SetDisplayWwWl and the library leaks nothing. */
typedef struct QuelixCanvas QuelixCanvas;
struct QuelixCanvas {
    void(QX_CALL *TextAt)(QuelixCanvas *canvas, int32_t x, int32_t y, const char *text);
    int32_t(QX_CALL *TextWidth)(QuelixCanvas *canvas, const char *text);
};

/* Both records are byte layouts fixed at the boundary. On a 32-bit build the
 * two pointer fields are 4 bytes; on a 64-bit build they widen to 8 bytes in
 * place and the fields after them move by those widenings. Packing to 4 gives
 * exactly these layouts on every compiler (no gaps, int32 fields aligned). */
#pragma pack(push, 4)

typedef struct DisplayRecord {
    uint8_t HostArea0[4];
    int32_t ImageWidth;       /* width announced by the bitmap header */
    int32_t ImageHeight;      /* height announced by the bitmap header (top-down) */
    const int16_t *PixelData; /* source samples, row after row; null: no image */
    int32_t RowPitch;         /* samples from one source row to the next */
    uint8_t HostArea1[8];
    int32_t ColumnLimit;         /* one past the last converted column */
    int32_t RowLimit;            /* one past the last converted row */
    int32_t FirstColumn;         /* first converted column */
    int32_t FirstRow;            /* first converted row */
    QuelixCanvas *DisplayBitmap; /* the surface the overlay draws on */
    uint8_t HostArea2[132];
    uint8_t Lut[65536];   /* display intensity per sample value */
    int32_t DoubleWindow; /* 0: single window; otherwise double window */
    int32_t CurWl;        /* applied level / width of the single window */
    int32_t CurWw;
    int32_t CurWl1; /* applied upper window of a double window */
    int32_t CurWw1;
    int32_t CurWl2; /* applied lower window of a double window */
    int32_t CurWw2;
    int32_t NewWl; /* requested single window */
    int32_t NewWw;
    int32_t NewWl1; /* requested upper window */
    int32_t NewWw1;
    int32_t NewWl2; /* requested lower window */
    int32_t NewWw2;
    int32_t LutOffset; /* 12-bit path: table index = sample + LutOffset */
    int32_t RangeLow;  /* 12-bit table span: |RangeLow| + |RangeHigh| + 1 */
    int32_t RangeHigh;
    QuelixRgbQuad Palette[256]; /* colour of pixel value i */
    uint8_t NlNumber;           /* 0: no NL label; else the number shown */
    uint8_t HostArea3[4141];
    char EwMark[2]; /* first character '1': width label "EW%d" */
} DisplayRecord;

typedef struct OverlayLayout {
    uint8_t HostArea[444];
    int32_t WlTextX; /* left edge of the level text, bitmap pixels */
    int32_t WlTextY; /* top edge of the level text */
    int32_t WwTextX; /* left edge of the width text */
    int32_t WwTextY; /* top edge of the width text and of the NL label */
} OverlayLayout;

#pragma pack(pop)

/* The layouts, checked by the compiler of every host that includes this.
 * Compilers without static_assert (C before C11, C++98/03) get an array type
 * whose size turns negative when the condition fails, which stops the build
 * just the same; the message is then only in the source line. Visual C++
 * has static_assert since 2010 but keeps __cplusplus at 199711L. */
#if defined(__cplusplus) && (__cplusplus >= 201103L || (defined(_MSC_VER) && _MSC_VER >= 1600))
#define QX_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define QX_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#else
#define QX_CONCAT_(a, b) a##b
#define QX_CONCAT(a, b) QX_CONCAT_(a, b)
#define QX_STATIC_ASSERT(cond, msg) \
    typedef char QX_CONCAT(QxLayoutCheck_, __LINE__)[(cond) ? 1 : -1]
#endif
#define QX_CHECK_OFFSET(type, field, off32, off64)                                       \
    QX_STATIC_ASSERT(offsetof(type, field) == (sizeof(void *) == 4 ? (off32) : (off64)), \
                     #type "." #field " is not at its fixed offset")

QX_STATIC_ASSERT(sizeof(void *) == 4 || sizeof(void *) == 8, "32- or 64-bit pointers only");
QX_CHECK_OFFSET(DisplayRecord, ImageWidth, 4, 4);
QX_CHECK_OFFSET(DisplayRecord, ImageHeight, 8, 8);
QX_CHECK_OFFSET(DisplayRecord, PixelData, 12, 12);
QX_CHECK_OFFSET(DisplayRecord, RowPitch, 16, 20);
QX_CHECK_OFFSET(DisplayRecord, ColumnLimit, 28, 32);
QX_CHECK_OFFSET(DisplayRecord, RowLimit, 32, 36);
QX_CHECK_OFFSET(DisplayRecord, FirstColumn, 36, 40);
QX_CHECK_OFFSET(DisplayRecord, FirstRow, 40, 44);
QX_CHECK_OFFSET(DisplayRecord, DisplayBitmap, 44, 48);
QX_CHECK_OFFSET(DisplayRecord, Lut, 180, 188);
QX_CHECK_OFFSET(DisplayRecord, DoubleWindow, 65716, 65724);
QX_CHECK_OFFSET(DisplayRecord, CurWl, 65720, 65728);
QX_CHECK_OFFSET(DisplayRecord, CurWw, 65724, 65732);
QX_CHECK_OFFSET(DisplayRecord, CurWl1, 65728, 65736);
QX_CHECK_OFFSET(DisplayRecord, CurWw1, 65732, 65740);
QX_CHECK_OFFSET(DisplayRecord, CurWl2, 65736, 65744);
QX_CHECK_OFFSET(DisplayRecord, CurWw2, 65740, 65748);
QX_CHECK_OFFSET(DisplayRecord, NewWl, 65744, 65752);
QX_CHECK_OFFSET(DisplayRecord, NewWw, 65748, 65756);
QX_CHECK_OFFSET(DisplayRecord, NewWl1, 65752, 65760);
QX_CHECK_OFFSET(DisplayRecord, NewWw1, 65756, 65764);
QX_CHECK_OFFSET(DisplayRecord, NewWl2, 65760, 65768);
QX_CHECK_OFFSET(DisplayRecord, NewWw2, 65764, 65772);
QX_CHECK_OFFSET(DisplayRecord, LutOffset, 65768, 65776);
QX_CHECK_OFFSET(DisplayRecord, RangeLow, 65772, 65780);
QX_CHECK_OFFSET(DisplayRecord, RangeHigh, 65776, 65784);
QX_CHECK_OFFSET(DisplayRecord, Palette, 65780, 65788);
QX_CHECK_OFFSET(DisplayRecord, NlNumber, 66804, 66812);
QX_CHECK_OFFSET(DisplayRecord, EwMark, 70946, 70954);
QX_STATIC_ASSERT(sizeof(DisplayRecord) == (sizeof(void *) == 4 ? 70948 : 70956),
                 "DisplayRecord ends right after EwMark");
QX_CHECK_OFFSET(OverlayLayout, WlTextX, 444, 444);
QX_CHECK_OFFSET(OverlayLayout, WlTextY, 448, 448);
QX_CHECK_OFFSET(OverlayLayout, WwTextX, 452, 452);
QX_CHECK_OFFSET(OverlayLayout, WwTextY, 456, 456);
QX_STATIC_ASSERT(sizeof(OverlayLayout) == 460, "OverlayLayout is 460 bytes");
QX_STATIC_ASSERT(sizeof(QuelixRgbQuad) == 4, "RGBQUAD is 4 bytes");
QX_STATIC_ASSERT(sizeof(QuelixBitmapInfoHeader) == 40, "BITMAPINFOHEADER is 40 bytes");
QX_STATIC_ASSERT(sizeof(QuelixBitmapInfo) == 1064, "header and colour table are 1064 bytes");

/* ---- Library frame ------------------------------------------------------ */

/* Copies the 7 bytes of the version text "1.3.1.0" into buffer. No
 * terminating zero is written: the host terminates or zero-fills the buffer.
 * A null buffer does nothing. */
QX_API void QX_CALL GetVersionNo(char *buffer);

/* Ignores its argument and returns 1. Allocates and touches nothing. */
QX_API QxBool QX_CALL CreateQuelixDatas(int32_t value);

/* The name of the kernel row that every conversion of this process takes, a
 * constant text with a terminating zero: "portable", "sse2", "avx2" or
 * "avx512" on x86, "portable" or "neon" on ARM64. Every row gives the same
 * bytes. The row is chosen once, when the library loads: the fastest the
 * processor runs, or, for diagnosis, the one the environment variable
 * QUELIXMAN_ROW names if the processor runs it (any other value is ignored).
 * The text stays valid while the library is loaded. */
QX_API const char *QX_CALL GetKernelRow(void);

/* ---- Window checks ------------------------------------------------------ */
/* A window of level L and width W has the edges lo = floor(L - W/2) and
 * hi = floor(L + W/2); the sample values lo+1 .. hi lie inside it. Every test
 * takes the width before the level and reads nothing but its arguments. */

/* 12-bit single window: level -2000..4000, width 1..6000, lo >= -2001 and
 * hi <= 4000. */
QX_API QxBool QX_CALL CheckSingleWlVal(int32_t width, int32_t level);

/* 12-bit double window; window 1 is the upper one, window 2 the lower one.
 * Each passes the level and width ranges above; lo2 >= -2001, lo1 >= hi2 (the
 * windows may touch but not overlap) and hi1 <= 4000. */
QX_API QxBool QX_CALL CheckDoubleWlVal(int32_t width1, int32_t level1, int32_t width2,
                                       int32_t level2);

/* 16-bit single window: level -32768..32767 and width 1..32767. Windows that
 * reach beyond the 16-bit range are clipped by SetSingleLut16. */
QX_API QxBool QX_CALL CheckSingleWlVal16(int32_t width, int32_t level);

/* ---- Window tables ------------------------------------------------------ */
/* Intensity of a sample v under a window (lo, hi, W): 0 for v <= lo, 255 for
 * v > hi, and floor(255 * (v - lo) / W + 1/2) inside. A rejected request or a
 * null record returns 0 and changes nothing. */

/* 12-bit single window from NewWl/NewWw: copies them to CurWl/CurWw and
 * rewrites Lut[0 .. E-1], entry i holding the intensity of sample
 * i - LutOffset, where E = min(65536, max(N, hi + LutOffset + 1)) and
 * N = |RangeLow| + |RangeHigh| + 1. Entries from E on keep their contents. */
QX_API QxBool QX_CALL SetSingleLut(DisplayRecord *record);

/* 12-bit double window from NewWl1/NewWw1 (upper) and NewWl2/NewWw2 (lower):
 * black up to the lower window, its ramp, black in the gap, the upper ramp,
 * white above. Copies the four values to CurWl1..CurWw2; E as above with the
 * upper window's hi. Does not look at DoubleWindow. */
QX_API QxBool QX_CALL SetDoubleLut(DisplayRecord *record);

/* 16-bit single window from NewWl/NewWw over all 65536 entries, entry i for
 * sample i - 32768; ignores LutOffset, RangeLow and RangeHigh. */
QX_API QxBool QX_CALL SetSingleLut16(DisplayRecord *record);

/* ---- Image output ------------------------------------------------------- */
/* The conversions turn the rectangle of columns FirstColumn .. ColumnLimit-1
 * and rows FirstRow .. RowLimit-1 of PixelData (row y starts y * RowPitch
 * samples after PixelData) into one byte per sample, row after row with no
 * padding: (RowLimit - FirstRow) * (ColumnLimit - FirstColumn) bytes when
 * both are positive; an empty rectangle returns 1 and writes nothing. They
 * write only the output buffer, allocate nothing, and always write exactly
 * the table's bytes (when the table holds the applied window's mapping they
 * compute it instead of looking it up, which is faster and gives the same
 * bytes). */

/* 12-bit path: output byte = Lut[clamp(s + LutOffset, 0, 65535)], for any
 * LutOffset. Returns 0 and writes nothing for a null record, PixelData or
 * output, or a rectangle whose byte count exceeds the address space. */
QX_API QxBool QX_CALL Make8bitImage(const DisplayRecord *record, uint8_t *output);

/* 16-bit path: output byte = Lut[s + 32768]. Same failures. */
QX_API QxBool QX_CALL Make8bitImage16(const DisplayRecord *record, uint8_t *output);

/* The one-call change of window on the 12-bit path: SetSingleLut, or
 * SetDoubleLut when DoubleWindow is non-zero, then Make8bitImage. Rejected
 * window values: 0, record and output untouched. A conversion that fails
 * afterwards returns 0 with the new table and applied values in place. */
QX_API QxBool QX_CALL ChangeQuelixValue(DisplayRecord *record, uint8_t *output);

/* Copies the 256 colours (1024 bytes, unchanged) into Palette, or with a null
 * colours pointer sets the identity gray ramp. 0 for a null record. */
QX_API QxBool QX_CALL SetPalette(DisplayRecord *record, const QuelixRgbQuad *colours);

/* Fills a header for an 8-bit top-down bitmap of ImageWidth x ImageHeight
 * (biHeight = -ImageHeight) followed by the record's Palette. 0 for a null
 * record or header. */
QX_API QxBool QX_CALL MakeBitmapInfo(const DisplayRecord *record, QuelixBitmapInfo *header);

/* A 16 x 256 gray scale bar (4096 bytes, top row first) falling from 255:
 * stepped (bands of 17) or smooth, single or double (two runs). Only the low
 * byte of each flag counts. With a header, also fills its 16 x -256 header
 * and copies the 256 colours into it. 0 and nothing written for null bits,
 * or for a header without colours. */
QX_API QxBool QX_CALL MakeGrayScale(int32_t stepped, int32_t single, uint8_t *bits,
                                    QuelixBitmapInfo *header, const QuelixRgbQuad *colours);

/* ---- Overlay ------------------------------------------------------------ */

/* Draws the applied window values as text on the canvas in DisplayBitmap at
 * the positions of the layout: width label "W%d" (or "EW%d") and level label
 * "+%d" / "%d", each right-aligned in seven characters; for a double window
 * the lower window at the host's positions and the upper one a "+88888"
 * width to their left; an "NL%d" label when NlNumber is non-zero. Writes
 * nothing in either record. A null record, layout or DisplayBitmap does
 * nothing. */
QX_API void QX_CALL SetDisplayWwWl(const DisplayRecord *record, const OverlayLayout *layout);

/* ---- Dynamic loading ---------------------------------------------------- */

/* One function-pointer type per export, for hosts that resolve the exports
 * with GetProcAddress (by name or ordinal) instead of linking an import
 * library:
 *
 *     PFN_SetSingleLut setSingleLut =
 *         (PFN_SetSingleLut)(void (*)(void))GetProcAddress(dll, "SetSingleLut");
 *
 * (the cast through void (*)(void) keeps gcc's -Wcast-function-type quiet). */
typedef void(QX_CALL *PFN_GetVersionNo)(char *buffer);
typedef QxBool(QX_CALL *PFN_CreateQuelixDatas)(int32_t value);
typedef const char *(QX_CALL *PFN_GetKernelRow)(void);
typedef QxBool(QX_CALL *PFN_CheckSingleWlVal)(int32_t width, int32_t level);
typedef QxBool(QX_CALL *PFN_CheckDoubleWlVal)(int32_t width1, int32_t level1, int32_t width2,
                                              int32_t level2);
typedef QxBool(QX_CALL *PFN_CheckSingleWlVal16)(int32_t width, int32_t level);
typedef QxBool(QX_CALL *PFN_SetSingleLut)(DisplayRecord *record);
typedef QxBool(QX_CALL *PFN_SetDoubleLut)(DisplayRecord *record);
typedef QxBool(QX_CALL *PFN_SetSingleLut16)(DisplayRecord *record);
typedef QxBool(QX_CALL *PFN_Make8bitImage)(const DisplayRecord *record, uint8_t *output);
typedef QxBool(QX_CALL *PFN_Make8bitImage16)(const DisplayRecord *record, uint8_t *output);
typedef QxBool(QX_CALL *PFN_ChangeQuelixValue)(DisplayRecord *record, uint8_t *output);
typedef QxBool(QX_CALL *PFN_SetPalette)(DisplayRecord *record, const QuelixRgbQuad *colours);
typedef QxBool(QX_CALL *PFN_MakeBitmapInfo)(const DisplayRecord *record, QuelixBitmapInfo *header);
typedef QxBool(QX_CALL *PFN_MakeGrayScale)(int32_t stepped, int32_t single, uint8_t *bits,
                                           QuelixBitmapInfo *header, const QuelixRgbQuad *colours);
typedef void(QX_CALL *PFN_SetDisplayWwWl)(const DisplayRecord *record, const OverlayLayout *layout);

/* A QuelixBitmapInfo as the const BITMAPINFO * that StretchDIBits,
 * SetDIBitsToDevice and CreateDIBSection take. The layouts are the same byte
 * for byte, but the types are distinct, so C++ needs this cast (and C warns
 * without it). It works whether or not windows.h comes first:
 *
 *     StretchDIBits(dc, x, y, w, h, 0, 0, width, height, rows,
 *                   QX_BITMAPINFO(&info), DIB_RGB_COLORS, SRCCOPY);
 *
 * The rows are the conversion's bytes padded to a multiple of 4 bytes each
 * (a DIB's stride); a conversion writes them packed. */
#define QX_BITMAPINFO(header) ((const struct tagBITMAPINFO *)(const void *)(header))

#ifdef __cplusplus
}
#endif

#endif /* QUELIXMAN_H */
