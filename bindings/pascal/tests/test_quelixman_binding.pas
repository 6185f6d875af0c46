{ The Pascal binding against the built library: every field offset and
  record size against the numbers quelixman.h checks (expected_layout.inc,
  made from the header), then every export called through the unit's
  declarations with results that depend on each argument arriving where the
  library reads it. Needs only the System unit, so that a minimal cross RTL
  suffices. Prints one line per failure; the exit code is the failure count. }
program test_quelixman_binding;

{$MODE DELPHI}

uses
  QuelixMan;

type
  TExpectedEntry = record
    Name: string;
    Bits32, Bits64: PtrUInt;
  end;

{$I expected_layout.inc}

var
  Failures: Integer = 0;
  Checks: Integer = 0;

procedure Check(Ok: Boolean; const What: string);
begin
  Inc(Checks);
  if not Ok then
  begin
    Inc(Failures);
    WriteLn('FAIL: ', What);
  end;
end;

function Num(Value: Int64): string;
begin
  Str(Value, Result);
end;

{ ---- Layout ---- }

type
  TActualEntry = record
    Name: string;
    Value: PtrUInt;
  end;

var
  Actual: array of TActualEntry;

procedure Add(const Name: string; Value: PtrUInt);
begin
  SetLength(Actual, Length(Actual) + 1);
  Actual[High(Actual)].Name := Name;
  Actual[High(Actual)].Value := Value;
end;

procedure CollectLayout;
var
  R: PDisplayRecord;
  L: POverlayLayout;
begin
  R := nil;
  L := nil;
  Add('DisplayRecord.ImageWidth', PtrUInt(@R^.ImageWidth));
  Add('DisplayRecord.ImageHeight', PtrUInt(@R^.ImageHeight));
  Add('DisplayRecord.PixelData', PtrUInt(@R^.PixelData));
  Add('DisplayRecord.RowPitch', PtrUInt(@R^.RowPitch));
  Add('DisplayRecord.ColumnLimit', PtrUInt(@R^.ColumnLimit));
  Add('DisplayRecord.RowLimit', PtrUInt(@R^.RowLimit));
  Add('DisplayRecord.FirstColumn', PtrUInt(@R^.FirstColumn));
  Add('DisplayRecord.FirstRow', PtrUInt(@R^.FirstRow));
  Add('DisplayRecord.DisplayBitmap', PtrUInt(@R^.DisplayBitmap));
  Add('DisplayRecord.Lut', PtrUInt(@R^.Lut));
  Add('DisplayRecord.DoubleWindow', PtrUInt(@R^.DoubleWindow));
  Add('DisplayRecord.CurWl', PtrUInt(@R^.CurWl));
  Add('DisplayRecord.CurWw', PtrUInt(@R^.CurWw));
  Add('DisplayRecord.CurWl1', PtrUInt(@R^.CurWl1));
  Add('DisplayRecord.CurWw1', PtrUInt(@R^.CurWw1));
  Add('DisplayRecord.CurWl2', PtrUInt(@R^.CurWl2));
  Add('DisplayRecord.CurWw2', PtrUInt(@R^.CurWw2));
  Add('DisplayRecord.NewWl', PtrUInt(@R^.NewWl));
  Add('DisplayRecord.NewWw', PtrUInt(@R^.NewWw));
  Add('DisplayRecord.NewWl1', PtrUInt(@R^.NewWl1));
  Add('DisplayRecord.NewWw1', PtrUInt(@R^.NewWw1));
  Add('DisplayRecord.NewWl2', PtrUInt(@R^.NewWl2));
  Add('DisplayRecord.NewWw2', PtrUInt(@R^.NewWw2));
  Add('DisplayRecord.LutOffset', PtrUInt(@R^.LutOffset));
  Add('DisplayRecord.RangeLow', PtrUInt(@R^.RangeLow));
  Add('DisplayRecord.RangeHigh', PtrUInt(@R^.RangeHigh));
  Add('DisplayRecord.Palette', PtrUInt(@R^.Palette));
  Add('DisplayRecord.NlNumber', PtrUInt(@R^.NlNumber));
  Add('DisplayRecord.EwMark', PtrUInt(@R^.EwMark));
  Add('OverlayLayout.WlTextX', PtrUInt(@L^.WlTextX));
  Add('OverlayLayout.WlTextY', PtrUInt(@L^.WlTextY));
  Add('OverlayLayout.WwTextX', PtrUInt(@L^.WwTextX));
  Add('OverlayLayout.WwTextY', PtrUInt(@L^.WwTextY));
  Add('sizeof(DisplayRecord)', SizeOf(TDisplayRecord));
  Add('sizeof(OverlayLayout)', SizeOf(TOverlayLayout));
  Add('sizeof(QuelixRgbQuad)', SizeOf(TQuelixRgbQuad));
  Add('sizeof(QuelixBitmapInfoHeader)', SizeOf(TQuelixBitmapInfoHeader));
  Add('sizeof(QuelixBitmapInfo)', SizeOf(TQuelixBitmapInfo));
