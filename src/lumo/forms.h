// The themed top-level window: the theme's font and colours with a short fade on change, the
// custom title bar in the theme's colours, slight translucency, a dimming overlay, full screen, a
// window-update lock, and move and size notifications broadcast to the child controls.
#pragma once

#include <functional>
#include <memory>

#include "lumo/animations.h"
#include "lumo/colors.h"
#include "lumo/linker.h"
#include "platform/ui/forms.h"

namespace lumo {

inline constexpr std::uint32_t FX_FORM_MOVED = ui::WM_USER + 1;
inline constexpr std::uint32_t FX_FORM_SIZED = ui::WM_USER + 2;

using FXThemeChange = std::function<void(ui::TObject* Sender, FXThemeType ThemeChange, bool DarkTheme, TColor Accent)>;
using FXFormProcedure = std::function<void(ui::TObject* Sender)>;

class FXForm;

// The dimming overlay over a form's client area: black at an alpha, refusing to close while the
// form's smoke effect is on.
class FXSmokeOverlay : public ui::TCustomControl {
 public:
  FXSmokeOverlay(FXForm* form);
  int AlphaBlendValue() const { return FAlpha; }
  void SetAlphaBlendValue(int v);
  bool CloseQuery() const;

 protected:
  void Paint() override;

 private:
  FXForm* FForm;
  int FAlpha = 150;
};

class FXForm : public ui::TForm, public FXControl {
  UI_DECLARE_CLASS(FXForm)
 public:
  explicit FXForm(ui::TComponent* AOwner);
  ~FXForm() override;

  void InitForm();
  void SetBoundsRect(const ui::TRect& Bounds);
  bool IsResizable() const;
  int GetTitlebarHeight() const;

  bool IsContainer() override { return true; }
  void UpdateTheme(bool UpdateChildren) override;
  TColor Background() override { return FDrawColors->BackGround(); }

  bool MicaEffect() const { return FMicaEffect; }
  void SetMicaEffect(bool Value);
  bool SmokeEffect() const { return FSmokeEffect; }
  void SetSmokeEffect(bool Value);
  FXColorSets* CustomColors() const { return FCustomColors.get(); }
  bool AllowThemeChangeAnimation() const { return FAllowThemeChangeAnim; }
  void SetAllowThemeChangeAnimation(bool v) { FAllowThemeChangeAnim = v; }
  bool FullScreen() const { return FFullScreen; }
  void SetFullScreen(bool Value);
  bool WindowUpdateLocked() const { return FWindowUpdateLock; }
  void SetWindowUpdateLocked(bool Value);
  const FXColorSet* DrawColors() const { return FDrawColors.get(); }
  FXSmokeOverlay* Smoke() const { return FSmoke; }
  ui::TTitleBarPanel* TitleBarPanel() const { return TTlCtrl; }

  FXFormProcedure OnMove;
  FXThemeChange OnThemeChange;

  // The system menu, drawn as the theme's popup menu (same items, ids, checks, keys and commands).
  void OpenSystemMenu(ui::TPoint screenPos) override;
  class FXPopupMenu* SystemMenuPopup() const { return FSystemMenuPopup; }

 protected:
  void InitializeNewForm() override;
  void Created() override;
  void DoShow() override;
  void WndProc(ui::TMessage& Message) override;

 private:
  void SetTitlebarColors(TColor Background, TColor Foreground);

  std::unique_ptr<FXColorSets> FCustomColors;
  std::unique_ptr<FXColorSet> FDrawColors;
  bool FWindowUpdateLock = false;
  bool FFullScreen = false;
  ui::TRect FRestoredPosition{};
  ui::TBorderStyle FRestoredBorder = ui::TBorderStyle::bsSizeable;
  bool FMicaEffect = false;
  bool FSmokeEffect = false;
  bool FAllowThemeChangeAnim = true;
  bool FTitlebarInitialized = false;
  bool FEnableTitlebar = false;
  ui::TTitleBarPanel* TTlCtrl = nullptr;
  FXSmokeOverlay* FSmoke = nullptr;
  class FXPopupMenu* FSystemMenuPopup = nullptr;  // owned as a component; made at first use
  std::unique_ptr<TIntAni> FSmokeAnimation;
  int FFadeGeneration = 0;
  int FSavedMinW = 0, FSavedMinH = 0, FSavedMaxW = 0, FSavedMaxH = 0;
  bool FSizeHeld = false;  // the smoke effect holds the size; the saved constraints are the form's
};

}  // namespace lumo
