// Plain standard controls: label, push button and panel (used by the message box and demos).
#pragma once

#include "platform/ui/controls.h"

namespace ui {

class TLabel : public TGraphicControl {
  UI_DECLARE_CLASS(TLabel)
 public:
  explicit TLabel(TComponent* AOwner);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool v) { FTransparent = v; Invalidate(); }
  // Wrapped at the label's width (which then stays; the height follows the text), or one line
  // per line of the text with the label sized to it.
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool v);
  void SetText(const std::string& v) override;

 protected:
  TAccRole DefaultAccessibleRole() const override { return TAccRole::Label; }
  void Paint() override;
  void AdjustBounds();
  bool FTransparent = true;
  bool FWordWrap = false;
};

class TButton : public TCustomControl {
  UI_DECLARE_CLASS(TButton)
 public:
  explicit TButton(TComponent* AOwner);
  TModalResult ModalResult() const { return FModalResult; }
  void SetModalResult(TModalResult v) { FModalResult = v; }
  bool Default() const { return FDefault; }
  void SetDefault(bool v) { FDefault = v; }
  void Click() override;
  std::string AccessibleAction() const override { return "click"; }

 protected:
  TAccRole DefaultAccessibleRole() const override { return TAccRole::PushButton; }
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseEnter() override;
  void MouseLeave() override;
  void KeyPress(char32_t& Key) override;
  void DoEnter() override;
  void DoExit() override;
  TModalResult FModalResult = mrNone;
  bool FDefault = false;
  bool FHot = false;
};

class TPanel : public TCustomControl {
  UI_DECLARE_CLASS(TPanel)
 public:
  explicit TPanel(TComponent* AOwner);
  bool ShowCaption() const { return FShowCaption; }
  void SetShowCaption(bool v) { FShowCaption = v; Invalidate(); }

 protected:
  void Paint() override;
  bool FShowCaption = true;
};

}  // namespace ui
