/*
 * Works out where a picture goes in a rectangle and draws it there. The size-based
 * LayoutGraphicRects does the arithmetic, the overload for a graphic supplies the size, and
 * DrawGraphicPlaced draws the picture once per resulting rectangle. The modes other than Tile give
 * exactly one rectangle for a picture with a size.
 */
#include "vexo/graphics.h"

#include "vexo/gdi.h"

namespace vexo {

void LayoutGraphicRects(const ui::TRect& Rect, int GW, int GH, TDrawMode Mode, int Margin,
                        std::vector<ui::TRect>& Rects) {
  Rects.clear();
  if (GW <= 0 || GH <= 0) return;
  const int RW = Rect.Width(), RH = Rect.Height();
  ui::TRect r{};
  // Scales in proportion, anchored at the top left: fit stays inside Rect, otherwise Rect is
  // covered. A 200 x 100 picture in a 100 x 100 Rect gives h = 50, so fit yields 100 x 50 and fill
  // yields 200 x 100.
  auto scaledFill = [&](bool fit) {
    ui::TRect f = Rect;
    auto h = static_cast<int>(static_cast<double>(GH) * RW / GW);
    bool useHeight = fit ? !(h > RH) : (h >= RH);
    if (useHeight) f.Bottom = f.Top + h;
    else f.Right = f.Left + static_cast<int>(static_cast<double>(GW) * RH / GH);
    return f;
  };
  switch (Mode) {
    case TDrawMode::Fill:
      r = scaledFill(false);
      break;
    case TDrawMode::Fit:
      r = scaledFill(true);
      break;
    case TDrawMode::Stretch:
      r = Rect;
      break;
    case TDrawMode::Center: {
      int cx = Rect.Left + RW / 2, cy = Rect.Top + RH / 2;
      r = {cx - GW / 2, cy - GH / 2, cx + GW / 2, cy + GH / 2};
      break;
    }
    case TDrawMode::CenterFill:
    case TDrawMode::Center3Fill: {
      int d = Mode == TDrawMode::CenterFill ? 2 : 3;
      r = scaledFill(false);
      // The overhang is shared out by d: 100 pixels too wide moves the picture left by 50 for
      // CenterFill and by 33 for Center3Fill.
      r = r.Offset(-(r.Width() - RW) / d, -(r.Height() - RH) / d);
      break;
    }
    case TDrawMode::CenterFit:
      r = scaledFill(true);
      r = r.Offset((RW - r.Width()) / 2, (RH - r.Height()) / 2);
      break;
    case TDrawMode::Normal:
      r = {Rect.Left, Rect.Top, Rect.Left + GW, Rect.Top + GH};
      break;
    case TDrawMode::Tile:
      // The equality tests give at least one tile even for an empty Rect. Tiles keep their full
      // size, so the last ones may reach past the right and bottom edges.
      for (int y = Rect.Top; y == Rect.Top || y < Rect.Bottom; y += GH)
        for (int x = Rect.Left; x == Rect.Left || x < Rect.Right; x += GW) Rects.push_back({x, y, x + GW, y + GH});
      break;
  }
  if (Mode != TDrawMode::Tile) Rects.push_back(r);
  if (Margin != 0)
    for (auto& t : Rects) t = {t.Left + Margin, t.Top + Margin, t.Right - Margin, t.Bottom - Margin};
}

void LayoutGraphicRects(const ui::TRect& Rect, const gfx::TGraphic* Graphic, TDrawMode Mode, int Margin,
                        std::vector<ui::TRect>& Rects) {
  // Cleared here too, so a missing or empty graphic does not leave the caller's earlier rectangles
  // in place.
  Rects.clear();
  if (Graphic && !Graphic->Empty()) LayoutGraphicRects(Rect, Graphic->Width(), Graphic->Height(), Mode, Margin, Rects);
}

void DrawGraphicPlaced(gfx::TCanvas* Canvas, const ui::TRect& Rect, const gfx::TGraphic* Graphic, TDrawMode Mode,
                       int Margin) {
  std::vector<ui::TRect> rects;
  LayoutGraphicRects(Rect, Graphic, Mode, Margin, rects);
  for (const ui::TRect& r : rects) DrawGraphicOpacity(Canvas, r, Graphic, 255);
}

}  // namespace vexo
