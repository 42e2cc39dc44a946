// The component library's 2D API on GDI+ itself: its modes mean what GDI+'s mean.
#include "platform/gfx/gdiplus.h"

#include <memory>
#include <vector>

#include "platform/gfx/direct2d/handles.h"

namespace gfx {

using namespace win;

namespace {
// Draws shapes, paths and images by turning the layer's colours, rectangles and paths into GDI+
// objects that last for one call. The drawing goes to the GDI+ graphics of the canvas's context,
// on which the object holds a reference from construction to destruction. Each drawing method
// first checks that there is a context, then puts a TModes on the stack to apply the current
// smoothing, pixel offset and interpolation until it returns. Without a canvas or a handle the
// drawing methods do nothing.
Gdiplus::Color ArgbOf(TGPARGB c) { return Gdiplus::Color(static_cast<Gdiplus::ARGB>(c)); }
Gdiplus::RectF RectOf(const TGPRectF& r) { return Gdiplus::RectF(r.X, r.Y, r.Width, r.Height); }

// Replays the operations in their recorded order, which matters because GDI+ joins each new piece
// to the end of the open figure with a straight line. Close ends that figure, so the next piece
// starts a separate one.
void Build(const TGPPath& path, Gdiplus::GraphicsPath& p) {
  for (const auto& op : path.Ops()) {
    // An arc without a positive width and height matches no branch and adds nothing. The last two
    // values are the start and sweep angles in degrees.
    if (op.kind == TGPPath::Op::Arc && op.c > 0 && op.d > 0) p.AddArc(op.a, op.b, op.c, op.d, op.e, op.f);
    else if (op.kind == TGPPath::Op::Line) p.AddLine(op.a, op.b, op.c, op.d);
    else if (op.kind == TGPPath::Op::Close) p.CloseFigure();
  }
}
}  // namespace

TGPGraphics::TGPGraphics(TCanvas* canvas) : FCanvas(canvas), FContext(canvas ? canvas->Handle() : nullptr) {
  if (FContext) {
    // The reference is taken before the handler runs, so the context survives even if the handler
    // makes its other holders let go.
    Ctx(FContext)->Ref();
    // Runs once per graphics object, not once per drawing. FCanvas cannot be null here, since a
    // context comes only from a canvas.
    if (FCanvas->OnBeforeDraw) FCanvas->OnBeforeDraw();
  }
}

TGPGraphics::~TGPGraphics() {
  if (FContext) Ctx(FContext)->Unref();
}

namespace {
// The graphics object's modes for one operation, put back after it.
class TModes {
 public:
  // The state is saved in the initialiser list, before the body changes a mode, so the destructor
  // brings back what the caller had.
  TModes(Gdiplus::Graphics& g, TGPSmoothingMode s, TGPPixelOffsetMode p, TGPInterpolationMode i) : FG(g), FState(g.Save()) {
    // High quality is anti-aliasing, said as such (Wine's GDI+ reads only the latter).
    g.SetSmoothingMode(s == TGPSmoothingMode::HighQuality ? Gdiplus::SmoothingModeAntiAlias
                                                           : static_cast<Gdiplus::SmoothingMode>(static_cast<int>(s)));
    // A plain cast, so the enum's numbers must stay equal to GDI+'s.
    g.SetPixelOffsetMode(static_cast<Gdiplus::PixelOffsetMode>(static_cast<int>(p)));
    // Indexed by the enum's number without a range check: the order must follow
    // TGPInterpolationMode, and a value past 7 would read beyond the table. Value 5, for example,
    // gives nearest neighbour.
    const Gdiplus::InterpolationMode modes[] = {
        Gdiplus::InterpolationModeDefault,        Gdiplus::InterpolationModeLowQuality,
        Gdiplus::InterpolationModeHighQuality,    Gdiplus::InterpolationModeBilinear,
        Gdiplus::InterpolationModeBicubic,        Gdiplus::InterpolationModeNearestNeighbor,
        Gdiplus::InterpolationModeHighQualityBilinear, Gdiplus::InterpolationModeHighQualityBicubic};
    g.SetInterpolationMode(modes[static_cast<int>(i)]);
  }
  ~TModes() { FG.Restore(FState); }
  // A copy would restore the same saved state a second time.
  TModes(const TModes&) = delete;
  TModes& operator=(const TModes&) = delete;

