/* image_file.h - the viewer's 16-bit image files: binary PGM and raw. */
#ifndef QUELIX_VIEWER_IMAGE_FILE_H
#define QUELIX_VIEWER_IMAGE_FILE_H

#include <stdint.h>

typedef struct ViewerImage {
    int16_t *samples; /* width * height signed samples, row after row (malloc) */
    int width;
    int height;
} ViewerImage;

/* 16-bit binary PGM (P5, maxval above 255, big-endian). Each sample is the
 * stored value minus offset, clamped to the int16 range. Returns NULL on
 * success, else a message saying what is wrong with the file. */
const char *LoadPgm16(const char *path, long offset, ViewerImage *image);

/* Raw signed 16-bit little-endian samples of width x height; the file must
 * hold exactly that many. Sample = stored value minus offset, clamped. */
const char *LoadRaw16(const char *path, int width, int height, long offset, ViewerImage *image);

void FreeViewerImage(ViewerImage *image);

#endif
