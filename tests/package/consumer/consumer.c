/* Uses the installed library and kit: builds a table, converts a row and
 * draws the window values on a raster canvas. */
#include <stdio.h>
#include <stdlib.h>

#include "quelix_raster_canvas.h"
#include "quelixman.h"

int main(void) {
    /* Zeroed memory leaves FirstRow, FirstColumn and DoubleWindow at 0, so conversion starts at
       the first sample and uses the single window. */
    DisplayRecord *record = calloc(1, sizeof *record);
    if (record == NULL) return 1;
    const int16_t samples[4] = {-1, 0, 1, 2};
    uint8_t out[4];
    record->PixelData = samples;
    record->RowPitch = 4;
    record->ColumnLimit = 4;
    record->RowLimit = 1;
    record->LutOffset = 2000;
    record->RangeLow = -2000;
    record->RangeHigh = 4000;
    record->NewWl = 0;
    record->NewWw = 2;
    /* Level 0 and width 2 give edges -1 and 1, so sample -1 maps to 0, 0 to floor(255 * 1 / 2 +
       0.5) = 128 and 1 to 255. The && reads out only after the call succeeds. */
    int ok = ChangeQuelixValue(record, out) && out[0] == 0 && out[1] == 128 && out[2] == 255;
    uint8_t pixels[64 * 32] = {0};
    QuelixRasterCanvas canvas;
    QuelixRasterCanvasInit(&canvas, pixels, 64, 32, 64, QUELIX_PIXELS_INDEXED8);
    record->DisplayBitmap = &canvas.canvas;
    OverlayLayout layout = {{0}, 0, 12, 0, 0};
    SetDisplayWwWl(record, &layout);
    int inked = 0;
    /* The pixels started at zero, so a non-zero byte can only come from the drawing. */
    for (int i = 0; i < 64 * 32; ++i) inked += pixels[i] != 0;
    ok = ok && inked > 0;
    free(record);
    puts(ok ? "consumer ok" : "consumer FAILED");
    return ok ? 0 : 1;
}
