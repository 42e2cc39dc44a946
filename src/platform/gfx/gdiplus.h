// A small anti-aliased 2D API in the shape the painting code expects: a graphics object on a canvas
// with smoothing, pixel-offset and interpolation modes, solid brushes, pens with fractional widths,
// paths of arcs and lines, and image drawing with an opacity matrix and mirrored edge wrapping. The
// graphics backend draws it (gfx/cairo here).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/gfx/graphics.h"

namespace gfx {

// $AARRGGBB.
using TGPARGB = std::uint32_t;
inline TGPARGB MakeARGB(std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return (TGPARGB(a) << 24) | (TGPARGB(r) << 16) | (TGPARGB(g) << 8) | b;
}

enum class TGPSmoothingMode { Default, HighSpeed, HighQuality, None, AntiAlias };
enum class TGPPixelOffsetMode { Default, HighSpeed, HighQuality, None, Half };
enum class TGPInterpolationMode {
  Default, LowQuality, HighQuality, Bilinear, Bicubic, NearestNeighbor, HighQualityBilinear, HighQualityBicubic
};
enum class TGPFillMode { Alternate, Winding };
enum class TGPWrapMode { Tile, TileFlipX, TileFlipY, TileFlipXY, Clamp };

struct TGPRectF {
  float X = 0, Y = 0, Width = 0, Height = 0;
};

class TGPBrush {
 public:
  virtual ~TGPBrush() = default;
  virtual TGPARGB Color() const = 0;
};

class TGPSolidBrush : public TGPBrush {
 public:
  explicit TGPSolidBrush(TGPARGB c) : FColor(c) {}
  TGPARGB Color() const override { return FColor; }

 private:
  TGPARGB FColor;
};

class TGPPen {
 public:
  TGPPen(TGPARGB c, float width) : FColor(c), FWidth(width) {}
  TGPARGB Color() const { return FColor; }
  float Width() const { return FWidth; }

 private:
  TGPARGB FColor;
  float FWidth;
};

class TGPPath {
 public:
  explicit TGPPath(TGPFillMode mode = TGPFillMode::Alternate) : FMode(mode) {}
  // An elliptical arc in the box (x, y, w, h) from startAngle, sweeping sweepAngle degrees
  // clockwise; joined to the figure by a straight line.
  void AddArc(float x, float y, float w, float h, float startAngle, float sweepAngle);
  void AddLine(float x1, float y1, float x2, float y2);
  void CloseFigure();
  TGPFillMode FillMode() const { return FMode; }

  // What the figure was made of, in order: an arc's box and angles, a line's ends.
  struct Op {
    enum { Arc, Line, Close } kind;
    float a, b, c, d, e, f;
  };
  const std::vector<Op>& Ops() const { return FOps; }

 private:
  friend class TGPGraphics;
  TGPFillMode FMode;
  std::vector<Op> FOps;
};

class TGPImageAttributes {
 public:
  // Only the alpha scale of a 5 x 5 colour matrix is honoured (entry [3][3]).
  void SetColorMatrixAlpha(float alpha) { FAlpha = alpha; }
  void SetWrapMode(TGPWrapMode mode) { FWrap = mode; }
  float Alpha() const { return FAlpha; }
  TGPWrapMode WrapMode() const { return FWrap; }

 private:
  float FAlpha = 1;
  TGPWrapMode FWrap = TGPWrapMode::Clamp;
};

// Draws on the canvas's current context; the canvas keeps its own state.
class TGPGraphics {
 public:
  explicit TGPGraphics(TCanvas* canvas);
  ~TGPGraphics();
  TGPGraphics(const TGPGraphics&) = delete;
  TGPGraphics& operator=(const TGPGraphics&) = delete;

  void SetSmoothingMode(TGPSmoothingMode m) { FSmoothing = m; }
  void SetPixelOffsetMode(TGPPixelOffsetMode m) { FPixelOffset = m; }
  void SetInterpolationMode(TGPInterpolationMode m) { FInterpolation = m; }

  void FillRectangle(const TGPBrush& brush, const TGPRectF& r);
  void FillEllipse(const TGPBrush& brush, const TGPRectF& r);
  void DrawEllipse(const TGPPen& pen, const TGPRectF& r);
  void FillPath(const TGPBrush& brush, const TGPPath& path);
  void DrawPath(const TGPPen& pen, const TGPPath& path);
  // The source rectangle of the bitmap stretched into dest, with optional attributes. With
  // asPremultiplied a 32-bit bitmap's bytes are taken as premultiplied whatever its alpha format.
  void DrawImage(const TBitmap& bmp, const TGPRectF& dest, const TGPRectF& src,
                 const TGPImageAttributes* attributes = nullptr, bool asPremultiplied = false);

 private:
  void Begin();  // antialias and pixel offset for vector drawing
  void End();
  // Emits a shape and fills it (strokeWidth < 0) or strokes it.
  void Render(const std::function<void()>& shape, TGPARGB color, float strokeWidth);
  void SetColor(TGPARGB c);
  void Ellipse(const TGPRectF& r);
  void Path(const TGPPath& p);
  TCanvas* FCanvas;
  TDrawContext* FContext;
  TGPSmoothingMode FSmoothing = TGPSmoothingMode::Default;
  TGPPixelOffsetMode FPixelOffset = TGPPixelOffsetMode::Default;
  TGPInterpolationMode FInterpolation = TGPInterpolationMode::Default;
};

}  // namespace gfx
