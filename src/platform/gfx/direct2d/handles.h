// The Windows drawing backend's view of the drawing layer's opaque handles. A bitmap's surface is
// its pixel memory (premultiplied B, G, R, A rows; an opaque one's alpha is not read) with a GDI+
// bitmap over it; a canvas's context is a GDI+ graphics object drawing into a surface, with the
// states its clips and translations push. GDI+ rather than Direct2D: under Wine, Direct2D needs a
// display and takes 1.5-2 s to its first drawing, and 2-6 ms for a row that GDI+ draws in
// 0.4-0.6 ms (bench/windows/drawing_bench.cpp); the component library's shapes are GDI+'s anyway.
#pragma once

#include "platform/gfx/graphics.h"

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <memory>
#include <vector>

// The canvas's own methods, not the header's aliases of the wide text functions.
#undef TextOut
#undef DrawText

namespace gfx::win {

// GDI+ started once for the process (and left running to its end).
void EnsureGdiplus();

struct TWinSurface {
  TWinSurface(int width, int height, bool opaque);
  int Width, Height, Stride;
  bool Opaque;  // a 24-bit bitmap's: its alpha byte is not read
  std::vector<std::uint8_t> Pixels;
  std::unique_ptr<Gdiplus::Bitmap> Bitmap;  // over Pixels
  int Refs = 1;
  void Ref() { ++Refs; }
  void Unref() {
    if (--Refs == 0) delete this;
  }
};

struct TWinContext {
  explicit TWinContext(TWinSurface* target);
  ~TWinContext();
  TWinSurface* Target;
  std::unique_ptr<Gdiplus::Graphics> G;
  std::vector<Gdiplus::GraphicsState> States;
  int Refs = 1;
  void Ref() { ++Refs; }
  void Unref() {
    if (--Refs == 0) delete this;
  }
};

inline TWinContext* Ctx(TDrawContext* c) { return reinterpret_cast<TWinContext*>(c); }
inline TDrawContext* ContextHandle(TWinContext* c) { return reinterpret_cast<TDrawContext*>(c); }
inline TWinSurface* Surf(TSurface* s) { return reinterpret_cast<TWinSurface*>(s); }
inline TSurface* SurfaceHandle(TWinSurface* s) { return reinterpret_cast<TSurface*>(s); }
inline TWinSurface* SurfaceOf(const TBitmap& b) { return Surf(b.Surface()); }

inline Gdiplus::Color ColorOf(TColor c, std::uint8_t alpha = 255) {
  const TColor rgb = ColorToRGB(c);
  return Gdiplus::Color(alpha, rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

// A GDI+ bitmap that draws the bitmap as its alpha format says (opaque when alpha is ignored,
// straight alpha read as such), with its transparent colour keyed out when it is Transparent and
// keyed is asked for. Over the bitmap's own pixels where it can be, else over the copy in keep.
std::unique_ptr<Gdiplus::Bitmap> DrawSource(const TBitmap& bitmap, std::vector<std::uint8_t>& keep, bool keyed = true);

// Draws src's (sx, sy, sw, sh) into (dx, dy, dw, dh) on g: an exact copy when the sizes are the
// same, else smoothly scaled with mirrored edges; at opacity 0..1.
void DrawBitmap(Gdiplus::Graphics& g, Gdiplus::Bitmap& src, float dx, float dy, float dw, float dh, float sx, float sy,
                float sw, float sh, float opacity);

}  // namespace gfx::win
