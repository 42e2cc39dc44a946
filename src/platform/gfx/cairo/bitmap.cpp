/*
 * Stores a bitmap's pixels in a Cairo image surface and, for the 24-bit format, also in packed
 * rows of three bytes per pixel. FPackedFresh tells which of those two copies is current: ScanLine
 * moves the pixels to the packed rows, Surface moves them back, and each conversion flips the
 * flag. Recreate replaces the surface, carries over the pixels that fit and binds the canvas to a
 * new context. Drawing code gets its pixels from DrawSource, which settles transparency and alpha
 * and returns a surface the caller must destroy.
 */
#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/gfx/cairo/handles.h"
#include "platform/gfx/graphics.h"

namespace gfx {

using namespace cairo;

// Turns out into a premultiplied 32-bit copy of the same size. An empty bitmap stops after the
// size and formats are set.
void TBitmap::RenderTo(TBitmap& out) const {
  out.SetPixelFormat(TPixelFormat::pf32bit);
  out.SetSize(FWidth, FHeight);
  out.SetAlphaFormat(TAlphaFormat::afPremultiplied);
  if (Empty()) return;
  cairo_surface_t* src = DrawSource(*this);
  cairo_t* cr = cairo_create(SurfaceOf(out));
  // Replaces the pixels, alpha included; blending would let what out held before show through
  // transparent parts.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, src, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(src);
  cairo_surface_mark_dirty(SurfaceOf(out));
}

namespace {
constexpr long long kMaxBitmapPixels = 1LL << 28;  // 1 GiB of 32-bit pixels
// Rounds a row up to a multiple of four bytes: 5 pixels need 15 bytes and take 16, while 4 pixels
// need 12 and take 12.
int PackedRowBytes(int w) { return ((w * 3) + 3) & ~3; }
}  // namespace

// The canvas drops its context first, because that context draws on the surface released next.
TBitmap::~TBitmap() {
  FCanvas->SetHandle(nullptr);
  if (FSurface) cairo_surface_destroy(CairoSurface(FSurface));
}

// Changes size or format and keeps the overlapping top-left part of the picture. Negative sizes
// become zero. Both exceptions leave the bitmap with its old size, format and pixels.
void TBitmap::Recreate(int w, int h, TPixelFormat f) {
  w = std::max(0, w);
  h = std::max(0, h);
  // The product is taken in 64 bits, since 65535 x 65535 doesn't fit an int. 16384 x 16384 is
  // exactly the limit and still passes.
  if (static_cast<long long>(w) * h > kMaxBitmapPixels || w > 65535 || h > 65535)
    throw EInvalidGraphic("Bitmap too large: " + std::to_string(w) + " x " + std::to_string(h));
  // The old pixels, as 32-bit rows, to carry over what fits.
  if (FPixelFormat == TPixelFormat::pf24bit) SyncToSurface();
  cairo_surface_t* old = CairoSurface(FSurface);
  FSurface = nullptr;
  // Cairo refuses zero-sized surfaces on some paths; an empty bitmap keeps a 1 x 1 one.
  cairo_surface_t* s = cairo_image_surface_create(f == TPixelFormat::pf24bit ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32,
                                                  std::max(1, w), std::max(1, h));
  // The old surface goes back in place; width, height and format haven't been touched yet, so they
  // still describe it.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    FSurface = SurfaceHandle(old);
    throw EInvalidGraphic("Out of memory for a " + std::to_string(w) + " x " + std::to_string(h) + " bitmap");
  }
  if (old) {
    cairo_surface_flush(old);
    cairo_surface_flush(s);
    // Going from 100 x 50 to 80 x 60 copies 80 x 50 pixels. The ten new rows keep the zeros Cairo
    // fills a new surface with.
    int cw = std::min(w, FWidth), ch = std::min(h, FHeight);
    const unsigned char* src = cairo_image_surface_get_data(old);
    unsigned char* dst = cairo_image_surface_get_data(s);
    int ss = cairo_image_surface_get_stride(old), ds = cairo_image_surface_get_stride(s);
    bool toOpaque = f == TPixelFormat::pf24bit || FPixelFormat == TPixelFormat::pf24bit;
    for (int y = 0; y < ch; ++y) {
      // Both surface formats use four bytes per pixel, so rows copy unchanged; the strides may
      // differ, so each side steps by its own.
      std::memcpy(dst + y * ds, src + y * ss, size_t(cw) * 4);
      if (toOpaque)
        for (int x = 0; x < cw; ++x) dst[y * ds + x * 4 + 3] = 0xFF;  // converted pixels are opaque
    }
    cairo_surface_mark_dirty(s);
    cairo_surface_destroy(old);
  }
  FSurface = SurfaceHandle(s);
  FWidth = w;
  FHeight = h;
  FPixelFormat = f;
  FPacked.clear();
  FPackedFresh = false;
  if (f == TPixelFormat::pf24bit) {
    // SyncToPacked reads the new size and format and returns early when the flag is set, so it
    // must come after the assignments and the reset above.
    FPacked.assign(size_t(PackedRowBytes(w)) * size_t(h), 0);
    SyncToPacked();
  }
  cairo_t* cr = cairo_create(CairoSurface(FSurface));
  if (w == 0 || h == 0) {
    cairo_rectangle(cr, 0, 0, 0, 0);
    cairo_clip(cr);
  }
  // The canvas takes its own reference, so this one is released right after. Clips pushed on the
  // old context are gone after a resize.
  FCanvas->SetHandle(ContextHandle(cr));
  cairo_destroy(cr);
}

