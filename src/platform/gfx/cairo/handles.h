// The Cairo backend's view of the drawing layer's opaque handles: a canvas's context is a Cairo
// context, a bitmap's surface a Cairo image surface.
#pragma once

#include <cairo.h>

#include "platform/gfx/graphics.h"

namespace gfx::cairo {

inline cairo_t* Cr(TDrawContext* context) { return reinterpret_cast<cairo_t*>(context); }
inline TDrawContext* ContextHandle(cairo_t* cr) { return reinterpret_cast<TDrawContext*>(cr); }
inline cairo_surface_t* CairoSurface(TSurface* surface) { return reinterpret_cast<cairo_surface_t*>(surface); }
inline TSurface* SurfaceHandle(cairo_surface_t* surface) { return reinterpret_cast<TSurface*>(surface); }

// A canvas's context, or null.
inline cairo_t* CrOf(const TCanvas* canvas) { return canvas ? Cr(canvas->Handle()) : nullptr; }
// The surface with a bitmap's current pixels (see TBitmap::Surface).
inline cairo_surface_t* SurfaceOf(const TBitmap& bitmap) { return CairoSurface(bitmap.Surface()); }
// A new reference to a surface that draws the bitmap as its alpha format says (opaque when alpha
// is ignored, premultiplied when it is straight), and with its transparent colour keyed out when
// it is Transparent and keyed is asked for. The caller destroys it.
cairo_surface_t* DrawSource(const TBitmap& bitmap, bool keyed = true);

}  // namespace gfx::cairo
