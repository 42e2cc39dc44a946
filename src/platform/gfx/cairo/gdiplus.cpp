#include "platform/gfx/gdiplus.h"

#include <cairo.h>

#include <cmath>

namespace gfx {

namespace {
constexpr double kDeg = M_PI / 180.0;
}

void TGPPath::AddArc(float x, float y, float w, float h, float startAngle, float sweepAngle) {
  FOps.push_back({Op::Arc, x, y, w, h, startAngle, sweepAngle});
}
void TGPPath::AddLine(float x1, float y1, float x2, float y2) { FOps.push_back({Op::Line, x1, y1, x2, y2, 0, 0}); }
void TGPPath::CloseFigure() { FOps.push_back({Op::Close, 0, 0, 0, 0, 0, 0}); }

TGPGraphics::TGPGraphics(TCanvas* canvas) : FCanvas(canvas), FCr(canvas ? canvas->Handle() : nullptr) {
  if (FCr) {
    cairo_reference(FCr);
    if (FCanvas->OnBeforeDraw) FCanvas->OnBeforeDraw();
  }
}

TGPGraphics::~TGPGraphics() {
  if (FCr) cairo_destroy(FCr);
}

void TGPGraphics::Begin() {
  cairo_save(FCr);
  bool smooth = FSmoothing == TGPSmoothingMode::HighQuality || FSmoothing == TGPSmoothingMode::AntiAlias;
  cairo_set_antialias(FCr, smooth ? CAIRO_ANTIALIAS_GOOD : CAIRO_ANTIALIAS_NONE);
  // Without the half-pixel offset, pixel centres sit on whole coordinates.
  bool half = FPixelOffset == TGPPixelOffsetMode::Half || FPixelOffset == TGPPixelOffsetMode::HighQuality;
  if (!half) cairo_translate(FCr, 0.5, 0.5);
  cairo_new_path(FCr);
}

void TGPGraphics::End() { cairo_restore(FCr); }

void TGPGraphics::SetColor(TGPARGB c) {
  cairo_set_source_rgba(FCr, ((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0, (c & 255) / 255.0,
                        (c >> 24) / 255.0);
}

void TGPGraphics::Ellipse(const TGPRectF& r) {
  if (r.Width <= 0 || r.Height <= 0) return;
  cairo_save(FCr);
  cairo_translate(FCr, r.X + r.Width / 2.0, r.Y + r.Height / 2.0);
  cairo_scale(FCr, r.Width / 2.0, r.Height / 2.0);
  cairo_arc(FCr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(FCr);
  cairo_close_path(FCr);
}

void TGPGraphics::Path(const TGPPath& p) {
  bool open = false;
  for (const auto& op : p.FOps) {
    switch (op.kind) {
      case TGPPath::Op::Arc: {
        if (op.c <= 0 || op.d <= 0) break;
        double a0 = op.e * kDeg, a1 = (op.e + op.f) * kDeg;
        cairo_save(FCr);
        cairo_translate(FCr, op.a + op.c / 2.0, op.b + op.d / 2.0);
        cairo_scale(FCr, op.c / 2.0, op.d / 2.0);
        if (op.f >= 0) cairo_arc(FCr, 0, 0, 1, a0, a1);
        else cairo_arc_negative(FCr, 0, 0, 1, a0, a1);
        cairo_restore(FCr);
        open = true;
        break;
      }
      case TGPPath::Op::Line:
        if (open) cairo_line_to(FCr, op.a, op.b);
        else cairo_move_to(FCr, op.a, op.b);
        cairo_line_to(FCr, op.c, op.d);
        open = true;
        break;
      case TGPPath::Op::Close:
        cairo_close_path(FCr);
        open = false;
        break;
    }
  }
  cairo_set_fill_rule(FCr, p.FillMode() == TGPFillMode::Winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
}

void TGPGraphics::Render(const std::function<void()>& shape, TGPARGB color, float strokeWidth) {
  if (!FCr) return;
  Begin();
  shape();
  SetColor(color);
  if (strokeWidth < 0) {
    cairo_fill(FCr);
  } else {
    cairo_set_line_width(FCr, strokeWidth);
    cairo_stroke(FCr);
  }
  End();
}

void TGPGraphics::FillRectangle(const TGPBrush& brush, const TGPRectF& r) {
  if (r.Width <= 0 || r.Height <= 0) return;
  Render([&] { cairo_rectangle(FCr, r.X, r.Y, r.Width, r.Height); }, brush.Color(), -1);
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
  if (!FCr || bmp.Width() == 0 || bmp.Height() == 0 || dest.Width == 0 || dest.Height == 0 || src.Width <= 0 ||
      src.Height <= 0)
    return;
  // The bitmap's pixels as they are: a bitmap's transparent colour is the canvas's business.
  cairo_surface_t* s = asPremultiplied ? cairo_surface_reference(bmp.Surface()) : bmp.DrawSource(false);
  cairo_save(FCr);
  cairo_rectangle(FCr, dest.X, dest.Y, dest.Width, dest.Height);
  cairo_clip(FCr);
  cairo_translate(FCr, dest.X, dest.Y);
  cairo_scale(FCr, dest.Width / src.Width, dest.Height / src.Height);
  cairo_set_source_surface(FCr, s, -src.X, -src.Y);
  cairo_pattern_t* pat = cairo_get_source(FCr);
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
  if (alpha >= 1.0f) cairo_paint(FCr);
  else if (alpha > 0) cairo_paint_with_alpha(FCr, alpha);
  cairo_restore(FCr);
  cairo_surface_destroy(s);
}

}  // namespace gfx