 private:
  Gdiplus::Graphics& FG;
  Gdiplus::GraphicsState FState;
};
}  // namespace

void TGPGraphics::FillRectangle(const TGPBrush& brush, const TGPRectF& r) {
  if (!FContext || r.Width <= 0 || r.Height <= 0) return;
  TModes m(*Ctx(FContext)->G, FSmoothing, FPixelOffset, FInterpolation);
  Gdiplus::SolidBrush b(ArgbOf(brush.Color()));
  Ctx(FContext)->G->FillRectangle(&b, RectOf(r));
}

void TGPGraphics::FillEllipse(const TGPBrush& brush, const TGPRectF& r) {
  if (!FContext || r.Width <= 0 || r.Height <= 0) return;
  TModes m(*Ctx(FContext)->G, FSmoothing, FPixelOffset, FInterpolation);
  Gdiplus::SolidBrush b(ArgbOf(brush.Color()));
  Ctx(FContext)->G->FillEllipse(&b, RectOf(r));
}

void TGPGraphics::DrawEllipse(const TGPPen& pen, const TGPRectF& r) {
  if (!FContext || r.Width <= 0 || r.Height <= 0) return;
  TModes m(*Ctx(FContext)->G, FSmoothing, FPixelOffset, FInterpolation);
  // GDI+ centres the line on the outline, so a pen 4 wide reaches 2 beyond the rectangle on each
  // side.
  Gdiplus::Pen p(ArgbOf(pen.Color()), pen.Width());
  Ctx(FContext)->G->DrawEllipse(&p, RectOf(r));
}

void TGPGraphics::FillPath(const TGPBrush& brush, const TGPPath& path) {
  if (!FContext) return;
  TModes m(*Ctx(FContext)->G, FSmoothing, FPixelOffset, FInterpolation);
  // The fill mode decides where figures overlap: with one circle inside another, both drawn in the
  // same direction, Winding fills the whole and Alternate leaves the inner one as a hole. Filling
  // treats an open figure as closed.
  Gdiplus::GraphicsPath p(path.FillMode() == TGPFillMode::Winding ? Gdiplus::FillModeWinding : Gdiplus::FillModeAlternate);
  Build(path, p);
  Gdiplus::SolidBrush b(ArgbOf(brush.Color()));
  Ctx(FContext)->G->FillPath(&b, &p);
}

void TGPGraphics::DrawPath(const TGPPen& pen, const TGPPath& path) {
  if (!FContext) return;
  TModes m(*Ctx(FContext)->G, FSmoothing, FPixelOffset, FInterpolation);
  Gdiplus::GraphicsPath p(path.FillMode() == TGPFillMode::Winding ? Gdiplus::FillModeWinding : Gdiplus::FillModeAlternate);
  // Unlike filling, stroking does not close an open figure; its last side is drawn only if the
  // path has a Close.
  Build(path, p);
  Gdiplus::Pen line(ArgbOf(pen.Color()), pen.Width());
  Ctx(FContext)->G->DrawPath(&line, &p);
}

void TGPGraphics::DrawImage(const TBitmap& bmp, const TGPRectF& dest, const TGPRectF& src,
                            const TGPImageAttributes* attributes, bool asPremultiplied) {
  // A negative destination width or height draws the image mirrored along that axis.
  if (!FContext || bmp.Width() == 0 || bmp.Height() == 0 || dest.Width == 0 || dest.Height == 0 || src.Width <= 0 ||
      src.Height <= 0)
    return;
  Gdiplus::Graphics& g = *Ctx(FContext)->G;
  TModes m(g, FSmoothing, FPixelOffset, FInterpolation);
  // The bitmap's pixels as they are: a bitmap's transparent colour is the canvas's business; a
  // 24-bit bitmap has no alpha to take as premultiplied and is drawn opaque.
  std::vector<std::uint8_t> keep;
  // The first case wraps the bitmap's own memory without copying, so bmp must outlive s; the cast
  // is there because the constructor takes a non-const pointer. In the other case the pixels may
  // lie in keep, which is declared before s and so is destroyed after it.
  std::unique_ptr<Gdiplus::Bitmap> s =
      asPremultiplied && bmp.PixelFormat() != TPixelFormat::pf24bit
          ? std::make_unique<Gdiplus::Bitmap>(bmp.Width(), bmp.Height(), bmp.Stride(), PixelFormat32bppPARGB,
                                              const_cast<std::uint8_t*>(bmp.Bits()))
          : DrawSource(bmp, keep, false);
  Gdiplus::ImageAttributes a;
  const float alpha = attributes ? attributes->Alpha() : 1.0f;
  // The matrix scales only the alpha: at 0.5 a pixel's alpha of 200 becomes 100. At 1 or more no
  // matrix is set and the image keeps its own alpha.
  if (alpha < 1.0f) {
    Gdiplus::ColorMatrix cm = {{{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, alpha, 0}, {0, 0, 0, 0, 1}}};
    a.SetColorMatrix(&cm);
  }
  const TGPWrapMode wrap = attributes ? attributes->WrapMode() : TGPWrapMode::Clamp;
  // Also indexed by the enum's number, so the order must follow TGPWrapMode, from 0 for Tile to 4
  // for Clamp.
  const Gdiplus::WrapMode modes[] = {Gdiplus::WrapModeTile, Gdiplus::WrapModeTileFlipX, Gdiplus::WrapModeTileFlipY,
                                     Gdiplus::WrapModeTileFlipXY, Gdiplus::WrapModeClamp};
  a.SetWrapMode(modes[static_cast<int>(wrap)]);
  // The source rectangle is in bitmap pixels and is stretched to fill dest: a source 10 wide drawn
  // into 20 is doubled, and into -20 doubled and mirrored.
  g.DrawImage(s.get(), RectOf(dest), src.X, src.Y, src.Width, src.Height, Gdiplus::UnitPixel, &a);
}

}  // namespace gfx
