/*
 * win32_viewer - a Win32 host of QuelixMan.dll: shows a 16-bit image in a
 * window and changes its window level and width while the right mouse
 * button drags.
 *
 *   win32_viewer [--fullscreen] [--window LEVEL WIDTH] IMAGE.pgm [OFFSET]
 *   win32_viewer [--fullscreen] [--window LEVEL WIDTH] IMAGE.raw WIDTH HEIGHT [OFFSET]
 *
 * Samples are the stored values minus OFFSET (1024 for CT stored as
 * HU + 1024). The 12-bit path of the library serves levels -2000..4000 and
 * widths up to 6000. Right drag: right/left widens/narrows the window,
 * down/up raises/lowers the level. D switches between single and double
 * window (the drag then moves the lower window), B between the smooth and
 * the stepped gray scale bar, F11 to full screen and back, Esc quits. The
 * title bar shows the applied window.
 *
 * What the library does here: ChangeQuelixValue builds the table and
 * converts the image on each mouse move, MakeBitmapInfo gives the bitmap
 * header for StretchDIBits, MakeGrayScale the bar, and SetDisplayWwWl draws
 * the values through the host kit's GDI canvas on the back buffer.
 */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "image_file.h"
#include "quelix_gdi_canvas.h"
#include "quelixman.h"

#define BAR_MARGIN 8
#define BAR_WIDTH 16
#define DRAG_UNITS_PER_PIXEL 2

typedef struct Viewer {
    ViewerImage image;
    DisplayRecord *record; /* 70 KiB: on the heap, zero-filled */
    uint8_t *pixels;       /* the library's output: rows packed */
    uint8_t *dib;          /* the same rows padded to 4 bytes for GDI */
    int dib_stride;
    QuelixBitmapInfo image_info;
    QuelixBitmapInfo bar_info;
    uint8_t bar[4096];
    int stepped_bar;
    int dragging;
    POINT drag_from;
    int32_t drag_level, drag_width;
    int fullscreen;
    WINDOWPLACEMENT placement; /* the window before full screen */
    HWND window;
} Viewer;

static void Fail(const char *what, const char *detail) {
    char text[512];
    snprintf(text, sizeof text, "%s\n%s", what, detail != NULL ? detail : "");
    MessageBoxA(NULL, text, "QuelixMan viewer", MB_OK | MB_ICONERROR);
    exit(1);
}

/* The library's packed rows into the 4-byte aligned rows StretchDIBits reads. */
static void CopyToDib(Viewer *v) {
    int y;
    for (y = 0; y < v->image.height; ++y)
        memcpy(v->dib + (size_t)y * v->dib_stride, v->pixels + (size_t)y * v->image.width,
               (size_t)v->image.width);
}

static void UpdateTitle(Viewer *v) {
    char title[160];
    const DisplayRecord *r = v->record;
    if (r->DoubleWindow)
        snprintf(title, sizeof title, "QuelixMan viewer - L1 %d W1 %d L2 %d W2 %d", (int)r->CurWl1,
                 (int)r->CurWw1, (int)r->CurWl2, (int)r->CurWw2);
    else
        snprintf(title, sizeof title, "QuelixMan viewer - L %d W %d", (int)r->CurWl, (int)r->CurWw);
    SetWindowTextA(v->window, title);
}

static void MakeBar(Viewer *v) {
    MakeGrayScale(v->stepped_bar, !v->record->DoubleWindow, v->bar, &v->bar_info,
                  v->record->Palette);
}

/* Requests a window (the lower one of a double window) and converts the image
 * under it. A window the library rejects changes nothing. */
static int ApplyWindow(Viewer *v, int32_t level, int32_t width) {
    DisplayRecord *r = v->record;
    if (r->DoubleWindow) {
        r->NewWl2 = level;
        r->NewWw2 = width;
    } else {
        r->NewWl = level;
        r->NewWw = width;
    }
    if (!ChangeQuelixValue(r, v->pixels)) {
        r->NewWl = r->CurWl;
        r->NewWw = r->CurWw;
        r->NewWl2 = r->CurWl2;
        r->NewWw2 = r->CurWw2;
        return 0;
    }
    CopyToDib(v);
    return 1;
}

static void CurrentWindow(const Viewer *v, int32_t *level, int32_t *width) {
    const DisplayRecord *r = v->record;
    *level = r->DoubleWindow ? r->CurWl2 : r->CurWl;
    *width = r->DoubleWindow ? r->CurWw2 : r->CurWw;
}

