// Text drawn by flags with a word wrap of its own, line heights, and fitting a font to a box.
#pragma once

#include <string>
#include <vector>

#include "lumo/types.h"
#include "platform/gfx/graphics.h"

namespace lumo {

using ui::TRect;

// Lines of Text for Rect's width: words keep their trailing space, a carriage return breaks
// the line, and a word wider than the rectangle starts a line of its own.
void WrapTextLines(gfx::TCanvas* Canvas, const std::string& Text, const TRect& Rect, std::vector<std::string>& Lines);
// The line's text height, or that of "|" for an empty line.
int TextLineHeight(gfx::TCanvas* Canvas, const std::string& Line);
// Sets the largest font height (from -11 down to 1) at which Text fits in Width x Height and
// returns it; 0 and no change for empty text.
int FitFontHeight(gfx::TCanvas* Canvas, const std::string& Text, int Width, int Height);
// Bitmap stretched into Rect at Opacity: a 32-bit bitmap's bytes count as premultiplied, a
// 24-bit one is opaque; Tile samples mirrored past the edges. An empty bitmap draws nothing.
void DrawBitmapOpacity(gfx::TCanvas* Canvas, const TRect& Rect, const gfx::TBitmap& Bitmap, std::uint8_t Opacity,
                       bool HighQuality, bool Tile = false);
void DrawFlaggedText(gfx::TCanvas* Canvas, TRect Rect, const std::string& Text, FXTextFlags Flags, int Inset);
// The rectangle DrawFlaggedText fills; unchanged for empty text.
void MeasureFlaggedText(gfx::TCanvas* Canvas, TRect Rect, const std::string& Text, FXTextFlags Flags, int Inset,
                        TRect& TextRect);

}  // namespace lumo
