// The canvas on Windows: GDI+ drawing into the bitmap's pixels. The classic canvas's shapes are
// not anti-aliased; pixel centres lie at half coordinates, as everywhere in the drawing code.
#include <algorithm>
#include <cmath>

#include "platform/gfx/direct2d/handles.h"
#include "platform/gfx/direct2d/text.h"
#include "platform/gfx/graphics.h"

namespace gfx {

using namespace win;

namespace {
// The graphics' settings for one operation, put back after it.
class TScope {
 public:
  // stroke: a pen's line runs through pixel centres given as whole-pixel-plus-half coordinates,
  // which GDI+ draws without an offset.
  TScope(Gdiplus::Graphics& g, bool smooth, bool stroke = false) : FG(g), FState(g.Save()) {
    g.SetSmoothingMode(smooth ? Gdiplus::SmoothingModeAntiAlias : Gdiplus::SmoothingModeNone);
    if (stroke) {
      // Together these two cancel the half-pixel offset for pens: a line at 3.5 moves to 3.0,
      // which without the offset mode is the centre of pixel 3. The shift is added to the
      // translation already in force.
      g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeNone);
      g.TranslateTransform(-0.5f, -0.5f);
    }
  }
  // Takes back smoothing, offset mode and shift in one step. Nested scopes must end in reverse
  // order, as they do when they are locals.
  ~TScope() { FG.Restore(FState); }
  TScope(const TScope&) = delete;
  TScope& operator=(const TScope&) = delete;

 private:
  Gdiplus::Graphics& FG;
  Gdiplus::GraphicsState FState;
};

// Dereferences without a check, so the drawing methods call it only once Ready() has passed.
Gdiplus::Graphics& G(TDrawContext* c) { return *Ctx(c)->G; }
}  // namespace

// Shares ownership of the context by reference. Clips still open are popped first, because their
// saved states belong to the old context and mean nothing to the new one.
void TCanvas::SetHandle(TDrawContext* context) {
  if (context == FContext) return;
  if (FContext) {
    while (FClipDepth > 0) PopClip();
    Ctx(FContext)->Unref();
  }
  if (context) Ctx(context)->Ref();
  FContext = context;
}

// Right and bottom are exclusive: a rectangle from 0 to 10 fills pixels 0 to 9, with hard edges
// since smoothing is off.
void TCanvas::FillRect(const TRect& r) {
  if (!Ready() || FBrush->Style() == TBrushStyle::bsClear || r.IsEmpty()) return;
  Gdiplus::Graphics& g = G(FContext);
  TScope s(g, false);
  Gdiplus::SolidBrush brush(ColorOf(FBrush->Color()));
  g.FillRectangle(&brush, r.Left, r.Top, r.Width(), r.Height());
  Changed();
}

void TCanvas::Rectangle(int l, int t, int r, int b) {
  if (!Ready()) return;
  FillRect({l, t, r, b});
  if (FPen->Style() != TPenStyle::psClear && r > l && b > t) {
    Gdiplus::Graphics& g = G(FContext);
    TScope s(g, false, true);
    // A pen of width 0 still draws one pixel wide.
    const float w = static_cast<float>(std::max(1, FPen->Width()));
    const TRect box = PenBox(l, t, r, b);
    Gdiplus::Pen pen(ColorOf(FPen->Color()), w);
    // GDI+ centres a pen on its path, so the path is drawn in by half the width to keep the line
    // inside the box. For a box from 0 to 10 and w = 1 it runs from 0.5 to 9.5, touching pixels 0
    // and 9.
    g.DrawRectangle(&pen, box.Left + w / 2, box.Top + w / 2, box.Width() - w, box.Height() - w);
  }
  Changed();
}

