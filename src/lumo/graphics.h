// Text drawn by flags with a word wrap of its own, line heights, and fitting a font to a box.
#pragma once

#include <string>
#include <vector>

#include "lumo/gdi.h"
#include "lumo/types.h"
#include "platform/gfx/graphics.h"
#include "vexo/gdi.h"

namespace ui {
class TCustomForm;
}

namespace lumo {

using ui::TRect;

// ---- colours ----

// Each of R, G, B moved by Amount and clamped; system colours are resolved first.
TColor ShiftColor(TColor Color, int Amount);
// The contrast ratio of two colours as the web's accessibility guidelines define it (1 to 21).
double ContrastRatio(TColor A, TColor B);
// The colour, made darker or lighter (away from Against) until it reaches Ratio against it.
TColor WithContrast(TColor Color, TColor Against, double Ratio);
// The mean of the raw R, G, B bytes, truncated.
int ColorLuminance(TColor Color);
TColor ColorToGrayscale(TColor Color);
// $202020 on a light background, $F3F3F3 otherwise.
TColor TextColorForBackground(TColor Color);
// Per channel A + (B - A) * Amount div 255.
TColor BlendColors(TColor ColorA, TColor ColorB, std::uint8_t Amount);
// Colours the form's custom title bar from a background and a foreground.
void ApplyTitlebarColors(ui::TCustomForm* Form, TColor Background, TColor Foreground);

// ---- shapes, painted through a transparent layer so their soft edges blend ----

// Makes Bitmap a transparent 32-bit premultiplied layer of that size.
void InitAlphaBitmap(gfx::TBitmap& Bitmap, int Width, int Height);
void FillRectBlended(gfx::TCanvas* Canvas, const TRect& Rect, TColor Color, std::uint8_t Opacity);
// Fills (Brush) and then strokes (Pen) the rounded rectangle; either may be null.
void DrawRoundedShape(gfx::TCanvas* Canvas, const FXRoundedRect& Shape, const gfx::TGPBrush* Brush,
                      const gfx::TGPPen* Pen);
void DrawEllipseShape(gfx::TCanvas* Canvas, const TRect& Rect, const gfx::TGPBrush* Brush, const gfx::TGPPen* Pen);

// Lines of Text for Rect's width: words keep their trailing space, a carriage return breaks
// the line, and a word wider than the rectangle starts a line of its own.
void WrapTextLines(gfx::TCanvas* Canvas, const std::string& Text, const TRect& Rect, std::vector<std::string>& Lines);
// The line's text height, or that of "|" for an empty line.
int TextLineHeight(gfx::TCanvas* Canvas, const std::string& Line);
// Sets the largest font height (from -11 down to 1) at which Text fits in Width x Height and
// returns it; 0 and no change for empty text.
int FitFontHeight(gfx::TCanvas* Canvas, const std::string& Text, int Width, int Height);
// The picture primitives both libraries share.
using vexo::DrawBitmapOpacity;
using vexo::DrawGraphicOpacity;
using vexo::PngToAlphaBitmap;
// A pen border of Thickness along the inside of a Rect-sized area at the canvas origin, with
// corners of Roundness when positive; the fill is the canvas's brush.
void DrawFrameBorder(gfx::TCanvas* Canvas, const TRect& Rect, TColor Color, std::uint8_t Thickness, int Roundness);
void DrawFlaggedText(gfx::TCanvas* Canvas, TRect Rect, const std::string& Text, FXTextFlags Flags, int Inset);
// The rectangle DrawFlaggedText fills; unchanged for empty text.
void MeasureFlaggedText(gfx::TCanvas* Canvas, TRect Rect, const std::string& Text, FXTextFlags Flags, int Inset,
                        TRect& TextRect);

}  // namespace lumo
