/* Compiled as C: the public header is plain C, and its layout checks hold. */
#include <stdio.h>
#include <string.h>

#include "quelixman.h"

int main(void) {
    char version[8];
    memset(version, 0, sizeof version);
    GetVersionNo(version);
    if (strcmp(version, "1.3.1.0") != 0 || !CheckSingleWlVal(400, 40)) {
        puts("FAIL");
        return 1;
    }
    puts("ok");
    return 0;
}
