// Text on Cairo: Pango layouts of the drawing layer's fonts (the system's font names resolved
// through fontconfig, the icon font through its glyph table), the measures kept by font and text,
// and the fonts of the first frame loaded ahead (TFontWarmUp).
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <string>

#include "platform/gfx/graphics.h"

namespace gfx::cairo {

// A new layout of text in the font on cr; the caller unrefs it.
PangoLayout* MakeLayout(cairo_t* cr, const TFont& font, const std::string& text);
// A context for measuring text when no surface is at hand (one per thread).
cairo_t* MeasureContext();
// The size text takes in the font, kept for the next time (a measure does not depend on the
// surface: text is never measured under a transformation); cr may be null.
TPoint MeasureText(const TFont& font, const std::string& text, cairo_t* cr);

}  // namespace gfx::cairo