/* Single to double: the current window becomes the lower one and an upper
 * window of the same width starts where it ends. Double to single: the lower
 * window stays. */
static void ToggleDoubleWindow(Viewer *v) {
    DisplayRecord *r = v->record;
    int32_t level, width;
    CurrentWindow(v, &level, &width);
    if (!r->DoubleWindow) {
        const int32_t upper_width = width;
        const int32_t upper_level = level + width;
        if (!CheckDoubleWlVal(upper_width, upper_level, width, level)) return;
        r->NewWl1 = upper_level;
        r->NewWw1 = upper_width;
        r->DoubleWindow = 1;
    } else {
        r->DoubleWindow = 0;
    }
    if (!ApplyWindow(v, level, width)) r->DoubleWindow = !r->DoubleWindow;
    MakeBar(v);
}

/* The image's place in the client area: as large as fits beside the bar,
 * at its own aspect ratio, centred. */
static RECT ImageRect(const Viewer *v, int client_width, int client_height) {
    RECT rect;
    const int room_width = client_width - BAR_WIDTH - 2 * BAR_MARGIN;
    const int room_height = client_height;
    int width = room_width;
    int height = (int)((long long)width * v->image.height / v->image.width);
    if (height > room_height) {
        height = room_height;
        width = (int)((long long)height * v->image.width / v->image.height);
    }
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    rect.left = (room_width - width) / 2;
    rect.top = (room_height - height) / 2;
    rect.right = rect.left + width;
    rect.bottom = rect.top + height;
    return rect;
}

/* Everything is drawn on a back buffer and copied to the window at once. */
static void Paint(Viewer *v, HDC window_dc) {
    RECT client, image;
    HDC dc;
    HBITMAP buffer;
    HGDIOBJ old_bitmap, old_font;
    QuelixGdiCanvas canvas;
    OverlayLayout layout;
    int width, height, line;
    TEXTMETRICA metrics;

    GetClientRect(v->window, &client);
    width = client.right > 0 ? client.right : 1;
    height = client.bottom > 0 ? client.bottom : 1;
    dc = CreateCompatibleDC(window_dc);
    buffer = CreateCompatibleBitmap(window_dc, width, height);
    old_bitmap = SelectObject(dc, buffer);
    PatBlt(dc, 0, 0, width, height, BLACKNESS);

    image = ImageRect(v, width, height);
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchDIBits(dc, image.left, image.top, image.right - image.left, image.bottom - image.top, 0,
                  0, v->image.width, v->image.height, v->dib, (const BITMAPINFO *)&v->image_info,
                  DIB_RGB_COLORS, SRCCOPY);
    StretchDIBits(dc, width - BAR_WIDTH - BAR_MARGIN, BAR_MARGIN, BAR_WIDTH,
                  height - 2 * BAR_MARGIN, 0, 0, 16, 256, v->bar, (const BITMAPINFO *)&v->bar_info,
                  DIB_RGB_COLORS, SRCCOPY);

    /* The window values in the image's top left corner; a double window puts
     * its upper values two label widths to the left of the lower ones. */
    old_font = SelectObject(dc, GetStockObject(ANSI_FIXED_FONT));
    GetTextMetricsA(dc, &metrics);
    line = metrics.tmHeight;
    SetTextColor(dc, RGB(255, 255, 0));
    SetBkMode(dc, TRANSPARENT);
    QuelixGdiCanvasInit(&canvas, dc);
    v->record->DisplayBitmap = &canvas.canvas;
    memset(&layout, 0, sizeof layout);
    layout.WwTextX = image.left + 4 + (v->record->DoubleWindow ? 8 * metrics.tmAveCharWidth : 0);
    layout.WwTextY = image.top + 4;
    layout.WlTextX = layout.WwTextX;
    layout.WlTextY = layout.WwTextY + line;
    SetDisplayWwWl(v->record, &layout);
    v->record->DisplayBitmap = NULL;
    SelectObject(dc, old_font);

    BitBlt(window_dc, 0, 0, width, height, dc, 0, 0, SRCCOPY);
    SelectObject(dc, old_bitmap);
    DeleteObject(buffer);
    DeleteDC(dc);
}

