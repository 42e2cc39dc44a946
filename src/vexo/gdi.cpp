/*
 * Draws pictures at an opacity and converts them to bitmaps for that purpose. GraphicToBitmap
 * picks the conversion by the picture's dynamic type and sends PNGs through PngToAlphaBitmap,
 * premultiplied. DrawGraphicOpacity uses the picture's own Draw where it can, while
 * DrawGraphicGdiPlus goes through DrawBitmapOpacity; both convert into a temporary bitmap that
 * lives only for the call.
 */
#include "vexo/gdi.h"

namespace vexo {

void DrawBitmapOpacity(gfx::TCanvas* Canvas, const TRect& Rect, const gfx::TBitmap& Bitmap, std::uint8_t Opacity,
                       bool HighQuality, bool Tile) {
  if (Bitmap.Width() == 0 || Bitmap.Height() == 0) return;
  gfx::TGPGraphics g(Canvas);
  g.SetSmoothingMode(gfx::TGPSmoothingMode::Default);
  g.SetPixelOffsetMode(gfx::TGPPixelOffsetMode::Half);
  g.SetInterpolationMode(HighQuality ? gfx::TGPInterpolationMode::HighQuality
                                     : gfx::TGPInterpolationMode::HighQualityBilinear);
  gfx::TGPRectF dest{float(Rect.Left), float(Rect.Top), float(Rect.Width()), float(Rect.Height())};
  gfx::TGPRectF src{0, 0, float(Bitmap.Width()), float(Bitmap.Height())};
  // Image attributes are needed only for mirrored tiling or a reduced alpha; an opacity of 128
  // scales alpha by 128 / 255, about 0.5.
  if (Tile || Opacity != 255) {
    gfx::TGPImageAttributes at;
    at.SetColorMatrixAlpha(Opacity / 255.0f);
    if (Tile) at.SetWrapMode(gfx::TGPWrapMode::TileFlipXY);
    g.DrawImage(Bitmap, dest, src, &at, true);
  } else {
    g.DrawImage(Bitmap, dest, src, nullptr, true);
  }
}

void PngToAlphaBitmap(gfx::TBitmap& Bitmap, const gfx::TPngImage* Png, bool Premultiply) {
  if (!Png || Png->Empty()) {
    Bitmap.SetSize(0, 0);
    return;
  }
  if (Png->TransparencyMode() != gfx::TPngTransparency::ptmPartial || Png->BitDepth() != 8) {
    Png->RenderTo(Bitmap);  // the plain copy
    return;
  }
  // Emptied first, so that the format changes below find no old pixels to convert; the real size
  // comes last, once the format is 32-bit.
  Bitmap.SetSize(0, 0);
  Bitmap.SetAlphaFormat(Premultiply ? gfx::TAlphaFormat::afPremultiplied : gfx::TAlphaFormat::afDefined);
  Bitmap.SetPixelFormat(gfx::TPixelFormat::pf32bit);
  Bitmap.SetSize(Png->Width(), Png->Height());
  // The decoded rows already hold each colour type's colour (palette entry, grey in all three
  // bytes) and alpha (alpha row, transparency entry).
  for (int y = 0; y < Png->Height(); ++y) {
    const std::uint8_t* s = Png->Row(y);
    std::uint8_t* d = Bitmap.ScanLine(y);
    for (int x = 0; x < Png->Width(); ++x, s += 4, d += 4) {
      const unsigned a = s[3];
      // Source rows are red, green, blue, alpha and bitmap rows blue, green, red, alpha, hence 2 -
      // c. Premultiplied, a value of 200 at alpha 128 becomes 128 * 200 / 255 = 100, rounded down.
      for (int c = 0; c < 3; ++c) d[c] = Premultiply ? static_cast<std::uint8_t>(a * s[2 - c] / 255) : s[2 - c];
      d[3] = static_cast<std::uint8_t>(a);
    }
  }
}

void GraphicToBitmap(gfx::TBitmap& Bitmap, const gfx::TGraphic* Graphic) {
  if (!Graphic) {
    Bitmap.SetSize(0, 0);
    return;
  }
  if (auto* png = dynamic_cast<const gfx::TPngImage*>(Graphic)) PngToAlphaBitmap(Bitmap, png, true);
  else if (auto* bmp = dynamic_cast<const gfx::TBitmap*>(Graphic)) Bitmap.Assign(*bmp);
  else Graphic->RenderTo(Bitmap);
}

void DrawGraphicOpacity(gfx::TCanvas* Canvas, const TRect& Rect, const gfx::TGraphic* Graphic, std::uint8_t Opacity) {
  if (!Graphic || !Canvas) return;
  // A bitmap takes the opacity directly, and at 255 no blending is asked for; other graphics are
  // turned into a bitmap first.
  if (Opacity == 255 || dynamic_cast<const gfx::TBitmap*>(Graphic)) {
    Graphic->Draw(Canvas, Rect, Opacity);
    return;
  }
  gfx::TBitmap temp;
  GraphicToBitmap(temp, Graphic);
  temp.Draw(Canvas, Rect, Opacity);
}

void DrawGraphicGdiPlus(gfx::TCanvas* Canvas, const TRect& Rect, const gfx::TGraphic* Graphic, std::uint8_t Opacity,
                        bool HighQuality) {
  if (!Graphic || !Canvas) return;
  if (auto* bmp = dynamic_cast<const gfx::TBitmap*>(Graphic)) {
    DrawBitmapOpacity(Canvas, Rect, *bmp, Opacity, HighQuality);
  } else {
    gfx::TBitmap temp;
    GraphicToBitmap(temp, Graphic);
    DrawBitmapOpacity(Canvas, Rect, temp, Opacity, HighQuality);
  }
  // DrawBitmapOpacity paints through its own graphics object and does not call OnChange itself, so
  // the canvas's listener is told here.
  if (Canvas->OnChange) Canvas->OnChange(Canvas);
}

}  // namespace vexo