// Packed bytes run blue, green, red: 10 20 30 (hex) becomes 0xFF302010. Afterwards the surface is
// the current copy, and writes through an older ScanLine pointer are overwritten by the next
// SyncToPacked, so fetch the line again after drawing.
void TBitmap::SyncToSurface() const {
  if (FPixelFormat != TPixelFormat::pf24bit || !FPackedFresh || !FSurface) return;
  cairo_surface_flush(CairoSurface(FSurface));
  unsigned char* dst = cairo_image_surface_get_data(CairoSurface(FSurface));
  int ds = cairo_image_surface_get_stride(CairoSurface(FSurface)), rb = PackedRowBytes(FWidth);
  for (int y = 0; y < FHeight; ++y) {
    const std::uint8_t* r = &FPacked[size_t(y) * rb];
    auto* out = reinterpret_cast<std::uint32_t*>(dst + y * ds);
    for (int x = 0; x < FWidth; ++x)
      out[x] = 0xFF000000u | (std::uint32_t(r[x * 3 + 2]) << 16) | (std::uint32_t(r[x * 3 + 1]) << 8) | r[x * 3];
  }
  cairo_surface_mark_dirty(CairoSurface(FSurface));
  FPackedFresh = false;
}

// The reverse step: 0xFF302010 becomes 10 20 30 and the top byte is dropped. Padding at the row
// end isn't written.
void TBitmap::SyncToPacked() const {
  if (FPixelFormat != TPixelFormat::pf24bit || FPackedFresh || !FSurface) return;
  cairo_surface_flush(CairoSurface(FSurface));
  const unsigned char* src = cairo_image_surface_get_data(CairoSurface(FSurface));
  int ss = cairo_image_surface_get_stride(CairoSurface(FSurface)), rb = PackedRowBytes(FWidth);
  for (int y = 0; y < FHeight; ++y) {
    const auto* in = reinterpret_cast<const std::uint32_t*>(src + y * ss);
    std::uint8_t* r = &FPacked[size_t(y) * rb];
    for (int x = 0; x < FWidth; ++x) {
      r[x * 3] = in[x] & 0xFF;
      r[x * 3 + 1] = (in[x] >> 8) & 0xFF;
      r[x * 3 + 2] = (in[x] >> 16) & 0xFF;
    }
  }
  FPackedFresh = true;
}

// Distance between ScanLine rows, which for 24-bit differs from Stride: 5 pixels take 16 packed
// bytes but at least 20 on the surface.
int TBitmap::RowBytes() const {
  return FPixelFormat == TPixelFormat::pf24bit ? PackedRowBytes(FWidth) : cairo_image_surface_get_stride(CairoSurface(FSurface));
}

// For 24-bit the packed rows become the current copy, so what the caller writes reaches the
// surface at the next SyncToSurface.
std::uint8_t* TBitmap::ScanLine(int y) {
  if (y < 0 || y >= FHeight) throw EInvalidGraphic("Scan line index out of range");
  if (FPixelFormat == TPixelFormat::pf24bit) {
    SyncToPacked();
    return &FPacked[size_t(y) * PackedRowBytes(FWidth)];
  }
  cairo_surface_flush(CairoSurface(FSurface));
  cairo_surface_mark_dirty(CairoSurface(FSurface));  // the caller may write
  return cairo_image_surface_get_data(CairoSurface(FSurface)) + size_t(y) * cairo_image_surface_get_stride(CairoSurface(FSurface));
}