static void ToggleFullScreen(Viewer *v) {
    const LONG_PTR style = GetWindowLongPtrA(v->window, GWL_STYLE);
    if (!v->fullscreen) {
        MONITORINFO monitor;
        monitor.cbSize = sizeof monitor;
        v->placement.length = sizeof v->placement;
        GetWindowPlacement(v->window, &v->placement);
        GetMonitorInfoA(MonitorFromWindow(v->window, MONITOR_DEFAULTTOPRIMARY), &monitor);
        SetWindowLongPtrA(v->window, GWL_STYLE, (style & ~WS_OVERLAPPEDWINDOW) | WS_POPUP);
        SetWindowPos(v->window, HWND_TOP, monitor.rcMonitor.left, monitor.rcMonitor.top,
                     monitor.rcMonitor.right - monitor.rcMonitor.left,
                     monitor.rcMonitor.bottom - monitor.rcMonitor.top,
                     SWP_FRAMECHANGED | SWP_SHOWWINDOW);
    } else {
        SetWindowLongPtrA(v->window, GWL_STYLE, (style & ~WS_POPUP) | WS_OVERLAPPEDWINDOW);
        SetWindowPlacement(v->window, &v->placement);
        SetWindowPos(v->window, NULL, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED | SWP_SHOWWINDOW);
    }
    v->fullscreen = !v->fullscreen;
    InvalidateRect(v->window, NULL, FALSE);
}

/* Repaints at once, then shows the new values in the title: a title that
 * changed means the picture shows them. */
static void Refresh(Viewer *v) {
    InvalidateRect(v->window, NULL, FALSE);
    UpdateWindow(v->window);
    UpdateTitle(v);
}

static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    Viewer *v = (Viewer *)GetWindowLongPtrA(window, GWLP_USERDATA);
    switch (message) {
        case WM_CREATE: {
            const CREATESTRUCTA *create = (const CREATESTRUCTA *)lparam;
            SetWindowLongPtrA(window, GWLP_USERDATA, (LONG_PTR)create->lpCreateParams);
            return 0;
        }
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window, &paint);
            Paint(v, dc);
            EndPaint(window, &paint);
            return 0;
        }
        case WM_ERASEBKGND:
            return 1; /* the back buffer covers everything */
        case WM_RBUTTONDOWN:
            v->dragging = 1;
            v->drag_from.x = (short)LOWORD(lparam);
            v->drag_from.y = (short)HIWORD(lparam);
            CurrentWindow(v, &v->drag_level, &v->drag_width);
            SetCapture(window);
            return 0;
        case WM_MOUSEMOVE:
            if (v->dragging && (wparam & MK_RBUTTON)) {
                const int dx = (short)LOWORD(lparam) - v->drag_from.x;
                const int dy = (short)HIWORD(lparam) - v->drag_from.y;
                if (ApplyWindow(v, v->drag_level + DRAG_UNITS_PER_PIXEL * dy,
                                v->drag_width + DRAG_UNITS_PER_PIXEL * dx))
                    Refresh(v);
            }
            return 0;
        case WM_RBUTTONUP:
        case WM_CAPTURECHANGED:
            v->dragging = 0;
            if (message == WM_RBUTTONUP) ReleaseCapture();
            return 0;
        case WM_KEYDOWN:
            if (wparam == VK_ESCAPE) {
                DestroyWindow(window);
            } else if (wparam == 'D') {
                ToggleDoubleWindow(v);
                Refresh(v);
            } else if (wparam == 'B') {
                v->stepped_bar = !v->stepped_bar;
                MakeBar(v);
                Refresh(v);
            } else if (wparam == VK_F11) {
                ToggleFullScreen(v);
            }
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcA(window, message, wparam, lparam);
    }
}

/* A window that covers the samples' range, within what the 12-bit path takes. */
static void StartingWindow(const ViewerImage *image, int32_t *level, int32_t *width) {
    const size_t count = (size_t)image->width * (size_t)image->height;
    int lo = 32767, hi = -32768;
    size_t i;
    for (i = 0; i < count; ++i) {
        if (image->samples[i] < lo) lo = image->samples[i];
        if (image->samples[i] > hi) hi = image->samples[i];
    }
    if (lo < -2000) lo = -2000;
    if (hi > 4000) hi = 4000;
    if (hi <= lo) hi = lo + 1;
    *width = hi - lo;
    *level = lo + *width / 2;
    while (*width > 1 && !CheckSingleWlVal(*width, *level)) --*width;
}

