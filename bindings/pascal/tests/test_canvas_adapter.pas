{ The TCanvas adapter under Lazarus's LCL, against the built library: a
  TCanvas whose TextOut records what it is asked to draw and whose
  TextExtent measures 6 pixels a character stands for the host's bitmap
  canvas. The overlay of a double window must arrive as four TextOut calls
  at the layout's positions, the upper window one TextWidth('+88888') to the
  left, which shows that both stdcall callbacks reach the canvas. Prints
  one line per failure; the exit code is the failure count. }
program test_canvas_adapter;

{$MODE DELPHI}

uses
  Graphics, Types, QuelixMan;

type
  TRecordingCanvas = class(TCanvas)
  public
    Drawn: string;
    procedure TextOut(X, Y: Integer; const Text: string); override;
    function TextExtent(const Text: string): TSize; override;
  end;

function Num(Value: Int64): string;
begin
  Str(Value, Result);
end;

procedure TRecordingCanvas.TextOut(X, Y: Integer; const Text: string);
begin
  Drawn := Drawn + '[' + Text + ' at ' + Num(X) + ',' + Num(Y) + ']';
end;

function TRecordingCanvas.TextExtent(const Text: string): TSize;
begin
  Result.cx := 6 * Length(Text);
  Result.cy := 10;
end;

const
  Expected = '[   W400 at 100,10][    -40 at 100,30][  W1000 at 64,10][  +1000 at 64,30]';

var
  Canvas: TRecordingCanvas;
  Adapter: TQuelixCanvasAdapter;
  R: PDisplayRecord;
  Layout: TOverlayLayout;
  Failures: Integer = 0;
begin
  Canvas := TRecordingCanvas.Create;
  Adapter := TQuelixCanvasAdapter.Create(Canvas);
  New(R);
  FillChar(R^, SizeOf(R^), 0);
  FillChar(Layout, SizeOf(Layout), 0);
  Layout.WwTextX := 100;
  Layout.WwTextY := 10;
  Layout.WlTextX := 100;
  Layout.WlTextY := 30;
  R^.DoubleWindow := 1;
  R^.CurWl1 := 1000;
  R^.CurWw1 := 1000;
  R^.CurWl2 := -40;
  R^.CurWw2 := 400;
  R^.DisplayBitmap := Adapter.Surface;
  SetDisplayWwWl(R, @Layout);
  if Canvas.Drawn <> Expected then
  begin
    Inc(Failures);
    WriteLn('FAIL: the adapter drew ', Canvas.Drawn);
    WriteLn('      expected        ', Expected);
  end;
  Dispose(R);
  Adapter.Free;
  Canvas.Free;
  WriteLn(1 - Failures, ' passed, ', Failures, ' failed');
  Halt(Failures);
end.
