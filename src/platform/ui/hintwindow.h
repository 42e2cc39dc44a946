// The window the application shows control hints in.
#pragma once

#include <string>

#include "platform/ui/forms.h"

namespace ui {

// ---- hint window -----------------------------------------------------------------------

// The window the application shows control hints in; HintWindowClass picks the class.
class THintWindow : public TCustomControl {
  UI_DECLARE_CLASS(THintWindow)
 public:
  explicit THintWindow(TComponent* AOwner);
  virtual TRect CalcHintRect(int MaxWidth, const std::string& AHint);
  // Shows the hint with its top-left at r's (screen coordinates) and r's size.
  virtual void ActivateHint(TRect r, const std::string& AHint);
  void ReleaseHandle();
  // Takes the desktop's scale of the moment (call before CalcHintRect). The hint's font and lengths
  // stay those of 96 dots per inch; measuring and painting scale them.
  void ScaleToDesktop();
  int Scaled(int v) const { return ScaleToPPI(v, FPixelsPerInch); }
  // The margin of the drop shadow along the right and bottom edges.
  static constexpr int kHintShadowSize = 5;

 protected:
  void Paint() override;
  // Hint windows cast a drop shadow, as the system's hint window class does; a subclass may drop it.
  virtual bool HasDropShadow() const { return true; }

 private:
  void TakeShadowBackdrop(int size);
  TRect FShownAt;  // the native window's rectangle while shown
  int FPixelsPerInch = 96;
};

}  // namespace ui
