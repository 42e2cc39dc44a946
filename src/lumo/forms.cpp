/*
 * Runs the themed form: its colours, title bar, dimming overlay, full-screen state and system
 * menu. InitializeNewForm makes the colour sets, InitForm the overlay and title bar panel once the
 * layout is read, and the first DoShow after that switches the custom title bar on. UpdateTheme
 * picks the background and text colours, fades to them or sets them at once, and can pass the
 * change on to the owned components. Animation callbacks reach the form through a weak reference,
 * and a generation count drops the steps of an outdated fade. Moves and resizes are broadcast as
 * messages of the form's own.
 */
#include "lumo/forms.h"
#include "lumo/popupmenu.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "lumo/graphics.h"
#include "lumo/thememanager.h"
#include "lumo/tooltip.h"
#include "lumo/utilities.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"

namespace lumo {

// ---- the overlay ----

FXSmokeOverlay::FXSmokeOverlay(FXForm* form) : ui::TCustomControl(form), FForm(form) {
  // Hidden before it gets a parent, so the form doesn't show it until SetSmokeEffect does.
  SetVisible(false);
  SetParentColor(false);
  SetColor(gfx::clBlack);
  SetAlign(ui::TAlign::alClient);
  SetParent(form);
}

void FXSmokeOverlay::SetAlphaBlendValue(int v) {
  v = std::clamp(v, 0, 255);
  if (v == FAlpha) return;
  FAlpha = v;
  Invalidate();
}

bool FXSmokeOverlay::CloseQuery() const { return !FForm->SmokeEffect(); }

void FXSmokeOverlay::Paint() {
  // Black over whatever the form shows beneath, at the overlay's alpha.
  gfx::TBitmap dim(1, 1);
  dim.SetAlphaFormat(gfx::TAlphaFormat::afPremultiplied);
  std::uint8_t* p = dim.ScanLine(0);
  p[0] = p[1] = p[2] = 0;
  // The pixel itself is opaque, so FAlpha alone sets how dark the form gets: 150 covers about 59
  // percent of what lies beneath.
  p[3] = 255;
  Canvas()->StretchDraw({0, 0, Width(), Height()}, &dim, static_cast<unsigned char>(FAlpha));
}

// ---- the form ----

UI_IMPLEMENT_CLASS(FXForm, ui::TForm, {
  b.Prop("MicaEffect", &FXForm::MicaEffect, &FXForm::SetMicaEffect);
  b.Prop("SmokeEffect", &FXForm::SmokeEffect, &FXForm::SetSmokeEffect);
  b.Object("CustomColors", &FXForm::CustomColors);
  b.Prop("AllowThemeChangeAnimation", &FXForm::AllowThemeChangeAnimation, &FXForm::SetAllowThemeChangeAnimation);
  b.Prop("FullScreen", &FXForm::FullScreen, &FXForm::SetFullScreen);
  b.Prop("WindowUpdateLocked", &FXForm::WindowUpdateLocked, &FXForm::SetWindowUpdateLocked);
  b.Event("OnMove", &FXForm::OnMove);
  b.Event("OnThemeChange", &FXForm::OnThemeChange);
})

FXForm::FXForm(ui::TComponent* AOwner) : ui::TForm(AOwner) {}

FXForm::~FXForm() {
  // Stops the overlay's fade-out and waits for its worker, so it doesn't run on while the members
  // are being destroyed.
  if (FSmokeAnimation && FSmokeAnimation->Running()) {
    FSmokeAnimation->Terminate();
    FSmokeAnimation->WaitFor();
  }
  FSmokeAnimation.reset();
}

void FXForm::InitializeNewForm() {
  ui::TForm::InitializeNewForm();
  FCustomColors = std::make_unique<FXColorSets>(this, false);
  FDrawColors = std::make_unique<FXColorSet>();
  if (ThemeManager) FDrawColors->LoadFrom(ThemeManager->SystemColorSet.get(), ThemeManager->DarkTheme());
}

void FXForm::Created() {
  ui::TForm::Created();
  InitForm();  // after the stored layout has been read
}

void FXForm::InitForm() {
  if (ThemeManager) {
    Font()->SetName(ThemeManager->FormFont());
    Font()->SetHeight(Scaled(ThemeManager->FormFontHeight()));  // at the form's scale
  }
  SetMicaEffect(true);
  if (!FSmoke) FSmoke = new FXSmokeOverlay(this);
  FAllowThemeChangeAnim = true;
  FTitlebarInitialized = false;
  // Below version 6 the custom title bar is left out: marking it initialized makes DoShow skip its
  // set-up.
  if (GetWinVersion() < 6) {
    FEnableTitlebar = false;
    FTitlebarInitialized = true;
  } else {
    FEnableTitlebar = true;
    TTlCtrl = nullptr;
    for (int i = 0; i < ControlCount() && !TTlCtrl; ++i) TTlCtrl = dynamic_cast<ui::TTitleBarPanel*>(Controls(i));
    if (!TTlCtrl) {
      TTlCtrl = new ui::TTitleBarPanel(this);
      TTlCtrl->SetParent(this);
      // Made after a stored layout was scaled: at the form's scale, as the bar takes its height.
      TTlCtrl->SetBounds(0, 0, Scaled(TTlCtrl->Width()), Scaled(TTlCtrl->Height()));
    }
    if (!CustomTitleBar()->Control()) CustomTitleBar()->SetControl(TTlCtrl);
  }
  UpdateTheme(true);
}

void FXForm::DoShow() {
  ui::TForm::DoShow();
  // Happens at the first showing after InitForm. The colours are applied again at the end, because
  // the title bar had not been enabled when InitForm set them; the children already have theirs,
  // hence false.
  if (!FTitlebarInitialized) {
    ui::TTitleBar* t = CustomTitleBar();
    t->SetEnabled(true);
    t->SetSystemButtons(false);
    t->SetSystemColors(false);
    t->SetSystemHeight(false);
    if (TTlCtrl) {
      t->SetHeight(TTlCtrl->Height());
      t->SetControl(TTlCtrl);
    }
    FTitlebarInitialized = true;
    UpdateTheme(false);
  }
}

void FXForm::SetBoundsRect(const ui::TRect& b) { SetBounds(b.Left, b.Top, b.Width(), b.Height()); }

bool FXForm::IsResizable() const {
  return BorderStyle() == ui::TBorderStyle::bsSizeable || BorderStyle() == ui::TBorderStyle::bsSizeToolWin;
}

int FXForm::GetTitlebarHeight() const {
  int h = 0;
  for (int i = 0; i < ControlCount(); ++i)
    if (auto* p = dynamic_cast<ui::TTitleBarPanel*>(Controls(i))) h = p->Height();
  return h;
}

void FXForm::SetTitlebarColors(TColor Background, TColor Foreground) { ApplyTitlebarColors(this, Background, Foreground); }

void FXForm::UpdateTheme(bool UpdateChildren) {
  const bool dark = ThemeManager && ThemeManager->DarkTheme();
  // Custom colours, when enabled, win over the theme manager's; with neither, FDrawColors keeps
  // what it had.
  if (FCustomColors->Enabled()) {
    FDrawColors->SetBackGround(dark ? FCustomColors->DarkBackGround() : FCustomColors->LightBackGround());
    FDrawColors->SetForeGround(dark ? FCustomColors->DarkForeGround() : FCustomColors->LightForeGround());
  } else if (ThemeManager) {
    FDrawColors->SetBackGround(ThemeManager->SystemColor->BackGround());
    FDrawColors->SetForeGround(ThemeManager->SystemColor->ForeGround());
  }
  // Color() may be a half-faded value here when a fade is still going on; the next fade then
  // starts from what is on screen.
  const TColor prev = Color(), bg = FDrawColors->BackGround(), fg = FDrawColors->ForeGround();
  const FXThemeType kind = prev == bg ? FXThemeType::Redraw : FXThemeType::AppTheme;
  if (Visible() && FAllowThemeChangeAnim) {
    // The fade runs on a worker; each step reaches this form on the user-interface thread, and
    // none reaches it once it is being destroyed.
    ui::TWeakRef<FXForm> self(this);
    const int gen = ++FFadeGeneration;  // a newer fade supersedes this one instead of fighting it
    auto* ani = new TIntAni(
        true, akIn, afkLinear, 25, 100,
        [self, prev, bg, fg, gen](int v) {
          if (FXForm* f = self.Get(); f && f->FFadeGeneration == gen) {
            f->SetColor(BlendColors(prev, bg, static_cast<std::uint8_t>(v)));
            if (f->FEnableTitlebar) f->SetTitlebarColors(f->Color(), fg);
          }
        },
        [self, bg, fg, gen] {
          if (FXForm* f = self.Get(); f && f->FFadeGeneration == gen) {
            f->SetColor(bg);
            if (f->FEnableTitlebar) f->SetTitlebarColors(bg, fg);
          }
        });
    ani->Duration = 200;
    ani->Step = 6;
    ani->Start();
  } else {
    // Outdates a fade still running, which would otherwise go on painting over the colour set
    // here.
    ++FFadeGeneration;
    SetColor(bg);
    if (FEnableTitlebar) SetTitlebarColors(bg, fg);
  }
  if (ui::Application)
    ui::Application->HintWindowClass = dark ? &FXDarkTooltip::StaticClass() : &FXLightTooltip::StaticClass();
  Font()->SetColor(fg);
  if (OnThemeChange) OnThemeChange(this, kind, dark, ThemeManager ? ThemeManager->AccentColor() : 0);
  if (UpdateChildren) {
    // Holds back drawing so the components change together instead of one by one; the call with 0
    // lets it go on.
    ui::LockWindowUpdate(Handle());
    // Goes through owned components, not child controls, so themed ones on inner panels are
    // reached too, as long as the form owns them.
    for (int i = 0; i < ComponentCount(); ++i)
      if (auto* themed = dynamic_cast<FXControl*>(Components(i))) themed->UpdateTheme(UpdateChildren);
    ui::LockWindowUpdate(0);
  }
}

void FXForm::SetMicaEffect(bool Value) {
  FMicaEffect = Value;
  if (Value) {
    SetAlphaBlend(true);
    SetAlphaBlendValue(251);
  } else {
    SetAlphaBlend(false);
  }
}

void FXForm::SetSmokeEffect(bool Value) {
  FSmokeEffect = Value;
  // A fade-out still running would go on lightening the overlay and hide it at its end, so it is
  // stopped before either branch.
  if (FSmokeAnimation && FSmokeAnimation->Running()) {
    FSmokeAnimation->Terminate();
    FSmokeAnimation->WaitFor();
  }
  if (!FSmoke) return;
  if (Value) {
    // Cover whatever the form holds now, and keep the window at its size.
    FSmoke->BringToFront();
    FSmoke->SetVisible(true);
    FSmoke->SetAlphaBlendValue(150);
    // The form's own constraints are kept once, when the size is first held (a second True must not
    // take the held size for them).
    if (!FSizeHeld) {
      FSavedMinW = Constraints()->MinWidth();
      FSavedMinH = Constraints()->MinHeight();
      FSavedMaxW = Constraints()->MaxWidth();
      FSavedMaxH = Constraints()->MaxHeight();
      FSizeHeld = true;
    }
    // Equal minimum and maximum hold the size: at 800 by 600 the width can only be 800 and the
    // height 600.
    Constraints()->SetMinWidth(Width());
    Constraints()->SetMaxWidth(Width());
    Constraints()->SetMinHeight(Height());
    Constraints()->SetMaxHeight(Height());
  } else {
    if (FSizeHeld) {  // and only what was held is given back
      Constraints()->SetMinWidth(FSavedMinW);
      Constraints()->SetMaxWidth(FSavedMaxW);
      Constraints()->SetMinHeight(FSavedMinH);
      Constraints()->SetMaxHeight(FSavedMaxH);
      FSizeHeld = false;
    }
    FSmokeAnimation.reset();
    // Fades from the alpha in force, so an interrupted fade-out goes on from where it stood; the
    // overlay is hidden at the end, not before.
    const int from = FSmoke->AlphaBlendValue();
    ui::TWeakRef<FXForm> self(this);
    FSmokeAnimation = std::make_unique<TIntAni>(
        false, akIn, afkLinear, from, -from,
        [self](int v) {
          if (FXForm* f = self.Get()) f->FSmoke->SetAlphaBlendValue(v);
        },
        [self] {
          if (FXForm* f = self.Get()) f->FSmoke->SetVisible(false);
        });
    FSmokeAnimation->Duration = 100;
    FSmokeAnimation->Start();
  }
}

void FXForm::SetFullScreen(bool Value) {
  // A second True would otherwise store the monitor's bounds as the ones to go back to.
  if (Value == FFullScreen) return;
  FFullScreen = Value;
  if (Value) {
    FRestoredPosition = BoundsRect();
    FRestoredBorder = BorderStyle();
    CustomTitleBar()->SetEnabled(false);
    SetBorderStyle(ui::TBorderStyle::bsNone);
    ui::TRect monitor = ui::Screen ? ui::Screen->MonitorFromRect(BoundsRect()).Bounds : BoundsRect();
    SetBoundsRect(monitor);
  } else {
    CustomTitleBar()->SetEnabled(true);
    // The border comes back before the bounds, as changing it can alter the window's size.
    SetBorderStyle(FRestoredBorder);
    SetBoundsRect(FRestoredPosition);
  }
}

void FXForm::SetWindowUpdateLocked(bool Value) {
  if (Value == FWindowUpdateLock) return;
  FWindowUpdateLock = Value;
  ui::LockWindowUpdate(Value ? Handle() : 0);
}

void FXForm::WndProc(ui::TMessage& Message) {
  switch (Message.Msg) {
    case ui::WM_DWMCOLORIZATIONCOLORCHANGED:
      // The manager goes first, as UpdateTheme takes its colours from it; the message ends here
      // without reaching the base class.
      if (ThemeManager) ThemeManager->MeasuredUpdateSettings();
      UpdateTheme(true);
      return;
    default:
      break;
  }
  ui::TForm::WndProc(Message);
  switch (Message.Msg) {
    case ui::WM_ACTIVATE:
      // While the overlay is up it takes the focus, so keys don't go to a control beneath it.
      if (FSmoke && FSmoke->Visible() && FSmoke->CanFocus()) FSmoke->SetFocus();
      break;
    case ui::WM_MOVE: {
      if (OnMove) OnMove(this);
      // Sent after the base class has dealt with the move, with the form's address in the message.
      ui::TMessage m{FX_FORM_MOVED, 0, reinterpret_cast<std::intptr_t>(this), 0};
      Broadcast(m);
      break;
    }
    case ui::WM_SIZE: {
      ui::TMessage m{FX_FORM_SIZED, 0, reinterpret_cast<std::intptr_t>(this), 0};
      Broadcast(m);
      break;
    }
    default:
      break;
  }
}

// ---- the system menu ---------------------------------------------------------------------

namespace {
// The window's system menu as a themed popup menu. Its keys behave as the system menu's always
// have: from no highlighted item Up starts at the end, Up and Down go round and pass over
// separators and disabled items, and Enter never runs a disabled one. The hovered item shows the
// accent.
class FXSystemMenuPopup : public FXPopupMenu {
 public:
  using FXPopupMenu::FXPopupMenu;

