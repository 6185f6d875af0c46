{
  QuelixMan.pas - the QuelixMan display library for Delphi and Free Pascal.

  The records, the 15 exports and the overlay canvas of include/quelixman.h,
  declared for Pascal hosts. The records are packed: the C header packs them
  to 4 and they have no gaps, so a packed record gives the same offsets on
  32-bit targets (4-byte pointers) and 64-bit targets (8-byte pointers).
  Every export and callback has the C side's convention (QX_CALL): stdcall
  on Windows (on 64-bit Windows the compiler maps that to the platform's
  only convention), cdecl everywhere else, 32-bit Linux included.

  On Windows the exports are imported from QuelixMan.dll by their plain
  names; elsewhere from libquelixman (Free Pascal links -lquelixman).

  With a VCL (Delphi on Windows) or LCL (Lazarus, which defines LCL) unit
  Graphics at hand, TQuelixCanvasAdapter draws the overlay on a TCanvas:

    Adapter := TQuelixCanvasAdapter.Create(Bitmap.Canvas);
    Rec^.DisplayBitmap := Adapter.Surface;
    SetDisplayWwWl(Rec, @Layout);
    Adapter.Free;

  Define QUELIXMAN_NO_TCANVAS to leave the adapter out.
}
unit QuelixMan;

{$IFDEF FPC}
  {$MODE DELPHI}
  {$IFDEF LCL}
    {$DEFINE QUELIXMAN_TCANVAS}
  {$ENDIF}
{$ELSE}
  {$IFDEF MSWINDOWS}
    {$DEFINE QUELIXMAN_TCANVAS}
  {$ENDIF}
{$ENDIF}
{$IFDEF QUELIXMAN_NO_TCANVAS}
  {$UNDEF QUELIXMAN_TCANVAS}
{$ENDIF}

interface

{$IFDEF QUELIXMAN_TCANVAS}
uses
  {$IFDEF FPC}
  Graphics;
  {$ELSE}
    {$IF CompilerVersion >= 23}
  Vcl.Graphics; { XE2 and later: the unit scope names }
    {$ELSE}
  Graphics;
    {$IFEND}
  {$ENDIF}
{$ENDIF}

const
{$IFDEF MSWINDOWS}
  QuelixManLibrary = 'QuelixMan.dll';
{$ELSE}
  QuelixManLibrary = 'quelixman';
{$ENDIF}