end;

procedure CheckLayout;
var
  I, J, Found: Integer;
  Want: PtrUInt;
begin
  CollectLayout;
  { Every number the header checks, and no field of ours left unchecked. }
  Check(Length(Actual) = Length(ExpectedLayout),
    'the header checks ' + Num(Length(ExpectedLayout)) + ' layout values, the test knows ' +
    Num(Length(Actual)));
  for I := Low(ExpectedLayout) to High(ExpectedLayout) do
  begin
    {$IFDEF CPU64}
    Want := ExpectedLayout[I].Bits64;
    {$ELSE}
    Want := ExpectedLayout[I].Bits32;
    {$ENDIF}
    Found := -1;
    for J := 0 to High(Actual) do
      if Actual[J].Name = ExpectedLayout[I].Name then
        Found := J;
    if Found < 0 then
      Check(False, ExpectedLayout[I].Name + ' is checked by the header but not by the test')
    else
      Check(Actual[Found].Value = Want, ExpectedLayout[I].Name + ' is ' +
        Num(Actual[Found].Value) + ', the header says ' + Num(Want));
  end;
  Check(SizeOf(TQuelixCanvas) = 2 * SizeOf(Pointer), 'TQuelixCanvas holds two code pointers');
end;

{ ---- Exports ---- }

type
  TDrawnText = record
    Text: string;
    X, Y: LongInt;
  end;

  { A canvas that records what the overlay draws; the canvas record first,
    as the library expects. Each character is 6 pixels wide. }
  PRecordingCanvas = ^TRecordingCanvas;
  TRecordingCanvas = record
    Canvas: TQuelixCanvas;
    Drawn: array[0..7] of TDrawnText;
    Count: Integer;
    Measured: Integer;
  end;

procedure RecordTextAt(Canvas: PQuelixCanvas; X, Y: LongInt; Text: PAnsiChar); {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};
var
  C: PRecordingCanvas;
begin
  C := PRecordingCanvas(Canvas);
  if C^.Count <= High(C^.Drawn) then
  begin
    C^.Drawn[C^.Count].Text := string(Text);
    C^.Drawn[C^.Count].X := X;
    C^.Drawn[C^.Count].Y := Y;
  end;
  Inc(C^.Count);
end;

function RecordTextWidth(Canvas: PQuelixCanvas; Text: PAnsiChar): LongInt; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};
begin
  Inc(PRecordingCanvas(Canvas)^.Measured);
  Result := 6 * Length(Text);
end;

function DrawnAt(const C: TRecordingCanvas; const Text: string; X, Y: LongInt): Boolean;
var
  I: Integer;
begin
  Result := False;
  for I := 0 to C.Count - 1 do
    if (I <= High(C.Drawn)) and (C.Drawn[I].Text = Text) and (C.Drawn[I].X = X) and
      (C.Drawn[I].Y = Y) then
      Result := True;
end;

procedure CheckFrameAndWindowChecks;
var
  Version: array[0..7] of AnsiChar;
begin
  FillChar(Version, SizeOf(Version), 0);
  GetVersionNo(@Version[0]);
  Check(string(PAnsiChar(@Version[0])) = '1.3.1.0', 'GetVersionNo gives ' + string(PAnsiChar(@Version[0])));
  GetVersionNo(nil);
  Check(CreateQuelixDatas(12345), 'CreateQuelixDatas returns 1');
  Check(Pos(' ' + string(GetKernelRow) + ' ', ' portable sse2 avx2 avx512 neon ') > 0,
    'GetKernelRow names a row: ' + string(GetKernelRow));
  { Width first: swapping the arguments turns each answer round. }
  Check(CheckSingleWlVal(400, 40), 'CheckSingleWlVal(400, 40) accepts');
  Check(not CheckSingleWlVal(40, 4000), 'CheckSingleWlVal(40, 4000): hi 4020 is rejected');
  Check(CheckSingleWlVal(40, 3980), 'CheckSingleWlVal(40, 3980): hi 4000 is accepted');
  Check(CheckDoubleWlVal(1000, 1000, 400, 40), 'CheckDoubleWlVal: windows apart are accepted');
  Check(not CheckDoubleWlVal(400, 40, 1000, 1000), 'CheckDoubleWlVal: upper below lower is rejected');
  Check(CheckSingleWlVal16(32767, -32768), 'CheckSingleWlVal16(32767, -32768) accepts');
  Check(not CheckSingleWlVal16(-32768, 32767), 'CheckSingleWlVal16(-32768, 32767) rejects');