// May still convert pixels although it is const, but skips the dirty mark because the caller can't
// write.
const std::uint8_t* TBitmap::ScanLine(int y) const {
  if (y < 0 || y >= FHeight) throw EInvalidGraphic("Scan line index out of range");
  if (FPixelFormat == TPixelFormat::pf24bit) {
    SyncToPacked();
    return &FPacked[size_t(y) * PackedRowBytes(FWidth)];
  }
  cairo_surface_flush(CairoSurface(FSurface));
  return cairo_image_surface_get_data(CairoSurface(FSurface)) + size_t(y) * cairo_image_surface_get_stride(CairoSurface(FSurface));
}

TSurface* TBitmap::Surface() const {
  if (FPixelFormat == TPixelFormat::pf24bit) SyncToSurface();  // and the caller's drawing stays there
  else cairo_surface_mark_dirty(CairoSurface(FSurface));
  return FSurface;
}

std::uint8_t* TBitmap::Bits() {
  cairo_surface_t* s = SurfaceOf(*this);
  cairo_surface_flush(s);
  return cairo_image_surface_get_data(s);
}

const std::uint8_t* TBitmap::Bits() const {
  cairo_surface_t* s = SurfaceOf(*this);
  cairo_surface_flush(s);
  return cairo_image_surface_get_data(s);
}

int TBitmap::Stride() const { return cairo_image_surface_get_stride(CairoSurface(FSurface)); }

// The result is the caller's to destroy in each case, whether it is a new surface or a further
// reference to the bitmap's own.
cairo_surface_t* cairo::DrawSource(const TBitmap& bitmap, bool keyed) {
  cairo_surface_t* s = SurfaceOf(bitmap);
  const int w = bitmap.Width(), h = bitmap.Height();
  if (keyed && bitmap.Transparent() && w > 0 && h > 0) {
    // The colour of the bottom-left pixel draws nothing; everything else is drawn opaque.
    const TColor key = bitmap.Pixel(0, h - 1);
    cairo_surface_t* c = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    unsigned char* out = cairo_image_surface_get_data(c);
    const int os = cairo_image_surface_get_stride(c);
    for (int y = 0; y < h; ++y) {
      auto* o = reinterpret_cast<std::uint32_t*>(out + y * os);
      for (int x = 0; x < w; ++x) {
        const TColor p = bitmap.Pixel(x, y);
        // TColor has red in the low byte and Cairo has blue there, so the two swap: 0x00302010
        // becomes 0xFF102030.
        o[x] = p == key ? 0 : 0xFF000000u | (p & 0xFF) << 16 | (p & 0xFF00) | (p >> 16 & 0xFF);
      }
    }
    cairo_surface_mark_dirty(c);
    return c;
  }
  if (bitmap.PixelFormat() == TPixelFormat::pf24bit || bitmap.AlphaFormat() == TAlphaFormat::afPremultiplied)
    return cairo_surface_reference(s);
  cairo_surface_flush(s);
  int stride = cairo_image_surface_get_stride(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  // This surface borrows the bitmap's memory without owning it, so it must be destroyed before the
  // bitmap is resized or freed.
  if (bitmap.AlphaFormat() == TAlphaFormat::afIgnored)  // the same memory, read as opaque
    return cairo_image_surface_create_for_data(data, CAIRO_FORMAT_RGB24, std::max(1, w), std::max(1, h),
                                               stride);
  // Straight alpha: a premultiplied copy.
  cairo_surface_t* c = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, w), std::max(1, h));
  unsigned char* out = cairo_image_surface_get_data(c);
  int os = cairo_image_surface_get_stride(c);
  for (int y = 0; y < h; ++y) {
    const auto* in = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    auto* o = reinterpret_cast<std::uint32_t*>(out + y * os);
    for (int x = 0; x < w; ++x) {
      std::uint32_t a = in[x] >> 24;
      // Scales a channel by alpha, rounded to nearest: 200 at alpha 128 gives (25600 + 127) / 255
      // = 100. A channel of 255 gives exactly the alpha, so no channel exceeds it, as
      // premultiplied pixels require.
      auto mul = [a](std::uint32_t v) { return (v * a + 127) / 255; };
      o[x] = (a << 24) | (mul((in[x] >> 16) & 255) << 16) | (mul((in[x] >> 8) & 255) << 8) | mul(in[x] & 255);
    }
  }
  cairo_surface_mark_dirty(c);
  return c;
}

// Writes what DrawSource yields, so ignored alpha is saved as opaque. The surface is released
// whether or not writing succeeded.
bool TBitmap::SaveToPNG(const std::string& path) const {
  cairo_surface_t* s = DrawSource(*this);
  bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

}  // namespace gfx