void TCanvas::RoundRect(int l, int t, int r, int b, int cw, int ch) {
  if (!Ready() || r <= l || b <= t) return;
  // cw and ch are the full width and height of the corner ellipse. The radii are held to half the
  // box so that opposite arcs never overlap: a box 20 wide with cw = 30 gets rx = 10.
  const float rx = std::min(cw / 2.0f, (r - l) / 2.0f), ry = std::min(ch / 2.0f, (b - t) / 2.0f);
  // Builds the outline for both passes: inset 0 for the fill, half the pen's width for the line,
  // with the same radii each time.
  auto path = [&](float inset, Gdiplus::GraphicsPath& p) {
    const TRect box = inset > 0 ? PenBox(l, t, r, b) : TRect{l, t, r, b};
    const float L = box.Left + inset, T = box.Top + inset, R = box.Right - inset, B = box.Bottom - inset;
    // An arc needs an ellipse with some extent, so square corners take the plain rectangle.
    if (rx <= 0 || ry <= 0) {
      p.AddRectangle(Gdiplus::RectF(L, T, R - L, B - T));
      return;
    }
    // The arcs go clockwise from the top left, and GDI+ joins the end of each to the start of the
    // next with a straight edge. AddArc wants the whole ellipse's size, hence twice the radius.
    p.AddArc(L, T, 2 * rx, 2 * ry, 180, 90);
    p.AddArc(R - 2 * rx, T, 2 * rx, 2 * ry, 270, 90);
    p.AddArc(R - 2 * rx, B - 2 * ry, 2 * rx, 2 * ry, 0, 90);
    p.AddArc(L, B - 2 * ry, 2 * rx, 2 * ry, 90, 90);
    p.CloseFigure();
  };
  Gdiplus::Graphics& g = G(FContext);
  TScope s(g, false);
  if (FBrush->Style() != TBrushStyle::bsClear) {
    Gdiplus::GraphicsPath p;
    path(0, p);
    Gdiplus::SolidBrush brush(ColorOf(FBrush->Color()));
    g.FillPath(&brush, &p);
  }
  if (FPen->Style() != TPenStyle::psClear) {
    // Only the line needs the pen's shift, so this scope opens after the fill; it is undone before
    // the outer one.
    TScope stroke(g, false, true);
    const float w = static_cast<float>(std::max(1, FPen->Width()));
    Gdiplus::GraphicsPath p;
    path(w / 2, p);
    Gdiplus::Pen pen(ColorOf(FPen->Color()), w);
    g.DrawPath(&pen, &p);
  }
  Changed();
}

void TCanvas::Ellipse(int l, int t, int r, int b) {
  if (!Ready() || r <= l || b <= t) return;
  // With corners as large as the box the radii are half its sides, so the four arcs meet and no
  // straight edge is left: 10 x 6 gives rx = 5 and ry = 3.
  RoundRect(l, t, r, b, r - l, b - t);
}

void TCanvas::Polygon(const std::vector<TPoint>& points) {
  if (!Ready() || points.size() < 2) return;
  std::vector<Gdiplus::PointF> pts;
  // Points name pixels, so they are moved to the pixels' centres: (3, 4) becomes (3.5, 4.5). Two
  // points are enough and give a line.
  for (const TPoint& p : points) pts.emplace_back(p.X + 0.5f, p.Y + 0.5f);
  Gdiplus::Graphics& g = G(FContext);
  TScope s(g, false);
  if (FBrush->Style() != TBrushStyle::bsClear) {
    Gdiplus::SolidBrush brush(ColorOf(FBrush->Color()));
    g.FillPolygon(&brush, pts.data(), static_cast<INT>(pts.size()));
  }
  if (FPen->Style() != TPenStyle::psClear) {
    TScope stroke(g, false, true);
    Gdiplus::Pen pen(ColorOf(FPen->Color()), static_cast<float>(std::max(1, FPen->Width())));
    g.DrawPolygon(&pen, pts.data(), static_cast<INT>(pts.size()));
  }
  Changed();
}

void TCanvas::LineTo(int x, int y) {
  if (Ready() && FPen->Style() != TPenStyle::psClear) {
    Gdiplus::Graphics& g = G(FContext);
    TScope s(g, false, true);
    Gdiplus::Pen pen(ColorOf(FPen->Color()), static_cast<float>(std::max(1, FPen->Width())));
    g.DrawLine(&pen, FPenPos.X + 0.5f, FPenPos.Y + 0.5f, x + 0.5f, y + 0.5f);
    Changed();
  }
  // The position moves even when nothing is drawn, so a chain of calls goes on from the right
  // point with a clear pen or without a surface.
  FPenPos = {x, y};
}

