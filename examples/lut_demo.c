/* lut_demo: builds a soft-tissue window (L 40, W 400) on the 12-bit path and
 * prints the intensity of a few Hounsfield values. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "quelixman.h"

int main(void) {
    DisplayRecord *record = calloc(1, sizeof *record);
    if (record == NULL) return 1;
    record->LutOffset = 2000;
    record->RangeLow = -2000;
    record->RangeHigh = 4000;
    record->NewWl = 40;
    record->NewWw = 400;
    if (!SetSingleLut(record)) {
        fprintf(stderr, "window rejected\n");
        free(record);
        return 1;
    }
    char version[8] = {0};
    GetVersionNo(version);
    printf("QuelixMan %s, window L %d W %d\n", version, record->CurWl, record->CurWw);
    const int samples[] = {-1000, -160, -100, 0, 40, 100, 240, 1000};
    for (size_t i = 0; i < sizeof samples / sizeof samples[0]; ++i)
        printf("  %6d HU -> %3u\n", samples[i], record->Lut[samples[i] + record->LutOffset]);
    free(record);
    return 0;
}
