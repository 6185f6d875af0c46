# The exports of the library, one per line: ordinal, name, bytes of stdcall
# arguments. Ordinals run from 1 without gaps. The DLL's module definition,
# the check of its export table and the tests' list of exports are made from
# this list; the declarations stay in include/quelixman.h.
set(QX_EXPORTS
  1  Make8bitImage16     8
  2  SetSingleLut16      4
  3  CheckSingleWlVal16  8
  4  SetDisplayWwWl      8
  5  MakeGrayScale       20
  6  MakeBitmapInfo      8
  7  Make8bitImage       8
  8  ChangeQuelixValue   8
  9  SetPalette          8
  10 SetDoubleLut        4
  11 CheckDoubleWlVal    16
  12 SetSingleLut        4
  13 CheckSingleWlVal    8
  14 CreateQuelixDatas   4
  15 GetVersionNo        4
  16 GetKernelRow        0
)
