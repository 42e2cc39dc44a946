// Text on Windows: GDI+ strings in the drawing layer's fonts (a family that is not installed
// falls back on the system's interface fonts; the icon font on the system's own or the shipped one).
#pragma once

#include <string>

#include "platform/gfx/direct2d/handles.h"

namespace gfx::win {

// The resource (RCDATA) of the program's own icon font; the program's resource script names it.
constexpr int kShippedIconFontResource = 2;

// The family a font name draws with; for the icon font's names, with where it comes from:
// "Segoe MDL2 Assets", "Material Icons (shipped)" or "Material Icons (installed)".
std::string IconFontFace(const std::string& name);

// The size text takes on one line in the font, kept for the next time.
TPoint MeasureText(const TFont& font, const std::string& text);
// The size text takes laid out by the format, wrapped at width when it breaks words.
TPoint MeasureLayout(const TFont& font, const std::string& text, int width, TTextFormat format);
// Draws text in r (a zero width or height: unbounded) by the format's alignment, wrapping and
// ellipsis, in the font's colour.
void PaintText(Gdiplus::Graphics& g, const TFont& font, const std::string& text, const Gdiplus::RectF& r,
              TTextFormat format);

}  // namespace gfx::win
