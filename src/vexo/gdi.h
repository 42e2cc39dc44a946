// Drawing pictures through the 2D layer at an opacity, and turning pictures into alpha bitmaps.
#pragma once

#include <cstdint>

#include "platform/gfx/gdiplus.h"
#include "platform/gfx/pictures.h"

namespace vexo {

using ui::TRect;

// Bitmap stretched into Rect at Opacity: a 32-bit bitmap's bytes count as premultiplied, a
// 24-bit one is opaque; Tile samples mirrored past the edges. An empty bitmap draws nothing.
void DrawBitmapOpacity(gfx::TCanvas* Canvas, const TRect& Rect, const gfx::TBitmap& Bitmap, std::uint8_t Opacity,
                       bool HighQuality, bool Tile = false);
// Fills Bitmap from Png keeping partial transparency (8-bit images with alpha or partial palette
// alpha), premultiplied or straight; any other image is copied as it is.
void PngToAlphaBitmap(gfx::TBitmap& Bitmap, const gfx::TPngImage* Png, bool Premultiply);
// A PNG through PngToAlphaBitmap (premultiplied), any other graphic copied.
void GraphicToBitmap(gfx::TBitmap& Bitmap, const gfx::TGraphic* Graphic);
// Any graphic stretched into Rect at Opacity; nothing for none.
void DrawGraphicOpacity(gfx::TCanvas* Canvas, const TRect& Rect, const gfx::TGraphic* Graphic, std::uint8_t Opacity);
// As DrawBitmapOpacity for any graphic, then the canvas's change notification.
void DrawGraphicGdiPlus(gfx::TCanvas* Canvas, const TRect& Rect, const gfx::TGraphic* Graphic, std::uint8_t Opacity,
                        bool HighQuality);

}  // namespace vexo
