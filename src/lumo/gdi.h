// Colour records and shape records for the anti-aliased drawing: a colour with alpha, brushes
// and pens made of it, and a rectangle with rounded corners.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/gfx/gdiplus.h"

namespace lumo {

using ui::TColor;
using ui::TRect;

struct FXRGBA {
  std::uint8_t R = 0, G = 0, B = 0, A = 0;
  gfx::TGPARGB ToARGB() const { return gfx::MakeARGB(A, R, G, B); }
};

struct FXRoundedRect {
  TRect Rect;
  // Each corner's size is the side of the square its quarter arc is drawn in (a diameter).
  int CornerTopLeft = 0, CornerTopRight = 0, CornerBottomLeft = 0, CornerBottomRight = 0;
  int Left() const { return Rect.Left; }
  int Top() const { return Rect.Top; }
  int Width() const { return Rect.Width(); }
  int Height() const { return Rect.Height(); }
  void Offset(int DX, int DY) { Rect = Rect.Offset(DX, DY); }
};

FXRGBA MakeRGBA(TColor Color, std::uint8_t Alpha);
std::unique_ptr<gfx::TGPSolidBrush> MakeSolidBrush(FXRGBA Color);
std::unique_ptr<gfx::TGPPen> MakePen(FXRGBA Color, float Width);
FXRoundedRect MakeRoundedRect(const TRect& Rect, int Corner);
FXRoundedRect MakeRoundedRect(const TRect& Rect, int CornerX, int CornerY);

}  // namespace lumo
