/*
 * Draws filled and stroked shapes, paths and scaled bitmaps on a canvas's Cairo context. Shape
 * calls go through Render, which sets up the state with Begin, lets a callback build the path,
 * then colours, fills or strokes it, and restores the state with End. DrawImage manages its own
 * state, so the smoothing and pixel offset settings do not reach it; it uses the interpolation
 * setting instead. Without a context, drawing calls do nothing.
 */
#include "platform/gfx/gdiplus.h"

#include <cairo.h>

#include <cmath>

#include "platform/gfx/cairo/handles.h"

namespace gfx {

using namespace cairo;

namespace {
constexpr double kDeg = M_PI / 180.0;
}

// Holds its own reference to the context, so the context stays valid for this object's lifetime.
// OnBeforeDraw runs once here, not at each drawing call.
TGPGraphics::TGPGraphics(TCanvas* canvas) : FCanvas(canvas), FContext(canvas ? canvas->Handle() : nullptr) {
  if (FContext) {
    cairo_reference(Cr(FContext));
    if (FCanvas->OnBeforeDraw) FCanvas->OnBeforeDraw();
  }
}

TGPGraphics::~TGPGraphics() {
  if (FContext) cairo_destroy(Cr(FContext));
}

// Each Begin needs a matching End, which undoes the antialiasing, offset, colour, line width and
// fill rule set in between.
void TGPGraphics::Begin() {
  cairo_t* const cr = Cr(FContext);
  cairo_save(cr);
  bool smooth = FSmoothing == TGPSmoothingMode::HighQuality || FSmoothing == TGPSmoothingMode::AntiAlias;
  cairo_set_antialias(cr, smooth ? CAIRO_ANTIALIAS_GOOD : CAIRO_ANTIALIAS_NONE);
  // Without the half-pixel offset, pixel centres sit on whole coordinates.
  bool half = FPixelOffset == TGPPixelOffsetMode::Half || FPixelOffset == TGPPixelOffsetMode::HighQuality;
  // A line one pixel wide at x = 10 is then centred on 10.5 and covers exactly pixel column 10.
  if (!half) cairo_translate(cr, 0.5, 0.5);
  // The path is not part of what cairo_save keeps, so points left by earlier drawing would
  // otherwise join this shape.
  cairo_new_path(cr);
}

void TGPGraphics::End() { cairo_restore(Cr(FContext)); }

// The colour is ARGB with straight alpha, as Cairo expects here: 0x80FF0000 gives red 1.0 at alpha
// 128 / 255, about 0.5.
void TGPGraphics::SetColor(TGPARGB c) {
  cairo_set_source_rgba(Cr(FContext), ((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0, (c & 255) / 255.0,
                        (c >> 24) / 255.0);
}

// Adds a unit circle under a scaled matrix. The matrix is restored before the caller strokes, so
// the pen keeps an even width around the ellipse.
void TGPGraphics::Ellipse(const TGPRectF& r) {
  cairo_t* const cr = Cr(FContext);
  if (r.Width <= 0 || r.Height <= 0) return;
  cairo_save(cr);
  cairo_translate(cr, r.X + r.Width / 2.0, r.Y + r.Height / 2.0);
  cairo_scale(cr, r.Width / 2.0, r.Height / 2.0);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr);
  cairo_close_path(cr);
}

void TGPGraphics::Path(const TGPPath& p) {
  cairo_t* const cr = Cr(FContext);
  // Tells whether the current figure has a point to continue from; if not, a line first moves to
  // its start.
  bool open = false;
  for (const auto& op : p.FOps) {
    switch (op.kind) {
      case TGPPath::Op::Arc: {
        if (op.c <= 0 || op.d <= 0) break;
        // Angles are a start and a sweep in degrees. A sweep from 90 by -90 must use
        // cairo_arc_negative: cairo_arc would raise the end from 0 to 360 and draw 270 degrees the
        // other way.
        double a0 = op.e * kDeg, a1 = (op.e + op.f) * kDeg;
        cairo_save(cr);
        cairo_translate(cr, op.a + op.c / 2.0, op.b + op.d / 2.0);
        cairo_scale(cr, op.c / 2.0, op.d / 2.0);
        if (op.f >= 0) cairo_arc(cr, 0, 0, 1, a0, a1);
        else cairo_arc_negative(cr, 0, 0, 1, a0, a1);
        cairo_restore(cr);
        open = true;
        break;
      }
      case TGPPath::Op::Line:
        if (open) cairo_line_to(cr, op.a, op.b);
        else cairo_move_to(cr, op.a, op.b);
        cairo_line_to(cr, op.c, op.d);
        open = true;
        break;
      case TGPPath::Op::Close:
        cairo_close_path(cr);
        open = false;
        break;
    }
  }
  cairo_set_fill_rule(cr, p.FillMode() == TGPFillMode::Winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
}

// A negative strokeWidth means fill, which is why the Fill methods pass -1. The shape callback
// only builds the path; it runs after Begin, so its coordinates get the pixel offset.
void TGPGraphics::Render(const std::function<void()>& shape, TGPARGB color, float strokeWidth) {
  cairo_t* const cr = Cr(FContext);
  if (!FContext) return;
  Begin();
  shape();
  SetColor(color);
  if (strokeWidth < 0) {
    cairo_fill(cr);
  } else {
    cairo_set_line_width(cr, strokeWidth);
    cairo_stroke(cr);
  }
  End();
}

void TGPGraphics::FillRectangle(const TGPBrush& brush, const TGPRectF& r) {
  if (r.Width <= 0 || r.Height <= 0) return;
  Render([&] { cairo_rectangle(Cr(FContext), r.X, r.Y, r.Width, r.Height); }, brush.Color(), -1);
}

void TGPGraphics::FillEllipse(const TGPBrush& brush, const TGPRectF& r) {
  Render([&] { Ellipse(r); }, brush.Color(), -1);
}

void TGPGraphics::DrawEllipse(const TGPPen& pen, const TGPRectF& r) {
  Render([&] { Ellipse(r); }, pen.Color(), pen.Width());
}

void TGPGraphics::FillPath(const TGPBrush& brush, const TGPPath& path) {
  Render([&] { Path(path); }, brush.Color(), -1);
}

void TGPGraphics::DrawPath(const TGPPen& pen, const TGPPath& path) {
  Render([&] { Path(path); }, pen.Color(), pen.Width());
}

void TGPGraphics::DrawImage(const TBitmap& bmp, const TGPRectF& dest, const TGPRectF& src,
                            const TGPImageAttributes* attributes, bool asPremultiplied) {
  // A negative destination width or height draws the image mirrored along that axis.
  if (!FContext || bmp.Width() == 0 || bmp.Height() == 0 || dest.Width == 0 || dest.Height == 0 || src.Width <= 0 ||
      src.Height <= 0)
    return;
  cairo_t* const cr = Cr(FContext);
  // The bitmap's pixels as they are: a bitmap's transparent colour is the canvas's business.
  cairo_surface_t* s = asPremultiplied ? cairo_surface_reference(SurfaceOf(bmp)) : DrawSource(bmp, false);
  cairo_save(cr);
  // The clip is set in canvas coordinates, before the scaling, and bounds the paint below, which
  // would otherwise cover the whole canvas.
  cairo_rectangle(cr, dest.X, dest.Y, dest.Width, dest.Height);
  cairo_clip(cr);
  cairo_translate(cr, dest.X, dest.Y);
  // With src 50 wide from x = 10 and dest 100 wide, the scale is 2 and source column 10 lands on
  // dest.X. A negative width makes the scale negative, so the columns run leftwards from dest.X.
  cairo_scale(cr, dest.Width / src.Width, dest.Height / src.Height);
  cairo_set_source_surface(cr, s, -src.X, -src.Y);
  cairo_pattern_t* pat = cairo_get_source(cr);
  cairo_filter_t filter = CAIRO_FILTER_GOOD;
  switch (FInterpolation) {
    case TGPInterpolationMode::NearestNeighbor: filter = CAIRO_FILTER_NEAREST; break;
    case TGPInterpolationMode::HighQuality:
    case TGPInterpolationMode::HighQualityBicubic: filter = CAIRO_FILTER_BEST; break;
    case TGPInterpolationMode::Bilinear:
    case TGPInterpolationMode::HighQualityBilinear: filter = CAIRO_FILTER_BILINEAR; break;
    default: break;
  }
  cairo_pattern_set_filter(pat, filter);
  TGPWrapMode wrap = attributes ? attributes->WrapMode() : TGPWrapMode::Clamp;
  // Mirrored edges: samples past the border come from inside, so a scaled copy keeps its edges;
  // without, they are transparent and a scaled copy gets a faint rim.
  cairo_pattern_set_extend(pat, wrap == TGPWrapMode::Clamp ? CAIRO_EXTEND_NONE
                                : wrap == TGPWrapMode::Tile ? CAIRO_EXTEND_REPEAT
                                                            : CAIRO_EXTEND_REFLECT);
  float alpha = attributes ? attributes->Alpha() : 1.0f;
  if (alpha >= 1.0f) cairo_paint(cr);
  else if (alpha > 0) cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
  // Either way of getting the surface above took a reference, so one release fits both.
  cairo_surface_destroy(s);
}

}  // namespace gfx