static void SetUpRecord(Viewer *v, int32_t level, int32_t width) {
    DisplayRecord *r = calloc(1, sizeof *r);
    if (r == NULL) Fail("Not enough memory.", NULL);
    v->record = r;
    /* 12-bit path: table entry = sample + 2048 for samples -2048..4095. */
    r->LutOffset = 2048;
    r->RangeLow = -2048;
    r->RangeHigh = 4095;
    r->PixelData = v->image.samples;
    r->ImageWidth = v->image.width;
    r->ImageHeight = v->image.height;
    r->RowPitch = v->image.width;
    r->FirstColumn = 0;
    r->FirstRow = 0;
    r->ColumnLimit = v->image.width;
    r->RowLimit = v->image.height;
    SetPalette(r, NULL);
    MakeBitmapInfo(r, &v->image_info);

    v->pixels = malloc((size_t)v->image.width * v->image.height);
    v->dib_stride = (v->image.width + 3) & ~3;
    v->dib = calloc((size_t)v->dib_stride, (size_t)v->image.height);
    if (v->pixels == NULL || v->dib == NULL) Fail("Not enough memory.", NULL);
    if (!ApplyWindow(v, level, width)) {
        char text[96];
        snprintf(text, sizeof text, "Level %d and width %d are outside the 12-bit range.",
                 (int)level, (int)width);
        Fail("The window was rejected.", text);
    }
    MakeBar(v);
}

static void LoadFromArguments(Viewer *v, int argc, char **argv, int32_t *level, int32_t *width) {
    int i = 1, have_window = 0;
    const char *path, *error, *dot;
    for (; i < argc && strncmp(argv[i], "--", 2) == 0; ++i) {
        if (strcmp(argv[i], "--fullscreen") == 0) {
            v->fullscreen = 1;
        } else if (strcmp(argv[i], "--window") == 0 && i + 2 < argc) {
            *level = (int32_t)strtol(argv[i + 1], NULL, 10);
            *width = (int32_t)strtol(argv[i + 2], NULL, 10);
            have_window = 1;
            i += 2;
        } else {
            Fail("Unknown option.", argv[i]);
        }
    }
    if (i >= argc)
        Fail("Usage: win32_viewer [--fullscreen] [--window LEVEL WIDTH] IMAGE.pgm [OFFSET]",
             "or: win32_viewer [options] IMAGE.raw WIDTH HEIGHT [OFFSET]");
    path = argv[i++];
    dot = strrchr(path, '.');
    if (dot != NULL && _stricmp(dot, ".raw") == 0) {
        if (i + 2 > argc) Fail("A raw image needs its width and height.", path);
        error = LoadRaw16(path, atoi(argv[i]), atoi(argv[i + 1]),
                          i + 2 < argc ? atol(argv[i + 2]) : 0, &v->image);
    } else {
        error = LoadPgm16(path, i < argc ? atol(argv[i]) : 0, &v->image);
    }
    if (error != NULL) Fail(path, error);
    if (!have_window) StartingWindow(&v->image, level, width);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show) {
    static Viewer viewer;
    WNDCLASSA window_class;
    RECT frame;
    MSG message;
    int32_t level = 0, width = 0;
    int fullscreen;
    (void)previous;
    (void)command_line;

    LoadFromArguments(&viewer, __argc, __argv, &level, &width);
    SetUpRecord(&viewer, level, width);

    memset(&window_class, 0, sizeof window_class);
    window_class.style = CS_HREDRAW | CS_VREDRAW; /* the image is fitted to the whole client area */
    window_class.lpfnWndProc = WindowProc;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursor(NULL, IDC_CROSS);
    window_class.lpszClassName = "QuelixManViewer";
    RegisterClassA(&window_class);

    /* A client area of twice the image (at most 1024 wide), with the bar. */
    frame.left = 0;
    frame.top = 0;
    frame.right = (viewer.image.width * 2 > 1024 ? 1024 : viewer.image.width * 2) + BAR_WIDTH +
                  2 * BAR_MARGIN;
    frame.bottom = (int)((long long)(frame.right - BAR_WIDTH - 2 * BAR_MARGIN) *
                         viewer.image.height / viewer.image.width);
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    viewer.window = CreateWindowA("QuelixManViewer", "QuelixMan viewer", WS_OVERLAPPEDWINDOW,
                                  CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                                  frame.bottom - frame.top, NULL, NULL, instance, &viewer);
    if (viewer.window == NULL) Fail("Cannot create the window.", NULL);
    fullscreen = viewer.fullscreen;
    viewer.fullscreen = 0;
    ShowWindow(viewer.window, show);
    if (fullscreen) ToggleFullScreen(&viewer);
    Refresh(&viewer);

    while (GetMessageA(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    free(viewer.dib);
    free(viewer.pixels);
    free(viewer.record);
    FreeViewerImage(&viewer.image);
    return 0;
}
