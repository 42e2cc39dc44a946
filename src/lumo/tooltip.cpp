/*
 * Sizes and draws the flat hint window. CalcHintRect measures the text and adds padding and
 * border, and Paint lays the text out inside the same insets, so both must keep the same font
 * scaling, padding and word wrap. The light and dark classes differ only in which half of the
 * theme's tooltip colours ApplyTooltipColors copies into them at construction.
 */
#include "lumo/tooltip.h"

#include <algorithm>

#include "lumo/graphics.h"
#include "lumo/thememanager.h"

namespace lumo {

namespace {
constexpr int kPadX = 7, kPadY = 5;
}

UI_IMPLEMENT_CLASS(FXCustomTooltip, ui::THintWindow, (void)b)

FXCustomTooltip::FXCustomTooltip(ui::TComponent* AOwner) : ui::THintWindow(AOwner) {
  Font()->SetName("Segoe UI");
  Font()->SetSize(8);
}

ui::TRect FXCustomTooltip::CalcHintRect(int MaxWidth, const std::string& AHint) {
  gfx::TCanvas c;
  c.Font()->Assign(Font());
  c.Font()->SetHeight(Scaled(Font()->Height()));
  ui::TRect r = c.CalcTextRect({0, 0, Scaled(MaxWidth), 0}, AHint, gfx::tfWordBreak);
  // The same rounding as Paint's.
  r.Right += (Scaled(kPadX) + Scaled(BorderThickness)) * 2;
  // Added after wrapping, so the window can be wider than Scaled(MaxWidth). Unscaled, with a
  // border of 2, the text gains (7 + 2) * 2 = 18 across and (5 + 2) * 2 = 14 down.
  r.Bottom += (Scaled(kPadY) + Scaled(BorderThickness)) * 2;
  return r;
}

void FXCustomTooltip::Paint() {
  gfx::TCanvas* c = Canvas();
  c->Brush()->SetStyle(gfx::TBrushStyle::bsSolid);
  c->Brush()->SetColor(BackColor);
  c->FillRect({0, 0, Width(), Height()});
  c->Brush()->SetStyle(gfx::TBrushStyle::bsClear);
  const int t = Scaled(BorderThickness), padX = Scaled(kPadX), padY = Scaled(kPadY);
  // The thickness is passed as a byte: a scaled border above 255 is capped here instead of
  // wrapping round to a thin one.
  DrawFrameBorder(c, {0, 0, Width(), Height()}, BorderColor, static_cast<std::uint8_t>(std::min(t, 255)), Scaled(5));
  c->Font()->Assign(Font());
  c->Font()->SetHeight(Scaled(Font()->Height()));
  c->Font()->SetColor(TextColorForBackground(BackColor));
  c->TextRect({padX + t, padY + t, Width() - padX - t, Height() - padY - t}, Caption(),
              gfx::tfEndEllipsis | gfx::tfWordBreak | gfx::tfVerticalCenter);
  c->Brush()->SetStyle(gfx::TBrushStyle::bsSolid);
}

UI_IMPLEMENT_CLASS(FXLightTooltip, FXCustomTooltip, (void)b)

FXLightTooltip::FXLightTooltip(ui::TComponent* AOwner) : FXCustomTooltip(AOwner) { ApplyColor(); }

void ApplyTooltipColors(FXCustomTooltip& Tooltip, bool Dark) {
  FXCompleteColorSets defaults;
  // Without a theme manager the default set serves. The colours are copied, so a later theme
  // change needs another call.
  const FXCompleteColorSets* s = ThemeManager ? ThemeManager->FSystemToolTip.get() : &defaults;
  Tooltip.BackColor = Dark ? s->DarkBackGround() : s->LightBackGround();
  Tooltip.BorderColor = Dark ? s->DarkBackGroundInterior() : s->LightBackGroundInterior();
}

void FXLightTooltip::ApplyColor() { ApplyTooltipColors(*this, false); }

UI_IMPLEMENT_CLASS(FXDarkTooltip, FXCustomTooltip, (void)b)

FXDarkTooltip::FXDarkTooltip(ui::TComponent* AOwner) : FXCustomTooltip(AOwner) { ApplyColor(); }

void FXDarkTooltip::ApplyColor() { ApplyTooltipColors(*this, true); }

}  // namespace lumo
