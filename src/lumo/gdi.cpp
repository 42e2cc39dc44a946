/*
 * Turns colour values into GDI+ brushes and pens, which the caller owns, and describes rounded
 * rectangles with four equal corners.
 */
#include "lumo/gdi.h"

namespace lumo {

FXRGBA MakeRGBA(TColor Color, std::uint8_t Alpha) {
  TColor c = gfx::ColorToRGB(Color);
  // Red is the low byte: 0x204080 gives R 0x80, G 0x40, B 0x20.
  return {static_cast<std::uint8_t>(c & 0xFF), static_cast<std::uint8_t>((c >> 8) & 0xFF),
          static_cast<std::uint8_t>((c >> 16) & 0xFF), Alpha};
}

std::unique_ptr<gfx::TGPSolidBrush> MakeSolidBrush(FXRGBA Color) {
  return std::make_unique<gfx::TGPSolidBrush>(Color.ToARGB());
}

std::unique_ptr<gfx::TGPPen> MakePen(FXRGBA Color, float Width) {
  return std::make_unique<gfx::TGPPen>(Color.ToARGB(), Width);
}

FXRoundedRect MakeRoundedRect(const TRect& Rect, int Corner) { return {Rect, Corner, Corner, Corner, Corner}; }

FXRoundedRect MakeRoundedRect(const TRect& Rect, int CornerX, int CornerY) {
  // Unequal sizes are averaged, truncating: 5 and 8 give 6.
  return MakeRoundedRect(Rect, (CornerX + CornerY) / 2);
}

}  // namespace lumo
