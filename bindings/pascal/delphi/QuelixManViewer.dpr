{ A VCL host of QuelixMan.dll: a synthetic CT-like image whose window level
  and width follow a right-button drag. Open in Delphi (Win32 or Win64
  target), or build with  dcc32 -U.. QuelixManViewer.dpr  (dcc64 for 64-bit),
  and put the matching QuelixMan.dll beside the program. }
program QuelixManViewer;

uses
  Vcl.Forms,
  QuelixMan in '..\QuelixMan.pas',
  ViewerForm in 'ViewerForm.pas' {ViewerForm};

begin
  Application.Initialize;
  Application.CreateForm(TViewerForm, ViewerFormInstance);
  Application.Run;
end.
