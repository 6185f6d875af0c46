/* Reading the viewer's images. Every size a file announces is checked
 * against the bytes that are there before anything is allocated. */
#include "image_file.h"

#include <stdio.h>
#include <stdlib.h>

/* Up to 16384 x 16384 samples. */
#define MAX_SIDE 16384

/* Saturates instead of wrapping: a stored 65535 with offset 1024 gives 64511, which becomes 32767. */
static int16_t Clamp16(long value) {
    if (value < -32768) return -32768;
    if (value > 32767) return 32767;
    return (int16_t)value;
}

/* The file's size, or -1. */
static long FileSize(FILE *file) {
    long size;
    if (fseek(file, 0, SEEK_END) != 0) return -1;
    size = ftell(file);
    /* The rewind matters to both loaders, which read on from the first byte after this call. */
    if (fseek(file, 0, SEEK_SET) != 0) return -1;
    return size;
}

/* Reads width * height two-byte samples from file into a new buffer. */
static const char *ReadSamples(FILE *file, int width, int height, int big_endian, long offset,
                               ViewerImage *image) {
    const size_t count = (size_t)width * (size_t)height;
    unsigned char *bytes = malloc(count * 2);
    size_t i;
    image->samples = malloc(count * sizeof *image->samples);
    /* One test covers both allocations; free accepts NULL, so whichever succeeded is released. */
    if (bytes == NULL || image->samples == NULL) {
        free(bytes);
        FreeViewerImage(image);
        return "not enough memory for the image";
    }
    /* Reads from the current position: just past the header for PGM, the file's start for raw. */
    if (fread(bytes, 2, count, file) != count) {
        free(bytes);
        FreeViewerImage(image);
        return "the file ends before its last sample";
    }
    for (i = 0; i < count; ++i) {
        /* Assembling the value from single bytes makes the result independent of the host's byte
           order: bytes 01 02 give 258 big-endian and 513 little-endian. */
        const unsigned hi = big_endian ? bytes[2 * i] : bytes[2 * i + 1];
        const unsigned lo = big_endian ? bytes[2 * i + 1] : bytes[2 * i];
        const unsigned stored = (hi << 8) | lo;
        /* PGM samples are unsigned, raw ones two's complement. */
        const long value = big_endian ? (long)stored : (long)(int16_t)(uint16_t)stored;
        image->samples[i] = Clamp16(value - offset);
    }
    free(bytes);
    /* Set on success alone; after a failure samples is NULL and the dimensions keep their old
       values. */
    image->width = width;
    image->height = height;
    return NULL;
}

/* The next PGM header number, after white space and # comments. */
static int ReadHeaderNumber(FILE *file, long *value) {
    int c = fgetc(file);
    for (;;) {
        while (c == ' ' || c == '\t' || c == '\n' || c == '\r') c = fgetc(file);
        /* After a comment c holds its newline, which the next pass skips, or EOF, which leaves the
           loop here and fails the digit test. */
        if (c != '#') break;
        while (c != '\n' && c != EOF) c = fgetc(file);
    }
    if (c < '0' || c > '9') return 0;
    *value = 0;
    while (c >= '0' && c <= '9') {
        *value = *value * 10 + (c - '0');
        /* Stopping at 1000000 keeps the next multiplication by ten within a 32-bit long. */
        if (*value > 1000000) return 0;
        c = fgetc(file);
    }
    /* Exactly one white-space character ends the header's last number. */
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

const char *LoadPgm16(const char *path, long offset, ViewerImage *image) {
    long width, height, maxval, size;
    const char *error;
    FILE *file = fopen(path, "rb");
    /* Set before the first return, so FreeViewerImage can be called whatever the result. */
    image->samples = NULL;
    if (file == NULL) return "cannot open the file";
    size = FileSize(file);
    if (fgetc(file) != 'P' || fgetc(file) != '5') {
        fclose(file);
        return "not a binary PGM file (P5)";
    }
    if (!ReadHeaderNumber(file, &width) || !ReadHeaderNumber(file, &height) ||
        !ReadHeaderNumber(file, &maxval)) {
        fclose(file);
        return "the PGM header is damaged";
    }
    /* A P5 file with a maxval below 256 stores one byte per sample, which ReadSamples cannot read.
       Samples are not rescaled by maxval. */
    if (maxval < 256 || maxval > 65535) {
        fclose(file);
        return "not a 16-bit PGM (its maxval is not 256..65535)";
    }
    /* Must precede the size test: with sides up to 16384 the byte count is at most 536870912,
       which fits a 32-bit long. */
    if (width < 1 || height < 1 || width > MAX_SIDE || height > MAX_SIDE) {
        fclose(file);
        return "the image size is not 1..16384 on each side";
    }
    /* ftell now gives the first sample's position, since ReadHeaderNumber consumed the single
       separator after maxval. Extra bytes after the samples are accepted. */
    if (size < 0 || size - ftell(file) < width * height * 2) {
        fclose(file);
        return "the file is shorter than its header says";
    }
    error = ReadSamples(file, (int)width, (int)height, 1, offset, image);
    fclose(file);
    return error;
}

const char *LoadRaw16(const char *path, int width, int height, long offset, ViewerImage *image) {
    long size;
    const char *error;
    FILE *file;
    image->samples = NULL;
    if (width < 1 || height < 1 || width > MAX_SIDE || height > MAX_SIDE)
        return "the image size is not 1..16384 on each side";
    file = fopen(path, "rb");
    if (file == NULL) return "cannot open the file";
    size = FileSize(file);
    /* Also catches FileSize's -1, as the product is at least 2. A 512 x 512 image needs exactly
       524288 bytes. */
    if (size != (long)width * height * 2) {
        fclose(file);
        return "the file does not hold width x height 16-bit samples";
    }
    error = ReadSamples(file, width, height, 0, offset, image);
    fclose(file);
    return error;
}

/* Clearing the pointer makes a second call harmless; the struct itself stays with the caller. */
void FreeViewerImage(ViewerImage *image) {
    free(image->samples);
    image->samples = NULL;
}