void TCanvas::TextOut(int x, int y, const std::string& text) {
  if (!Ready()) return;
  Gdiplus::Graphics& g = G(FContext);
  if (FBrush->Style() != TBrushStyle::bsClear) {
    // The text is measured only when a background is wanted; the fill covers the text's extent and
    // goes down before the glyphs.
    const TPoint size = TextExtent(text);
    TScope s(g, false);
    Gdiplus::SolidBrush brush(ColorOf(FBrush->Color()));
    g.FillRectangle(&brush, x, y, size.X, size.Y);
  }
  win::PaintText(g, *FFont, text, Gdiplus::RectF(float(x), float(y), 0, 0), 0);
  Changed();
}

void TCanvas::TextRect(const TRect& r, const std::string& text, TTextFormat format) {
  if (!Ready() || text.empty()) return;
  // A copy, because a single line has its breaks replaced by spaces; a CR LF pair becomes two.
  std::string t = text;
  if (format & tfSingleLine)
    for (auto& ch : t)
      if (ch == '\r' || ch == '\n') ch = ' ';
  Gdiplus::Graphics& g = G(FContext);
  const int w = std::max(0, r.Width());
  const TPoint size = win::MeasureLayout(*FFont, t, w, format);
  int y = r.Top;
  // Text 14 high in a rectangle 20 high starts 3 below the top. Text 30 high starts 5 above it and
  // sticks out evenly at both ends.
  if (format & tfVerticalCenter) y = r.Top + (r.Height() - size.Y) / 2;
  else if (format & tfBottom) y = r.Bottom - size.Y;
  // Covers both the clip and the smoothing mode set below, so the one Restore at the end undoes
  // them whatever the format asked for.
  const Gdiplus::GraphicsState state = g.Save();
  if (!(format & tfNoClip)) g.IntersectClip(Gdiplus::Rect(r.Left, r.Top, w, std::max(0, r.Height())));
  // Unlike TextOut, the background fills the whole rectangle and not just the text's extent.
  if (FBrush->Style() != TBrushStyle::bsClear) {
    g.SetSmoothingMode(Gdiplus::SmoothingModeNone);
    Gdiplus::SolidBrush brush(ColorOf(FBrush->Color()));
    g.FillRectangle(&brush, r.Left, r.Top, w, std::max(0, r.Height()));
  }
  // With an ellipsis and wrapping, as many lines as the rectangle holds.
  const float height = (format & tfEndEllipsis) && (format & tfWordBreak) ? float(std::max(0, r.Height())) : 0.0f;
  win::PaintText(g, *FFont, t, Gdiplus::RectF(float(r.Left), float(y), float(w), height), format);
  g.Restore(state);
  Changed();
}

// Keeps the top left corner of r and takes the size from the text; r's height plays no part. Empty
// text gives a rectangle without extent.
TRect TCanvas::CalcTextRect(const TRect& r, const std::string& text, TTextFormat format) const {
  if (text.empty()) return {r.Left, r.Top, r.Left, r.Top};
  // tfSingleLine wins over tfWordBreak when both are given.
  const bool wraps = (format & tfWordBreak) && !(format & tfSingleLine);
  // Text without line breaks is first measured as one line, and if that fits no wrapping is
  // needed: at a width of 100, a line of 80 is returned as it is, one of 120 goes on to the
  // wrapped layout.
  if (!wraps || text.find('\n') == std::string::npos) {
    const TPoint line = TextExtent(text);
    if (!wraps || line.X <= r.Width()) return {r.Left, r.Top, r.Left + line.X, r.Top + line.Y};
  }
  const TPoint size = win::MeasureLayout(*FFont, text, wraps ? std::max(0, r.Width()) : 0, wraps ? tfWordBreak : 0);
  return {r.Left, r.Top, r.Left + size.X, r.Top + size.Y};
}

// Needs only the font, so text can be measured before the canvas has a context.
TPoint TCanvas::TextExtent(const std::string& text) const { return win::MeasureText(*FFont, text); }