end;

procedure CheckTablesAndImages(R: PDisplayRecord);
const
  Samples: array[0..3] of SmallInt = (-60, 40, 100, 140);
var
  Output: array[0..3] of Byte;
begin
  { 12-bit path, table index = sample + 1024. }
  R^.LutOffset := 1024;
  R^.RangeLow := -1024;
  R^.RangeHigh := 3071;
  R^.NewWl := 40;
  R^.NewWw := 400;
  Check(SetSingleLut(R), 'SetSingleLut accepts L 40 W 400');
  Check((R^.CurWl = 40) and (R^.CurWw = 400), 'SetSingleLut applies L 40 W 400');
  Check((R^.Lut[1024 - 160] = 0) and (R^.Lut[1024 + 40] = 128) and (R^.Lut[1024 + 240] = 255),
    'SetSingleLut: -160 black, 40 mid-gray, 240 white');

  R^.PixelData := @Samples[0];
  R^.ImageWidth := 2;
  R^.ImageHeight := 2;
  R^.RowPitch := 2;
  R^.FirstColumn := 0;
  R^.FirstRow := 0;
  R^.ColumnLimit := 2;
  R^.RowLimit := 2;
  FillChar(Output, SizeOf(Output), $AA);
  Check(Make8bitImage(R, @Output[0]), 'Make8bitImage converts');
  Check((Output[0] = 64) and (Output[1] = 128) and (Output[2] = 166) and (Output[3] = 191),
    'Make8bitImage under L 40 W 400: ' + Num(Output[0]) + ' ' + Num(Output[1]) + ' ' +
    Num(Output[2]) + ' ' + Num(Output[3]));

  R^.NewWw := 200;
  Check(ChangeQuelixValue(R, @Output[0]), 'ChangeQuelixValue to W 200');
  Check((Output[0] = 0) and (Output[1] = 128) and (Output[2] = 204) and (Output[3] = 255),
    'ChangeQuelixValue under L 40 W 200: ' + Num(Output[0]) + ' ' + Num(Output[1]) + ' ' +
    Num(Output[2]) + ' ' + Num(Output[3]));
  R^.NewWw := 0;
  Check(not ChangeQuelixValue(R, @Output[0]) and (R^.CurWw = 200),
    'ChangeQuelixValue rejects W 0 and keeps the applied window');

  R^.NewWl1 := 1000;
  R^.NewWw1 := 1000;
  R^.NewWl2 := 40;
  R^.NewWw2 := 400;
  Check(SetDoubleLut(R), 'SetDoubleLut accepts upper L 1000 W 1000, lower L 40 W 400');
  Check((R^.CurWl1 = 1000) and (R^.CurWw1 = 1000) and (R^.CurWl2 = 40) and (R^.CurWw2 = 400),
    'SetDoubleLut applies both windows');
  Check((R^.Lut[1024 + 40] = 128) and (R^.Lut[1024 + 300] = 0) and (R^.Lut[1024 + 1000] = 128),
    'SetDoubleLut: lower ramp, gap, upper ramp');

  { 16-bit path, table index = sample + 32768. }
  R^.NewWl := 40;
  R^.NewWw := 400;
  Check(SetSingleLut16(R), 'SetSingleLut16 accepts L 40 W 400');
  Check((R^.Lut[32768 - 160] = 0) and (R^.Lut[32768 + 40] = 128) and (R^.Lut[32768 + 240] = 255),
    'SetSingleLut16: -160 black, 40 mid-gray, 240 white');
  R^.FirstColumn := 1; { the right column only }
  FillChar(Output, SizeOf(Output), $AA);
  Check(Make8bitImage16(R, @Output[0]), 'Make8bitImage16 converts');
  Check((Output[0] = 128) and (Output[1] = 191) and (Output[2] = $AA),
    'Make8bitImage16 writes the right column only: ' + Num(Output[0]) + ' ' + Num(Output[1]) +
    ' ' + Num(Output[2]));
  Check(not Make8bitImage16(nil, @Output[0]), 'Make8bitImage16 refuses a null record');
end;

procedure CheckBitmaps(R: PDisplayRecord);
var
  Colours: TQuelixPalette;
  Info: TQuelixBitmapInfo;
  Bar: array[0..4095] of Byte;
  I: Integer;