type
  { One byte, 1 for success or acceptance, 0 for failure or rejection. Only
    that byte is set: never declare the results as BOOL or LongBool. }
  QxBool = ByteBool;

  PQuelixCanvas = ^TQuelixCanvas;

  { Draws text with its left and top edge at (X, Y). }
  TQuelixTextAt = procedure(Canvas: PQuelixCanvas; X, Y: LongInt; Text: PAnsiChar); {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};
  { Returns the width of Text in pixels. }
  TQuelixTextWidth = function(Canvas: PQuelixCanvas; Text: PAnsiChar): LongInt; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};

  { The overlay's drawing surface; a host puts it at the start of its own
    record and passes a pointer to it in TDisplayRecord.DisplayBitmap. }
  TQuelixCanvas = packed record
    TextAt: TQuelixTextAt;
    TextWidth: TQuelixTextWidth;
  end;

  { One colour table entry, in the Windows RGBQUAD byte order. }
  PQuelixRgbQuad = ^TQuelixRgbQuad;
  TQuelixRgbQuad = packed record
    Blue, Green, Red, Reserved: Byte;
  end;
  PQuelixPalette = ^TQuelixPalette;
  TQuelixPalette = packed array[0..255] of TQuelixRgbQuad;

  { The Windows BITMAPINFOHEADER, 40 bytes. }
  PQuelixBitmapInfoHeader = ^TQuelixBitmapInfoHeader;
  TQuelixBitmapInfoHeader = packed record
    biSize: LongWord;
    biWidth: LongInt;
    biHeight: LongInt;
    biPlanes: Word;
    biBitCount: Word;
    biCompression: LongWord;
    biSizeImage: LongWord;
    biXPelsPerMeter: LongInt;
    biYPelsPerMeter: LongInt;
    biClrUsed: LongWord;
    biClrImportant: LongWord;
  end;

  { A bitmap header and its 256 colours: a BITMAPINFO for an 8-bit bitmap,
    1064 bytes. }
  PQuelixBitmapInfo = ^TQuelixBitmapInfo;
  TQuelixBitmapInfo = packed record
    bmiHeader: TQuelixBitmapInfoHeader;
    bmiColors: TQuelixPalette;
  end;

  { The host's display record: 70948 bytes on 32-bit targets, 70956 on
    64-bit ones. The library never reads or writes the host areas. }
  PDisplayRecord = ^TDisplayRecord;
  TDisplayRecord = packed record
    HostArea0: packed array[0..3] of Byte;
    ImageWidth: LongInt;        { width announced by the bitmap header }
    ImageHeight: LongInt;       { height announced by the bitmap header (top-down) }
    PixelData: PSmallInt;       { source samples, row after row; nil: no image }
    RowPitch: LongInt;          { samples from one source row to the next }
    HostArea1: packed array[0..7] of Byte;
    ColumnLimit: LongInt;       { one past the last converted column }
    RowLimit: LongInt;          { one past the last converted row }
    FirstColumn: LongInt;       { first converted column }
    FirstRow: LongInt;          { first converted row }
    DisplayBitmap: PQuelixCanvas; { the surface the overlay draws on }
    HostArea2: packed array[0..131] of Byte;
    Lut: packed array[0..65535] of Byte; { display intensity per sample value }
    DoubleWindow: LongInt;      { 0: single window; otherwise double window }
    CurWl, CurWw: LongInt;      { applied single window }
    CurWl1, CurWw1: LongInt;    { applied upper window of a double window }
    CurWl2, CurWw2: LongInt;    { applied lower window of a double window }
    NewWl, NewWw: LongInt;      { requested single window }
    NewWl1, NewWw1: LongInt;    { requested upper window }
    NewWl2, NewWw2: LongInt;    { requested lower window }
    LutOffset: LongInt;         { 12-bit path: table index = sample + LutOffset }
    RangeLow: LongInt;          { 12-bit table span: |RangeLow| + |RangeHigh| + 1 }
    RangeHigh: LongInt;
    Palette: TQuelixPalette;    { colour of pixel value i }
    NlNumber: Byte;             { 0: no NL label; else the number shown }
    HostArea3: packed array[0..4140] of Byte;
    EwMark: packed array[0..1] of AnsiChar; { first character '1': width label 'EW%d' }
  end;

  { Where the overlay's texts go, in bitmap pixels: 460 bytes. }
  POverlayLayout = ^TOverlayLayout;
  TOverlayLayout = packed record
    HostArea: packed array[0..443] of Byte;
    WlTextX: LongInt;           { left edge of the level text }
    WlTextY: LongInt;           { top edge of the level text }
    WwTextX: LongInt;           { left edge of the width text }
    WwTextY: LongInt;           { top edge of the width text and of the NL label }
  end;

{ Library frame }
procedure GetVersionNo(Buffer: PAnsiChar); {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};
  external QuelixManLibrary name 'GetVersionNo';
function CreateQuelixDatas(Value: LongInt): QxBool; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};
  external QuelixManLibrary name 'CreateQuelixDatas';
{ The kernel row every conversion takes ('portable', 'sse2', 'avx2',
  'avx512', 'neon'); QUELIXMAN_ROW forces one the processor runs }
function GetKernelRow: PAnsiChar; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};
  external QuelixManLibrary name 'GetKernelRow';

{ Window checks: width before level }
function CheckSingleWlVal(Width, Level: LongInt): QxBool; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};
  external QuelixManLibrary name 'CheckSingleWlVal';
function CheckDoubleWlVal(Width1, Level1, Width2, Level2: LongInt): QxBool; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};
  external QuelixManLibrary name 'CheckDoubleWlVal';