void TCanvas::Draw(int x, int y, const TBitmap* bmp, unsigned char opacity) {
  if (!Ready() || !bmp || bmp->Width() == 0 || bmp->Height() == 0) return;
  // Declared before src, which may point into it, so that it is destroyed after src.
  std::vector<std::uint8_t> keep;
  auto src = DrawSource(*bmp, keep);
  const float w = float(bmp->Width()), h = float(bmp->Height());
  // Opacity 255 gives exactly 1.0, for which DrawBitmap leaves out the colour matrix.
  DrawBitmap(G(FContext), *src, float(x), float(y), w, h, 0, 0, w, h, opacity / 255.0f);
  Changed();
}

void TCanvas::StretchDraw(const TRect& dest, const TBitmap* bmp, unsigned char opacity) {
  // A rectangle given right to left or bottom to top mirrors the picture.
  if (!Ready() || !bmp || bmp->Width() == 0 || bmp->Height() == 0 || dest.Width() == 0 || dest.Height() == 0) return;
  std::vector<std::uint8_t> keep;
  auto src = DrawSource(*bmp, keep);
  // Negative sizes are passed on as they are, which is how the mirroring reaches GDI+. A mirrored
  // copy of unchanged size is still resampled, because -10 differs from 10.
  DrawBitmap(G(FContext), *src, float(dest.Left), float(dest.Top), float(dest.Width()), float(dest.Height()), 0, 0,
             float(bmp->Width()), float(bmp->Height()), opacity / 255.0f);
  Changed();
}

void TCanvas::StretchDraw(const TRect& dest, const TGraphic* graphic, unsigned char opacity) {
  if (graphic) graphic->Draw(this, dest, opacity);
}

void TCanvas::CopyRect(const TRect& dest, const TCanvas* src, const TRect& source) {
  if (!Ready() || !src || !src->FContext || dest.IsEmpty() || source.IsEmpty()) return;
  if (src->OnBeforeDraw) src->OnBeforeDraw();  // a 24-bit bitmap brings its surface up to date
  // The source is read straight from the surface, so source counts in surface pixels and ignores
  // the other canvas's translation and clip; dest follows this canvas's own.
  TWinSurface* s = Ctx(src->FContext)->Target;
  Gdiplus::Graphics& g = G(FContext);
  const Gdiplus::GraphicsState state = g.Save();
  // Alpha is copied along with the colours instead of being blended over what is there.
  g.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
  DrawBitmap(g, *s->Bitmap, float(dest.Left), float(dest.Top), float(dest.Width()), float(dest.Height()),
             float(source.Left), float(source.Top), float(source.Width()), float(source.Height()), 1.0f);
  g.Restore(state);
  Changed();
}

// The state is saved before the clip is narrowed, and PopClip returns to it. As the state includes
// the transformation, a Translate made after the push is undone by the same pop. Clips only ever
// shrink while nested.
void TCanvas::PushClip(const TRect& r) {
  if (!Ready()) return;
  TWinContext* c = Ctx(FContext);
  c->States.push_back(c->G->Save());
  c->G->IntersectClip(Gdiplus::Rect(r.Left, r.Top, std::max(0, r.Width()), std::max(0, r.Height())));
  ++FClipDepth;
}

void TCanvas::PushClip(const std::vector<TRect>& rects) {
  if (!Ready()) return;
  TWinContext* c = Ctx(FContext);
  c->States.push_back(c->G->Save());
  Gdiplus::Region area;
  // A new GDI+ region covers everything, so it has to be emptied before rectangles are added. With
  // no rectangles it stays empty and nothing is drawn until the pop.
  area.MakeEmpty();
  for (const TRect& r : rects) area.Union(Gdiplus::Rect(r.Left, r.Top, std::max(0, r.Width()), std::max(0, r.Height())));
  c->G->IntersectClip(&area);
  ++FClipDepth;
}

void TCanvas::PushSurfaceClip(const TRect& r) {
  if (!Ready()) return;
  TWinContext* c = Ctx(FContext);
  c->States.push_back(c->G->Save());
  // Resetting the transformation first makes r count in surface pixels: after Translate(100, 50),
  // a rectangle at 0, 0 still means the surface's corner. Drawing stays in surface coordinates
  // until PopClip.
  c->G->ResetTransform();
  c->G->IntersectClip(Gdiplus::Rect(r.Left, r.Top, std::max(0, r.Width()), std::max(0, r.Height())));
  ++FClipDepth;
}

