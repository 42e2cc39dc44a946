/*
 * Draws shapes, text and bitmaps with the canvas's pen, brush and font on a Cairo context of which
 * the canvas holds its own reference. A drawing method returns early when the canvas isn't ready,
 * and otherwise changes the Cairo state between a save and a restore and reports through Changed,
 * so its settings don't leak into the next call. The clip methods leave their save open and count
 * it in FClipDepth until PopClip, so pushes and pops must pair up in reverse order. Text is laid
 * out by Pango, and bitmaps come in through DrawSource.
 */
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "platform/gfx/cairo/handles.h"
#include "platform/gfx/cairo/text.h"
#include "platform/gfx/graphics.h"

namespace gfx {

using namespace cairo;

// ---- TCanvas ---------------------------------------------------------------------------

void TCanvas::SetHandle(TDrawContext* context) {
  // Setting the same context again changes nothing, and pushed clips stay. Otherwise the clips
  // pushed here are popped first, because the context may live on with another holder and must get
  // back as many restores as it had saves.
  if (context == FContext) return;
  if (FContext) {
    while (FClipDepth > 0) PopClip();
    cairo_destroy(Cr(FContext));
  }
  // Takes a reference of its own, so the caller keeps and releases its own as before.
  FContext = context ? ContextHandle(cairo_reference(Cr(context))) : nullptr;
}

// ColorToRGB comes first because a TColor may name a system colour instead of holding the
// channels.
void TCanvas::SetSourceColor(TColor c) const {
  TColor rgb = ColorToRGB(c);
  cairo_set_source_rgb(Cr(FContext), RedOf(rgb), GreenOf(rgb), BlueOf(rgb));
}

// Fills with the brush alone; the pen isn't used. The column at Right and the row at Bottom stay
// unpainted.
void TCanvas::FillRect(const TRect& r) {
  cairo_t* const cr = Cr(FContext);
  if (!Ready() || FBrush->Style() == TBrushStyle::bsClear || r.IsEmpty()) return;
  cairo_save(cr);
  // Without smoothing each pixel is either painted or not, so adjoining rectangles show no blended
  // seam.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  SetSourceColor(FBrush->Color());
  cairo_rectangle(cr, r.Left, r.Top, r.Width(), r.Height());
  cairo_fill(cr);
  cairo_restore(cr);
  Changed();
}

// The brush fills the whole rectangle, then the pen draws its border over the edge of that fill.
void TCanvas::Rectangle(int l, int t, int r, int b) {
  cairo_t* const cr = Cr(FContext);
  if (!Ready()) return;
  FillRect({l, t, r, b});
  if (FPen->Style() != TPenStyle::psClear && r > l && b > t) {
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    SetSourceColor(FPen->Color());
    // A pen width of zero or less still draws one pixel wide.
    double w = std::max(1, FPen->Width());
    TRect box = PenBox(l, t, r, b);
    cairo_set_line_width(cr, w);
    // A stroke spreads half its width to both sides of the path, so the path moves inwards by that
    // half. With a box from 0 to 10 and a pen of 2, it runs from 1 to 9 and the ink covers 0 to 2
    // and 8 to 10.
    cairo_rectangle(cr, box.Left + w / 2, box.Top + w / 2, box.Width() - w, box.Height() - w);
    cairo_stroke(cr);
    cairo_restore(cr);
  }
  Changed();
}

void TCanvas::RoundRect(int l, int t, int r, int b, int cw, int ch) {
  cairo_t* const cr = Cr(FContext);
  if (!Ready() || r <= l || b <= t) return;
  // cw and ch are the full width and height of the corner ellipse, halved here and capped at half
  // the box. A 20 x 10 box with cw 30 and ch 4 gets rx = min(15, 10) = 10 and ry = min(2, 5) = 2.
  double rx = std::min(cw / 2.0, (r - l) / 2.0), ry = std::min(ch / 2.0, (b - t) / 2.0);
  // Builds the outline for both passes: inset 0 for the fill, half the pen width for the border so
  // that it stays inside the box. A zero radius falls back to a plain rectangle.
  auto path = [&](double inset) {
    TRect box = inset > 0 ? PenBox(l, t, r, b) : TRect{l, t, r, b};
    double L = box.Left + inset, T = box.Top + inset, R = box.Right - inset, B = box.Bottom - inset;
    cairo_new_path(cr);
    if (rx <= 0 || ry <= 0) {
      cairo_rectangle(cr, L, T, R - L, B - T);
      return;
    }
    // Each corner is a quarter of a unit circle scaled to rx by ry. The restore comes before any
    // stroke, otherwise the pen would be stretched as well; the path itself survives it. The
    // corners run clockwise from the left side, and Cairo joins one arc to the next with a
    // straight line, which forms the sides.
    cairo_save(cr);
    cairo_translate(cr, L + rx, T + ry);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, M_PI, 1.5 * M_PI);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_translate(cr, R - rx, T + ry);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, 1.5 * M_PI, 2 * M_PI);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_translate(cr, R - rx, B - ry);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, 0, 0.5 * M_PI);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_translate(cr, L + rx, B - ry);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, 0.5 * M_PI, M_PI);
    cairo_restore(cr);
    cairo_close_path(cr);
  };
  cairo_save(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  if (FBrush->Style() != TBrushStyle::bsClear) {
    path(0);
    SetSourceColor(FBrush->Color());
    cairo_fill(cr);
  }
  if (FPen->Style() != TPenStyle::psClear) {
    double w = std::max(1, FPen->Width());
    // The fill has used up its path, and the border needs the inset one, so it is built anew.
    path(w / 2);
    SetSourceColor(FPen->Color());
    cairo_set_line_width(cr, w);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
  Changed();
}

void TCanvas::Ellipse(int l, int t, int r, int b) {
  if (!Ready() || r <= l || b <= t) return;
  // Corners as large as the box leave no straight sides: a 20 x 10 box gets radii 10 and 5, and
  // the four arcs meet in an ellipse.
  RoundRect(l, t, r, b, r - l, b - t);
}

// The outline closes itself from the last point to the first, so the first needn't be repeated.
// Fewer than two points draw nothing.
void TCanvas::Polygon(const std::vector<TPoint>& points) {
  cairo_t* const cr = Cr(FContext);
  if (!Ready() || points.size() < 2) return;
  cairo_save(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  // The half pixel aims at pixel centres, so a one-pixel pen covers whole pixels. Filling clears
  // the path, which is why each pass builds it again.
  auto path = [&] {
    cairo_new_path(cr);
    cairo_move_to(cr, points[0].X + 0.5, points[0].Y + 0.5);
    for (size_t i = 1; i < points.size(); ++i) cairo_line_to(cr, points[i].X + 0.5, points[i].Y + 0.5);
    cairo_close_path(cr);
  };
  if (FBrush->Style() != TBrushStyle::bsClear) {
    path();
    SetSourceColor(FBrush->Color());
    cairo_fill(cr);
  }
  if (FPen->Style() != TPenStyle::psClear) {
    path();
    SetSourceColor(FPen->Color());
    cairo_set_line_width(cr, std::max(1, FPen->Width()));
    cairo_stroke(cr);
  }
  cairo_restore(cr);
  Changed();
}

// Draws from the pen position to x, y. A one-pixel horizontal line at y = 5 is centred on 5.5 and
// so covers exactly the pixel row 5.
void TCanvas::LineTo(int x, int y) {
  cairo_t* const cr = Cr(FContext);
  if (Ready() && FPen->Style() != TPenStyle::psClear) {
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    SetSourceColor(FPen->Color());
    double w = std::max(1, FPen->Width());
    cairo_set_line_width(cr, w);
    cairo_move_to(cr, FPenPos.X + 0.5, FPenPos.Y + 0.5);
    cairo_line_to(cr, x + 0.5, y + 0.5);
    cairo_stroke(cr);
    cairo_restore(cr);
    Changed();
  }
  // The position moves even when nothing was drawn, so a chain of calls continues from the right
  // point with a clear pen.
  FPenPos = {x, y};
}

// x and y are the top-left corner of the text, not its baseline. Unless the brush is clear, a box
// of the text's measured size is filled behind it.
void TCanvas::TextOut(int x, int y, const std::string& text) {
  cairo_t* const cr = Cr(FContext);
  if (!Ready()) return;
  PangoLayout* layout = MakeLayout(cr, *FFont, text);
  cairo_save(cr);
  if (FBrush->Style() != TBrushStyle::bsClear) {
    int w, h;
    pango_layout_get_pixel_size(layout, &w, &h);
    SetSourceColor(FBrush->Color());
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
  }
  SetSourceColor(FFont->Color());
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
  g_object_unref(layout);
  Changed();
}

// Lays the text out within r, places it vertically by its measured height, then draws background
// and text. Empty text returns at once, so its background isn't painted either.
void TCanvas::TextRect(const TRect& r, const std::string& text, TTextFormat format) {
  cairo_t* const cr = Cr(FContext);
  if (!Ready() || text.empty()) return;
  std::string t = text;
  // Works on a copy, where each line-break character turns into a space; a carriage return with a
  // line feed gives two.
  if (format & tfSingleLine)
    for (auto& ch : t)
      if (ch == '\r' || ch == '\n') ch = ' ';
  PangoLayout* layout = MakeLayout(cr, *FFont, t);
  int w = std::max(0, r.Width());
  // Wrapping, cutting and aligning all need a width to work against. Pango counts in units of
  // PANGO_SCALE per pixel, hence the factor.
  if (format & (tfWordBreak | tfEndEllipsis | tfCenter | tfRight)) pango_layout_set_width(layout, w * PANGO_SCALE);
  if ((format & tfWordBreak) && !(format & tfSingleLine)) pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  if (format & tfEndEllipsis) {
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    // One line cut with "...", or as many wrapped lines as the rectangle holds, the last one cut.
    pango_layout_set_height(layout, (format & tfWordBreak) ? std::max(0, r.Height()) * PANGO_SCALE : 0);
  }
  pango_layout_set_alignment(layout, (format & tfCenter)  ? PANGO_ALIGN_CENTER
                                     : (format & tfRight) ? PANGO_ALIGN_RIGHT
                                                          : PANGO_ALIGN_LEFT);
  int tw, th;
  pango_layout_get_pixel_size(layout, &tw, &th);
  int y = r.Top;
  // Text 14 high in a rectangle from 10 to 30 starts at 10 + (20 - 14) / 2 = 13. Taller text
  // starts above the rectangle and loses both ends to the clip unless tfNoClip is given. Centring
  // wins when tfBottom is set as well.
  if (format & tfVerticalCenter) y = r.Top + (r.Height() - th) / 2;
  else if (format & tfBottom) y = r.Bottom - th;
  cairo_save(cr);
  if (!(format & tfNoClip)) {
    cairo_rectangle(cr, r.Left, r.Top, w, std::max(0, r.Height()));
    cairo_clip(cr);
  }
  // The background covers the whole rectangle, unlike TextOut, which fills just behind the text.
  if (FBrush->Style() != TBrushStyle::bsClear) {
    SetSourceColor(FBrush->Color());
    cairo_rectangle(cr, r.Left, r.Top, w, std::max(0, r.Height()));
    cairo_fill(cr);
  }
  SetSourceColor(FFont->Color());
  cairo_move_to(cr, r.Left, y);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
  g_object_unref(layout);
  Changed();
}

// Returns the room the text needs, anchored at r's top-left corner; r's width matters for wrapping
// and its height isn't used. Empty text gives a rectangle of zero size.
TRect TCanvas::CalcTextRect(const TRect& r, const std::string& text, TTextFormat format) const {
  if (text.empty()) return {r.Left, r.Top, r.Left, r.Top};
  // Unwrapped, or one line that fits: the layout is the kept measure's.
  const bool wraps = (format & tfWordBreak) && !(format & tfSingleLine);
  // Text that may wrap and holds a line break skips this shortcut, as its lines have to be laid
  // out against the width.
  if (!wraps || text.find('\n') == std::string::npos) {
    const TPoint line = TextExtent(text);
    if (!wraps || line.X <= r.Width()) return {r.Left, r.Top, r.Left + line.X, r.Top + line.Y};
  }
  // Measuring also works before the canvas has a context, through the shared measuring one.
  PangoLayout* layout = MakeLayout(FContext ? Cr(FContext) : MeasureContext(), *FFont, text);
  if ((format & tfWordBreak) && !(format & tfSingleLine)) {
    pango_layout_set_width(layout, std::max(0, r.Width()) * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  }
  int tw, th;
  pango_layout_get_pixel_size(layout, &tw, &th);
  g_object_unref(layout);
  return {r.Left, r.Top, r.Left + tw, r.Top + th};
}

TPoint TCanvas::TextExtent(const std::string& text) const {
  return MeasureText(*FFont, text, FContext ? Cr(FContext) : nullptr);
}

// Blends the bitmap over what is there, at its own size. Opacity 255 takes the plain paint, and
// 128 scales the alpha by about 0.5.
void TCanvas::Draw(int x, int y, const TBitmap* bmp, unsigned char opacity) {
  cairo_t* const cr = Cr(FContext);
  if (!Ready() || !bmp || bmp->Width() == 0 || bmp->Height() == 0) return;
  cairo_surface_t* src = DrawSource(*bmp);
  cairo_save(cr);
  cairo_set_source_surface(cr, src, x, y);
  cairo_rectangle(cr, x, y, bmp->Width(), bmp->Height());
  cairo_clip(cr);
  if (opacity == 255) cairo_paint(cr);
  else cairo_paint_with_alpha(cr, opacity / 255.0);
  cairo_restore(cr);
  cairo_surface_destroy(src);
  Changed();
}

// A side of zero length is refused, because scaling by zero would put the Cairo context into an
// error state.
void TCanvas::StretchDraw(const TRect& dest, const TBitmap* bmp, unsigned char opacity) {
  cairo_t* const cr = Cr(FContext);
  // A rectangle given right to left or bottom to top mirrors the picture.
  if (!Ready() || !bmp || bmp->Width() == 0 || bmp->Height() == 0 || dest.Width() == 0 || dest.Height() == 0) return;
  cairo_surface_t* src = DrawSource(*bmp);
  cairo_save(cr);
  cairo_rectangle(cr, std::min(dest.Left, dest.Right), std::min(dest.Top, dest.Bottom), std::abs(dest.Width()),
                  std::abs(dest.Height()));
  cairo_clip(cr);
  // Moving before scaling puts the picture's origin at Left, Top. With Left 110, Right 10 and a
  // bitmap 50 wide the scale is -100 / 50 = -2, so column 0 starts at 110 and the picture runs
  // leftwards to 10. The clip above uses the sorted edges and positive sizes.
  cairo_translate(cr, dest.Left, dest.Top);
  cairo_scale(cr, double(dest.Width()) / bmp->Width(), double(dest.Height()) / bmp->Height());
  cairo_set_source_surface(cr, src, 0, 0);
  if (opacity == 255) cairo_paint(cr);
  else cairo_paint_with_alpha(cr, opacity / 255.0);
  cairo_restore(cr);
  cairo_surface_destroy(src);
  Changed();
}

void TCanvas::StretchDraw(const TRect& dest, const TGraphic* graphic, unsigned char opacity) {
  if (graphic) graphic->Draw(this, dest, opacity);
}

// Copies from the surface behind src, so source is in that surface's own coordinates and src's
// translation and clips play no part. Empty or reversed rectangles are ignored here, not mirrored.
void TCanvas::CopyRect(const TRect& dest, const TCanvas* src, const TRect& source) {
  cairo_t* const cr = Cr(FContext);
  if (!Ready() || !src || !src->FContext || dest.IsEmpty() || source.IsEmpty()) return;
  if (src->OnBeforeDraw) src->OnBeforeDraw();  // a 24-bit bitmap brings its surface up to date
  cairo_surface_t* s = cairo_get_target(Cr(src->FContext));
  cairo_save(cr);
  cairo_rectangle(cr, dest.Left, dest.Top, dest.Width(), dest.Height());
  // The replacing operator below would otherwise overwrite everything outside dest too.
  cairo_clip(cr);
  cairo_translate(cr, dest.Left, dest.Top);
  cairo_scale(cr, double(dest.Width()) / source.Width(), double(dest.Height()) / source.Height());
  // Shifts the source's corner onto dest's: with source.Left 20, dest.Left 100 and a scale of 2,
  // source column 20 lands at 100 and column 25 at 110.
  cairo_set_source_surface(cr, s, -source.Left, -source.Top);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
  Changed();
}

// Narrows the current clip to its overlap with r; it can't widen it. The save also keeps the
// translation, so a later Translate is undone by the matching PopClip. A negative size becomes
// zero and clips everything away.
void TCanvas::PushClip(const TRect& r) {
  cairo_t* const cr = Cr(FContext);
  if (!Ready()) return;
  cairo_save(cr);
  cairo_rectangle(cr, r.Left, r.Top, std::max(0, r.Width()), std::max(0, r.Height()));
  cairo_clip(cr);
  ++FClipDepth;
}

// Drawing is let through where at least one of the rectangles lies; an empty list lets nothing
// through. The whole list counts as one push and needs one PopClip.
void TCanvas::PushClip(const std::vector<TRect>& rects) {
  if (!Ready()) return;
  cairo_t* const cr = Cr(FContext);
  cairo_save(cr);
  for (const TRect& r : rects) cairo_rectangle(cr, r.Left, r.Top, std::max(0, r.Width()), std::max(0, r.Height()));
  cairo_clip(cr);
  ++FClipDepth;
}

// Takes r in surface coordinates, whatever has been translated. The reset matrix stays in force
// until PopClip, so drawing in between uses surface coordinates as well.
void TCanvas::PushSurfaceClip(const TRect& r) {
  if (!Ready()) return;
  cairo_t* const cr = Cr(FContext);
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_rectangle(cr, r.Left, r.Top, std::max(0, r.Width()), std::max(0, r.Height()));
  cairo_clip(cr);
  ++FClipDepth;
}

// Adds to the current shift: two calls with 5 move by 10. It isn't counted in FClipDepth, so put
// it after a push if it is to be undone.
void TCanvas::Translate(int dx, int dy) {
  if (Ready()) cairo_translate(Cr(FContext), dx, dy);
}

void TCanvas::PopClip() {
  // A surplus call does nothing, so the canvas doesn't undo a state that was saved outside it.
  if (!Ready() || FClipDepth == 0) return;
  cairo_restore(Cr(FContext));
  --FClipDepth;
}

// Copies colour and alpha instead of blending. No clip is set to the bitmap's box, so the rest of
// the current clip area is replaced with transparency too.
void TCanvas::DrawReplacing(int x, int y, const TBitmap* bmp) {
  if (!Ready() || !bmp || bmp->Width() == 0 || bmp->Height() == 0) return;
  cairo_t* const cr = Cr(FContext);
  cairo_surface_t* src = DrawSource(*bmp);
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, src, x, y);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(src);
  Changed();
}

void TCanvas::ClearToTransparent() {
  if (!Ready()) return;
  cairo_t* const cr = Cr(FContext);
  cairo_save(cr);
  // Blending a fully transparent colour would change nothing; replacing the pixels is what clears
  // them. A pushed clip limits the area.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  Changed();
}

// Paints color in the strength each mask byte gives, 0 for nothing and 255 for full. The mask's
// corner sits at the canvas origin, so callers position it with Translate.
void TCanvas::FillThroughMask(TColor color, const std::uint8_t* mask, int width, int height, int stride) {
  if (!Ready() || !mask || width <= 0 || height <= 0) return;
  cairo_t* const cr = Cr(FContext);
  // Cairo reads a mask whose rows are its own stride apart: other rows are copied to that.
  const int own = cairo_format_stride_for_width(CAIRO_FORMAT_A8, width);
  // Declared outside the branch because the mask surface reads this memory without copying it, so
  // it must last until that surface is destroyed.
  std::vector<std::uint8_t> copy;
  if (stride != own) {
    copy.assign(size_t(own) * size_t(height), 0);
    // For a width of 5, Cairo's rows are 8 bytes apart: with a stride of 5, row 1 moves from
    // offset 5 to offset 8 and the padding stays zero.
    for (int y = 0; y < height; ++y) std::copy(mask + size_t(y) * stride, mask + size_t(y) * stride + width, &copy[size_t(y) * own]);
    mask = copy.data();
  }
  cairo_surface_t* m =
      cairo_image_surface_create_for_data(const_cast<std::uint8_t*>(mask), CAIRO_FORMAT_A8, width, height, own);
  cairo_save(cr);
  SetSourceColor(color);
  cairo_mask_surface(cr, m, 0, 0);
  cairo_restore(cr);
  cairo_surface_destroy(m);
  Changed();
}

// The bounding box of the clip in the current, translated coordinates. Edges round outwards, so
// 10.2 to 19.5 becomes 10 to 20 and no partly visible pixel is lost. Without a context the result
// is empty.
TRect TCanvas::ClipRect() const {
  if (!FContext) return {};
  double x1, y1, x2, y2;
  cairo_clip_extents(Cr(FContext), &x1, &y1, &x2, &y2);
  return {static_cast<int>(std::floor(x1)), static_cast<int>(std::floor(y1)), static_cast<int>(std::ceil(x2)),
          static_cast<int>(std::ceil(y2))};
}

}  // namespace gfx
