/* Compiled, not run, in every language mode a host may use (see
 * CMakeLists.txt here). Uses the header's types and function types so that
 * every declaration is looked at. With QX_BREAK_LAYOUT it adds layout checks
 * that do not hold, and the compilation must then fail in that mode too. */
#include "quelixman.h"

typedef QxBool(QX_CALL *SetLutFn)(DisplayRecord *record);

static SetLutFn TableBuilderFor(int double_window) {
    return double_window ? SetDoubleLut : SetSingleLut;
}

int HeaderModeUse(DisplayRecord *record, OverlayLayout *layout, uint8_t *output) {
    QuelixBitmapInfo info;
    if (!TableBuilderFor(record->DoubleWindow)(record)) return 0;
    SetDisplayWwWl(record, layout);
    return MakeBitmapInfo(record, &info) && Make8bitImage(record, output);
}

#ifdef QX_BREAK_LAYOUT
QX_CHECK_OFFSET(DisplayRecord, RowPitch, 17, 21);
QX_STATIC_ASSERT(sizeof(OverlayLayout) == 464, "a wrong size must stop the build");
#endif