begin
  for I := 0 to 255 do
  begin
    Colours[I].Blue := I;
    Colours[I].Green := 255 - I;
    Colours[I].Red := I div 2;
    Colours[I].Reserved := 0;
  end;
  Check(SetPalette(R, @Colours[0]), 'SetPalette with colours');
  Check((R^.Palette[200].Green = 55) and (R^.Palette[200].Red = 100), 'SetPalette copies the colours');
  Check(SetPalette(R, nil) and (R^.Palette[77].Red = 77) and (R^.Palette[77].Blue = 77),
    'SetPalette(nil) sets the gray ramp');

  R^.ImageWidth := 300;
  R^.ImageHeight := 200;
  FillChar(Info, SizeOf(Info), 0);
  Check(MakeBitmapInfo(R, @Info), 'MakeBitmapInfo');
  Check((Info.bmiHeader.biSize = 40) and (Info.bmiHeader.biWidth = 300) and
    (Info.bmiHeader.biHeight = -200) and (Info.bmiHeader.biBitCount = 8) and
    (Info.bmiColors[200].Green = 200), 'MakeBitmapInfo: 300 x -200, 8 bits, the gray palette');

  FillChar(Bar, SizeOf(Bar), 0);
  FillChar(Info, SizeOf(Info), 0);
  Check(MakeGrayScale(0, 1, @Bar[0], @Info, @Colours[0]), 'MakeGrayScale smooth single');
  Check((Bar[0] = 255) and (Bar[15] = 255) and (Bar[4095] = 0), 'MakeGrayScale falls from 255 to 0');
  Check((Info.bmiHeader.biWidth = 16) and (Info.bmiHeader.biHeight = -256) and
    (Info.bmiColors[200].Green = 55), 'MakeGrayScale fills a 16 x -256 header with the colours');
  Check(not MakeGrayScale(1, 1, nil, nil, nil), 'MakeGrayScale refuses null bits');
end;

procedure CheckOverlay(R: PDisplayRecord);
var
  Layout: TOverlayLayout;
  Canvas: TRecordingCanvas;
begin
  FillChar(Layout, SizeOf(Layout), 0);
  Layout.WlTextX := 100;
  Layout.WlTextY := 30;
  Layout.WwTextX := 100;
  Layout.WwTextY := 10;
  Canvas.Canvas.TextAt := RecordTextAt;
  Canvas.Canvas.TextWidth := RecordTextWidth;
  Canvas.Count := 0;
  Canvas.Measured := 0;
  R^.DisplayBitmap := @Canvas.Canvas;
  R^.DoubleWindow := 0;
  R^.CurWl := 40;
  R^.CurWw := 400;
  R^.NlNumber := 0;
  R^.EwMark[0] := '0';
  SetDisplayWwWl(R, @Layout);
  { Labels right-aligned in seven characters. }
  Check(Canvas.Count = 2, 'SetDisplayWwWl draws two texts, drew ' + Num(Canvas.Count));
  Check(DrawnAt(Canvas, '   W400', 100, 10) and DrawnAt(Canvas, '    +40', 100, 30),
    'SetDisplayWwWl draws W400 at the width position and +40 at the level position');

  { A double window puts the upper one a TextWidth('+88888') to the left. }
  Canvas.Count := 0;
  R^.DoubleWindow := 1;
  R^.CurWl1 := 1000;
  R^.CurWw1 := 1000;
  R^.CurWl2 := -40;
  R^.CurWw2 := 400;
  SetDisplayWwWl(R, @Layout);
  Check(Canvas.Measured > 0, 'SetDisplayWwWl measures through TextWidth');
  Check((Canvas.Count = 4) and DrawnAt(Canvas, '   W400', 100, 10) and
    DrawnAt(Canvas, '    -40', 100, 30) and DrawnAt(Canvas, '  W1000', 100 - 36, 10) and
    DrawnAt(Canvas, '  +1000', 100 - 36, 30), 'SetDisplayWwWl draws both windows of a double window');
  Canvas.Count := 0;
  SetDisplayWwWl(R, nil);
  Check(Canvas.Count = 0, 'SetDisplayWwWl without a layout draws nothing');
end;

var
  R: PDisplayRecord;
begin
  CheckLayout;
  CheckFrameAndWindowChecks;
  New(R);
  FillChar(R^, SizeOf(R^), 0);
  CheckTablesAndImages(R);
  CheckBitmaps(R);
  CheckOverlay(R);
  Dispose(R);
  WriteLn(Checks - Failures, ' passed, ', Failures, ' failed');
  Halt(Failures);
end.