void TCanvas::Translate(int dx, int dy) {
  // Shifts add up: two calls with 10 move the origin by 20. They are undone by an opposite call or
  // by popping a clip pushed earlier.
  if (Ready()) G(FContext).TranslateTransform(float(dx), float(dy));
}

void TCanvas::PopClip() {
  // A pop without a matching push does nothing.
  if (!Ready() || FClipDepth == 0) return;
  TWinContext* c = Ctx(FContext);
  if (!c->States.empty()) {
    c->G->Restore(c->States.back());
    c->States.pop_back();
  }
  --FClipDepth;
}

void TCanvas::DrawReplacing(int x, int y, const TBitmap* bmp) {
  if (!Ready() || !bmp || bmp->Width() == 0 || bmp->Height() == 0) return;
  std::vector<std::uint8_t> keep;
  auto src = DrawSource(*bmp, keep);
  Gdiplus::Graphics& g = G(FContext);
  const Gdiplus::GraphicsState state = g.Save();
  // Transparent source pixels overwrite the target too, where Draw would leave it showing.
  g.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
  const float w = float(bmp->Width()), h = float(bmp->Height());
  DrawBitmap(g, *src, float(x), float(y), w, h, 0, 0, w, h, 1.0f);
  g.Restore(state);
  Changed();
}

void TCanvas::ClearToTransparent() {
  if (!Ready()) return;
  Gdiplus::Graphics& g = G(FContext);
  const Gdiplus::GraphicsState state = g.Save();
  // Blending a colour with alpha 0 would change nothing; only replacing clears the pixels.
  g.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
  g.SetSmoothingMode(Gdiplus::SmoothingModeNone);
  Gdiplus::RectF area;
  // The fill is limited to the visible clip, so pixels outside a pushed clip keep their contents.
  g.GetVisibleClipBounds(&area);
  Gdiplus::SolidBrush none(Gdiplus::Color(0, 0, 0, 0));
  g.FillRectangle(&none, area);
  g.Restore(state);
  Changed();
}

void TCanvas::FillThroughMask(TColor color, const std::uint8_t* mask, int width, int height, int stride) {
  if (!Ready() || !mask || width <= 0 || height <= 0) return;
  // The colour at each mask byte's coverage, premultiplied.
  const TColor rgb = ColorToRGB(color);
  const unsigned r = rgb & 0xFF, gr = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
  std::vector<std::uint8_t> px(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Mask rows are stride bytes apart, which may be more than width, while the rows of px are
      // tightly packed.
      const unsigned a = mask[static_cast<size_t>(y) * stride + x];
      std::uint8_t* o = &px[(static_cast<size_t>(y) * width + x) * 4];
      // Scales with rounding: 200 at coverage 128 gives (25600 + 127) / 255 = 100. A channel of
      // 255 comes out equal to the coverage, so no channel exceeds its alpha, as the premultiplied
      // format requires.
      o[0] = static_cast<std::uint8_t>((b * a + 127) / 255);
      o[1] = static_cast<std::uint8_t>((gr * a + 127) / 255);
      o[2] = static_cast<std::uint8_t>((r * a + 127) / 255);
      o[3] = static_cast<std::uint8_t>(a);
    }
  Gdiplus::Bitmap m(width, height, width * 4, PixelFormat32bppPARGB, px.data());
  DrawBitmap(G(FContext), m, 0, 0, float(width), float(height), 0, 0, float(width), float(height), 1.0f);
  Changed();
}

// Rounds outward so that partly covered pixels count: 0.25 to 9.5 becomes 0 to 10. Without a
// context the rectangle is empty.
TRect TCanvas::ClipRect() const {
  if (!FContext) return {};
  Gdiplus::RectF r;
  Ctx(FContext)->G->GetVisibleClipBounds(&r);
  return {static_cast<int>(std::floor(r.X)), static_cast<int>(std::floor(r.Y)), static_cast<int>(std::ceil(r.X + r.Width)),
          static_cast<int>(std::ceil(r.Y + r.Height))};
}

}  // namespace gfx
