// quelix: renders DICOM, 16-bit PGM and raw images to PNG, BMP, PGM or JPEG
// through the QuelixMan library.
#include "run_quelix.h"

int main(int argc, char **argv) { return RunQuelix(argc, argv); }