function CheckSingleWlVal16(Width, Level: LongInt): QxBool; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};
  external QuelixManLibrary name 'CheckSingleWlVal16';

{ Window tables }
function SetSingleLut(Rec: PDisplayRecord): QxBool; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};
  external QuelixManLibrary name 'SetSingleLut';
function SetDoubleLut(Rec: PDisplayRecord): QxBool; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};
  external QuelixManLibrary name 'SetDoubleLut';
function SetSingleLut16(Rec: PDisplayRecord): QxBool; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};
  external QuelixManLibrary name 'SetSingleLut16';

{ Image output }
function Make8bitImage(Rec: PDisplayRecord; Output: PByte): QxBool; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};
  external QuelixManLibrary name 'Make8bitImage';
function Make8bitImage16(Rec: PDisplayRecord; Output: PByte): QxBool; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};
  external QuelixManLibrary name 'Make8bitImage16';
function ChangeQuelixValue(Rec: PDisplayRecord; Output: PByte): QxBool; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};
  external QuelixManLibrary name 'ChangeQuelixValue';
function SetPalette(Rec: PDisplayRecord; Colours: PQuelixRgbQuad): QxBool; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};
  external QuelixManLibrary name 'SetPalette';
function MakeBitmapInfo(Rec: PDisplayRecord; Header: PQuelixBitmapInfo): QxBool; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};
  external QuelixManLibrary name 'MakeBitmapInfo';
function MakeGrayScale(Stepped, Single: LongInt; Bits: PByte; Header: PQuelixBitmapInfo;
  Colours: PQuelixRgbQuad): QxBool; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};
  external QuelixManLibrary name 'MakeGrayScale';

{ Overlay }
procedure SetDisplayWwWl(Rec: PDisplayRecord; Layout: POverlayLayout); {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};
  external QuelixManLibrary name 'SetDisplayWwWl';

{$IFDEF QUELIXMAN_TCANVAS}
type
  TQuelixCanvasAdapter = class;

  { The surface the library sees: the canvas record first, then its owner. }
  PQuelixCanvasAdapterSurface = ^TQuelixCanvasAdapterSurface;
  TQuelixCanvasAdapterSurface = record
    Canvas: TQuelixCanvas;
    Owner: TQuelixCanvasAdapter;
  end;

  { Draws the overlay on a TCanvas (for example a TBitmap's) with TextOut,
    and measures with TextWidth, in the canvas's font, brush and pen. }
  TQuelixCanvasAdapter = class
  private
    FSurface: TQuelixCanvasAdapterSurface;
    FCanvas: TCanvas;
  public
    constructor Create(ACanvas: TCanvas);
    { The pointer to put into TDisplayRecord.DisplayBitmap. }
    function Surface: PQuelixCanvas;
    property Canvas: TCanvas read FCanvas write FCanvas;
  end;
{$ENDIF}

implementation

{$IFDEF QUELIXMAN_TCANVAS}
procedure AdapterTextAt(Canvas: PQuelixCanvas; X, Y: LongInt; Text: PAnsiChar); {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};
begin
  if Text <> nil then
    PQuelixCanvasAdapterSurface(Canvas)^.Owner.FCanvas.TextOut(X, Y, string(AnsiString(Text)));
end;

function AdapterTextWidth(Canvas: PQuelixCanvas; Text: PAnsiChar): LongInt; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};
begin
  if Text = nil then
    Result := 0
  else
    Result := PQuelixCanvasAdapterSurface(Canvas)^.Owner.FCanvas.TextWidth(string(AnsiString(Text)));
end;

constructor TQuelixCanvasAdapter.Create(ACanvas: TCanvas);
begin
  inherited Create;
  FCanvas := ACanvas;
  FSurface.Canvas.TextAt := AdapterTextAt;
  FSurface.Canvas.TextWidth := AdapterTextWidth;
  FSurface.Owner := Self;
end;

function TQuelixCanvasAdapter.Surface: PQuelixCanvas;
begin
  Result := @FSurface.Canvas;
end;
{$ENDIF}

end.
