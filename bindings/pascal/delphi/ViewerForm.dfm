object ViewerForm: TViewerForm
  Left = 0
  Top = 0
  Caption = 'QuelixMan'
  ClientHeight = 256
  ClientWidth = 256
  Color = clBlack
  DoubleBuffered = True
  Position = poScreenCenter
  OnCreate = FormCreate
  OnDestroy = FormDestroy
  OnMouseDown = FormMouseDown
  OnMouseMove = FormMouseMove
  OnPaint = FormPaint
end