 protected:
  // The one test behind the arrows, Enter and access keys; a null item is not selectable.
  bool Selectable(int i) const {
    const FXPopupItem* it = Items()->Item(i);
    return it && it->Visible() && !it->IsSeparator() && it->Enabled();
  }
  void StepKey(int Direction) override {
    const int n = Items()->Count();
    for (int k = 1; k <= n; ++k) {
      // Adding 2 * n keeps the dividend positive. With 5 items and none hovered, Down gives (-1 +
      // 1 + 10) % 5 = 0 and Up (0 - 1 + 10) % 5 = 4; from item 4 Down gives 15 % 5 = 0. After n
      // tries without a selectable item the highlight stays, and an empty menu skips the loop.
      const int i = ((HoverIndex() < 0 ? (Direction > 0 ? -1 : 0) : HoverIndex()) + Direction * k + 2 * n) % n;
      if (Selectable(i)) {
        KeyHighlightAt(i);
        return;
      }
    }
  }
  bool KeyExecutes(int i) const override { return Selectable(i); }
  // An item's access key: the letter after its "&", else its first letter. The one item with the
  // key runs; with several, each press highlights the next of them.
  bool AccessKey(std::uint16_t Key) override {
    const bool letter = (Key >= 'A' && Key <= 'Z') || (Key >= '0' && Key <= '9');
    if (!letter) return false;
    auto keyOf = [](const std::string& text) {
      const size_t amp = text.find('&');
      // "E&xit" gives X; "Move", with no & in it, gives its first letter, and so does a text whose
      // first & is its last character.
      const char c = amp != std::string::npos && amp + 1 < text.size() ? text[amp + 1] : text.empty() ? '\0' : text[0];
      return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    };
    std::vector<int> matches;
    for (int i = 0; i < Items()->Count(); ++i)
      if (Selectable(i) && keyOf(Items()->Item(i)->Text()) == static_cast<char>(Key)) matches.push_back(i);
    if (matches.empty()) return false;
    if (matches.size() == 1) {
      KeyHighlightAt(matches[0]);
      ExecuteItem(matches[0]);
      return false;
    }
    // The list is in ascending order, as upper_bound needs. With matches 1 and 4, a highlight on 1
    // moves to 4, and one on 4 or on nothing goes to 1.
    auto next = std::upper_bound(matches.begin(), matches.end(), HoverIndex());
    KeyHighlightAt(next == matches.end() ? matches.front() : *next);
    return true;
  }
  TColor HighlightColor() const override { return FDrawColors->Accent(); }
};
}  // namespace

void FXForm::OpenSystemMenu(ui::TPoint screenPos) {
  if (!(BorderIcons() & ui::biSystemMenu) || !ui::Application) return;
  ui::Application->ClosePopups();
  if (!FSystemMenuPopup) FSystemMenuPopup = new FXSystemMenuPopup(this);
  FXPopupMenu* menu = FSystemMenuPopup;
  // One popup serves each opening, but its items are made anew, so enabled and checked follow the
  // window's present state.
  menu->Items()->Clear(true);
  auto* sys = static_cast<ui::TSystemMenu*>(ui::GetSystemMenu(Handle(), false));
  ui::TWeakRef<FXForm> self(this);
  for (const ui::TMenuItemInfo& info : sys->Items) {
    auto* item = new FXPopupItem(menu);
    if (info.Flags & ui::MF_SEPARATOR) {
      item->SetIsSeparator(true);
    } else {
      std::string text = info.Text;
      // A text such as Close, tab, Alt+F4 is split in two; the shortcut is read before resize cuts
      // it off.
      if (auto tab = text.find('\t'); tab != std::string::npos) {
        item->SetShortcut(text.substr(tab + 1));
        text.resize(tab);
      }
      item->SetText(text);
      item->SetEnabled(!(info.Flags & (ui::MF_GRAYED | ui::MF_DISABLED)));
      item->SetChecked((info.Flags & ui::MF_CHECKED) != 0);
      const std::uintptr_t id = info.Id;
      // Delivered after the menu has gone, as the system's own menu does.
      item->OnClick = [self, id](ui::TObject*) {
        // The form may be gone when the posted call runs, hence the weak reference; id is a copy
        // because info ends with the loop.
        ui::Application->PostCall([self, id] {
          if (auto* f = self.Get()) f->Perform(ui::WM_SYSCOMMAND, static_cast<std::intptr_t>(id), 0);
        });
      };
    }
    menu->Items()->Add(item);
  }
  menu->UpdateTheme(false);
  // With no highlighted item, the first Down or Up starts from an end of the menu, as StepKey
  // works it out.
  menu->SetHoverIndex(-1);
  menu->PopupAtPoint(screenPos);
}

}  // namespace lumo
