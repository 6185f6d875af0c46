{ The viewer's form: the first image in the order that works (record,
  palette, table and conversion, header, drawing) and a change of window on
  each mouse move while the right button is down. }
unit ViewerForm;

interface

uses
  Winapi.Windows, System.Classes, System.SysUtils, Vcl.Controls, Vcl.Forms, Vcl.Graphics,
  QuelixMan;

type
  TViewerForm = class(TForm)
    procedure FormCreate(Sender: TObject);
    procedure FormDestroy(Sender: TObject);
    procedure FormPaint(Sender: TObject);
    procedure FormMouseDown(Sender: TObject; Button: TMouseButton; Shift: TShiftState;
      X, Y: Integer);
    procedure FormMouseMove(Sender: TObject; Shift: TShiftState; X, Y: Integer);
  private
    FRecord: PDisplayRecord;
    FSamples: array of SmallInt;
    FPixels: array of Byte; { packed rows; 256 is a multiple of 4, so they are DIB rows too }
    FInfo: TQuelixBitmapInfo;
    FLayout: TOverlayLayout;
    FDragFrom: TPoint;
    FDragLevel, FDragWidth: LongInt;
    procedure ApplyWindow(Level, Width: LongInt);
  end;

var
  ViewerFormInstance: TViewerForm;

implementation

{$R *.dfm}

const
  ImageSide = 256;

procedure TViewerForm.FormCreate(Sender: TObject);
var
  X, Y: Integer;
  DX, DY: Double;
begin
  { 1. The record: zero-filled, on the heap (70 KiB). }
  New(FRecord);
  FillChar(FRecord^, SizeOf(FRecord^), 0);
  FillChar(FLayout, SizeOf(FLayout), 0);
  { A CT-like image in HU: air around a disc of soft tissue with a bone rim. }
  SetLength(FSamples, ImageSide * ImageSide);
  SetLength(FPixels, ImageSide * ImageSide);
  for Y := 0 to ImageSide - 1 do
    for X := 0 to ImageSide - 1 do
    begin
      DX := (X - 127.5) / 110;
      DY := (Y - 127.5) / 100;
      if DX * DX + DY * DY < 0.85 then
        FSamples[Y * ImageSide + X] := 40 + (X mod 32) - 16
      else if DX * DX + DY * DY < 1 then
        FSamples[Y * ImageSide + X] := 1000
      else
        FSamples[Y * ImageSide + X] := -1000;
    end;
  FRecord^.ImageWidth := ImageSide;
  FRecord^.ImageHeight := ImageSide;
  FRecord^.PixelData := @FSamples[0];
  FRecord^.RowPitch := ImageSide;
  FRecord^.ColumnLimit := ImageSide;
  FRecord^.RowLimit := ImageSide;
  { The 12-bit table spans the image's samples -1024 .. 3071: entry = HU + 1024. }
  FRecord^.LutOffset := 1024;
  FRecord^.RangeLow := -1024;
  FRecord^.RangeHigh := 3071;
  { 2. The palette before the header: MakeBitmapInfo copies it. }
  SetPalette(FRecord, nil);
  { 3. Table and conversion, 4. the header. }
  ApplyWindow(40, 400);
  MakeBitmapInfo(FRecord, @FInfo);
  FLayout.WwTextX := 8;
  FLayout.WwTextY := 8;
  FLayout.WlTextX := 8;
  FLayout.WlTextY := 24;
end;

procedure TViewerForm.FormDestroy(Sender: TObject);
begin
  Dispose(FRecord);
end;

procedure TViewerForm.ApplyWindow(Level, Width: LongInt);
begin
  FRecord^.NewWl := Level;
  FRecord^.NewWw := Width;
  if ChangeQuelixValue(FRecord, @FPixels[0]) then
  begin
    Caption := Format('QuelixMan - L %d W %d', [FRecord^.CurWl, FRecord^.CurWw]);
    Invalidate;
  end;
end;

procedure TViewerForm.FormPaint(Sender: TObject);
var
  Adapter: TQuelixCanvasAdapter;
begin
  { 5. Drawing: the rows with the header, then the window values. }
  StretchDIBits(Canvas.Handle, 0, 0, ClientWidth, ClientHeight, 0, 0, ImageSide, ImageSide,
    @FPixels[0], PBitmapInfo(@FInfo)^, DIB_RGB_COLORS, SRCCOPY);
  Canvas.Font.Color := clWhite;
  Canvas.Brush.Style := bsClear;
  Adapter := TQuelixCanvasAdapter.Create(Canvas);
  try
    FRecord^.DisplayBitmap := Adapter.Surface;
    SetDisplayWwWl(FRecord, @FLayout);
  finally
    FRecord^.DisplayBitmap := nil;
    Adapter.Free;
  end;
end;

procedure TViewerForm.FormMouseDown(Sender: TObject; Button: TMouseButton; Shift: TShiftState;
  X, Y: Integer);
begin
  FDragFrom := Point(X, Y);
  FDragLevel := FRecord^.CurWl;
  FDragWidth := FRecord^.CurWw;
end;

procedure TViewerForm.FormMouseMove(Sender: TObject; Shift: TShiftState; X, Y: Integer);
var
  Width: LongInt;
begin
  { 6. A change of window: right/left widens/narrows, down/up raises/lowers. }
  if not (ssRight in Shift) then
    Exit;
  Width := FDragWidth + 2 * (X - FDragFrom.X);
  if Width < 1 then
    Width := 1;
  if CheckSingleWlVal(Width, FDragLevel + 2 * (Y - FDragFrom.Y)) then
    ApplyWindow(FDragLevel + 2 * (Y - FDragFrom.Y), Width);
end;

end.
