// Bitmaps on Windows: pixel memory of the program's own with a GDI+ bitmap over it.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/gfx/direct2d/handles.h"
#include "platform/gfx/pictures.h"

namespace gfx {

using namespace win;

namespace win {

// Keeps a bitmap's pixels in memory the program owns and lays GDI+ objects over it, so drawing and
// direct pixel access work on the same bytes. A 24-bit bitmap also has a packed copy with three
// bytes a pixel, and FPackedFresh tells which of the two copies is current; the two Sync methods
// carry changes across. Recreate replaces surface, packed copy and canvas context together
// whenever size or format changes. GDI+ has to be started before the first of its objects is made,
// so the surface's constructor sees to that, once per process.
void EnsureGdiplus() {
  static std::once_flag once;
  std::call_once(once, [] {
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartup(&token, &input, nullptr);
  });
}

// Sides are at least 1, so an empty bitmap still has a valid surface of one pixel. The GDI+ bitmap
// points into Pixels and does not copy it: the vector must not be resized while the bitmap lives.
TWinSurface::TWinSurface(int width, int height, bool opaque)
    : Width(std::max(1, width)), Height(std::max(1, height)), Stride(std::max(1, width) * 4), Opaque(opaque),
      Pixels(static_cast<size_t>(Stride) * static_cast<size_t>(Height), 0) {
  EnsureGdiplus();
  Bitmap = std::make_unique<Gdiplus::Bitmap>(Width, Height, Stride, opaque ? PixelFormat32bppRGB : PixelFormat32bppPARGB,
                                             Pixels.data());
}

// Holds a reference to the surface, so the pixels outlive the bitmap's own reference for as long
// as something can still draw into them.
TWinContext::TWinContext(TWinSurface* target) : Target(target) {
  Target->Ref();
  G.reset(Gdiplus::Graphics::FromImage(Target->Bitmap.get()));
  // Pixel centres at half coordinates, as the drawing code counts.
  G->SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
  G->SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
}

TWinContext::~TWinContext() {
  // The graphics object draws into the surface's bitmap, so it has to go before the reference that
  // may be the last one.
  G.reset();
  Target->Unref();
}

// The result borrows its pixels, either from keep or from the bitmap's surface; both must outlive
// it and stay unresized until the drawing is done.
std::unique_ptr<Gdiplus::Bitmap> DrawSource(const TBitmap& bitmap, std::vector<std::uint8_t>& keep, bool keyed) {
  TWinSurface* s = SurfaceOf(bitmap);
  const int w = std::max(1, bitmap.Width()), h = std::max(1, bitmap.Height());
  if (keyed && bitmap.Transparent() && bitmap.Width() > 0 && bitmap.Height() > 0) {
    // The colour of the bottom-left pixel draws nothing; everything else is drawn opaque.
    const TColor key = bitmap.Pixel(0, h - 1);
    // Starts all zero, which is fully transparent in premultiplied form, so pixels of the key
    // colour are simply skipped below.
    keep.assign(static_cast<size_t>(w) * h * 4, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const TColor p = bitmap.Pixel(x, y);
        if (p == key) continue;
        std::uint8_t* o = &keep[(static_cast<size_t>(y) * w + x) * 4];
        // TColor has red in its low byte while the memory runs blue, green, red, alpha: 0x0000FF
        // (red) is written as 0, 0, 255, 255.
        o[0] = static_cast<std::uint8_t>(p >> 16);
        o[1] = static_cast<std::uint8_t>(p >> 8);
        o[2] = static_cast<std::uint8_t>(p);
        o[3] = 255;
      }
    return std::make_unique<Gdiplus::Bitmap>(w, h, w * 4, PixelFormat32bppPARGB, keep.data());
  }
  Gdiplus::PixelFormat format = PixelFormat32bppPARGB;
  if (bitmap.PixelFormat() == TPixelFormat::pf24bit || bitmap.AlphaFormat() == TAlphaFormat::afIgnored)
    format = PixelFormat32bppRGB;  // the same memory, read as opaque
  else if (bitmap.AlphaFormat() == TAlphaFormat::afDefined)
    format = PixelFormat32bppARGB;  // straight alpha, which GDI+ reads as such
  return std::make_unique<Gdiplus::Bitmap>(w, h, s->Stride, format, s->Pixels.data());
}

void DrawBitmap(Gdiplus::Graphics& g, Gdiplus::Bitmap& src, float dx, float dy, float dw, float dh, float sx, float sy,
                float sw, float sh, float opacity) {
  Gdiplus::ImageAttributes attributes;
  if (opacity < 1.0f) {
    // Only the alpha row is scaled; an opacity of 0.5 turns a source alpha of 200 into about 100.
    Gdiplus::ColorMatrix m = {{{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, opacity, 0}, {0, 0, 0, 0, 1}}};
    attributes.SetColorMatrix(&m);
  }
  // Equal sizes are copied pixel for pixel without filtering; any other size, a negative one
  // included, is resampled.
  const bool same = dw == sw && dh == sh;
  // Samples past the border come from inside, so a scaled copy keeps its edges.
  if (!same) attributes.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
  // The graphics belongs to the caller, so its interpolation mode is put back after the call.
  const Gdiplus::InterpolationMode before = g.GetInterpolationMode();
  g.SetInterpolationMode(same ? Gdiplus::InterpolationModeNearestNeighbor : Gdiplus::InterpolationModeHighQualityBilinear);
  g.DrawImage(&src, Gdiplus::RectF(dx, dy, dw, dh), sx, sy, sw, sh, Gdiplus::UnitPixel, &attributes);
  g.SetInterpolationMode(before);
}

}  // namespace win

void TBitmap::RenderTo(TBitmap& out) const {
  out.SetPixelFormat(TPixelFormat::pf32bit);
  out.SetSize(FWidth, FHeight);
  out.SetAlphaFormat(TAlphaFormat::afPremultiplied);
  if (Empty()) return;
  std::vector<std::uint8_t> keep;
  auto src = DrawSource(*this, keep);
  TWinContext c(SurfaceOf(out));
  // Replaces the pixels instead of blending, so nothing that out held before shows through
  // transparent parts.
  c.G->SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
  DrawBitmap(*c.G, *src, 0, 0, float(FWidth), float(FHeight), 0, 0, float(FWidth), float(FHeight), 1.0f);
}

namespace {
constexpr long long kMaxBitmapPixels = 1LL << 28;  // 1 GiB of 32-bit pixels
// Rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes 16.
int PackedRowBytes(int w) { return ((w * 3) + 3) & ~3; }
}  // namespace

TBitmap::~TBitmap() {
  // The canvas lets go of its context, and with it the context's reference to the surface, before
  // the bitmap gives up its own.
  FCanvas->SetHandle(nullptr);
  if (FSurface) Surf(FSurface)->Unref();
}

// Builds the new surface before touching the old one, so a refused size or failed allocation
// leaves the bitmap with its previous picture. Negative sides count as 0.
void TBitmap::Recreate(int w, int h, TPixelFormat f) {
  w = std::max(0, w);
  h = std::max(0, h);
  if (static_cast<long long>(w) * h > kMaxBitmapPixels || w > 65535 || h > 65535)
    throw EInvalidGraphic("Bitmap too large: " + std::to_string(w) + " x " + std::to_string(h));
  // Edits made through scan lines may exist only in the packed copy; they must reach the surface
  // before its rows are copied.
  if (FPixelFormat == TPixelFormat::pf24bit) SyncToSurface();
  TWinSurface* old = Surf(FSurface);
  TWinSurface* s = nullptr;
  try {
    s = new TWinSurface(w, h, f == TPixelFormat::pf24bit);
  } catch (const std::bad_alloc&) {
    throw EInvalidGraphic("Out of memory for a " + std::to_string(w) + " x " + std::to_string(h) + " bitmap");
  }
  if (old) {
    // Only the overlap is carried over, row by row because the strides differ. Going from 10 x 10
    // to 20 x 5 keeps 10 x 5 pixels, and the rest stays zero.
    const int cw = std::min(w, FWidth), ch = std::min(h, FHeight);
    const bool toOpaque = f == TPixelFormat::pf24bit || FPixelFormat == TPixelFormat::pf24bit;
    for (int y = 0; y < ch; ++y) {
      std::uint8_t* dst = s->Pixels.data() + static_cast<size_t>(y) * s->Stride;
      std::memcpy(dst, old->Pixels.data() + static_cast<size_t>(y) * old->Stride, size_t(cw) * 4);
      if (toOpaque)
        for (int x = 0; x < cw; ++x) dst[x * 4 + 3] = 0xFF;  // converted pixels are opaque
    }
    old->Unref();
  }
  FSurface = SurfaceHandle(s);
  FWidth = w;
  FHeight = h;
  FPixelFormat = f;
  FPacked.clear();
  FPackedFresh = false;
  // Width, height and format are already the new ones here, since PackedRowBytes and SyncToPacked
  // work from them.
  if (f == TPixelFormat::pf24bit) {
    FPacked.assign(size_t(PackedRowBytes(w)) * size_t(h), 0);
    SyncToPacked();
  }
  auto* c = new TWinContext(s);
  // The surface behind an empty bitmap still has one pixel; an empty clip keeps drawing away from
  // it.
  if (w == 0 || h == 0) c->G->SetClip(Gdiplus::Rect(0, 0, 0, 0));
  FCanvas->SetHandle(ContextHandle(c));
  // The canvas took its own reference in SetHandle, so the one from creation is dropped and the
  // canvas alone keeps the context.
  c->Unref();
}

void TBitmap::SyncToSurface() const {
  if (FPixelFormat != TPixelFormat::pf24bit || !FPackedFresh || !FSurface) return;
  TWinSurface* s = Surf(FSurface);
  const int rb = PackedRowBytes(FWidth);
  for (int y = 0; y < FHeight; ++y) {
    const std::uint8_t* r = &FPacked[size_t(y) * rb];
    // Each pixel is one little-endian word with blue lowest: packed bytes 10, 20, 30 become
    // 0xFF1E140A.
    auto* out = reinterpret_cast<std::uint32_t*>(s->Pixels.data() + static_cast<size_t>(y) * s->Stride);
    for (int x = 0; x < FWidth; ++x)
      out[x] = 0xFF000000u | (std::uint32_t(r[x * 3 + 2]) << 16) | (std::uint32_t(r[x * 3 + 1]) << 8) | r[x * 3];
  }
  // From here the surface is the current copy. A pointer from an earlier ScanLine must be fetched
  // again before writing, or the next repacking overwrites those writes.
  FPackedFresh = false;
}

void TBitmap::SyncToPacked() const {
  if (FPixelFormat != TPixelFormat::pf24bit || FPackedFresh || !FSurface) return;
  const TWinSurface* s = Surf(FSurface);
  const int rb = PackedRowBytes(FWidth);
  for (int y = 0; y < FHeight; ++y) {
    const auto* in = reinterpret_cast<const std::uint32_t*>(s->Pixels.data() + static_cast<size_t>(y) * s->Stride);
    std::uint8_t* r = &FPacked[size_t(y) * rb];
    for (int x = 0; x < FWidth; ++x) {
      r[x * 3] = in[x] & 0xFF;
      r[x * 3 + 1] = (in[x] >> 8) & 0xFF;
      r[x * 3 + 2] = (in[x] >> 16) & 0xFF;
    }
  }
  FPackedFresh = true;
}

int TBitmap::RowBytes() const {
  return FPixelFormat == TPixelFormat::pf24bit ? PackedRowBytes(FWidth) : Surf(FSurface)->Stride;
}

// For 24-bit bitmaps the pointer leads into the packed copy, which stays marked as current; what
// is written there reaches the surface at the next SyncToSurface.
std::uint8_t* TBitmap::ScanLine(int y) {
  if (y < 0 || y >= FHeight) throw EInvalidGraphic("Scan line index out of range");
  if (FPixelFormat == TPixelFormat::pf24bit) {
    SyncToPacked();
    return &FPacked[size_t(y) * PackedRowBytes(FWidth)];
  }
  return Surf(FSurface)->Pixels.data() + size_t(y) * Surf(FSurface)->Stride;
}

const std::uint8_t* TBitmap::ScanLine(int y) const {
  if (y < 0 || y >= FHeight) throw EInvalidGraphic("Scan line index out of range");
  if (FPixelFormat == TPixelFormat::pf24bit) {
    SyncToPacked();
    return &FPacked[size_t(y) * PackedRowBytes(FWidth)];
  }
  return Surf(FSurface)->Pixels.data() + size_t(y) * Surf(FSurface)->Stride;
}

TSurface* TBitmap::Surface() const {
  if (FPixelFormat == TPixelFormat::pf24bit) SyncToSurface();  // and the caller's drawing stays there
  return FSurface;
}

// Gives the surface's four-byte pixels even for a 24-bit bitmap, so rows are stepped with Stride
// and not RowBytes: at width 5 that is 20 bytes against 16.
std::uint8_t* TBitmap::Bits() { return SurfaceOf(*this)->Pixels.data(); }
const std::uint8_t* TBitmap::Bits() const { return SurfaceOf(*this)->Pixels.data(); }
int TBitmap::Stride() const { return Surf(FSurface)->Stride; }

bool TBitmap::SaveToPNG(const std::string& path) const {
  if (Empty()) return false;
  // Straight R, G, B, A, as the PNG encoder takes them.
  TBitmap copy;
  RenderTo(copy);
  TBytes rgba(static_cast<size_t>(FWidth) * FHeight * 4);
  for (int y = 0; y < FHeight; ++y) {
    const std::uint8_t* in = copy.ScanLine(y);
    for (int x = 0; x < FWidth; ++x) {
      const std::uint8_t a = in[x * 4 + 3];
      // Undoes the premultiplication with rounding: value 64 at alpha 128 gives (16320 + 64) / 128
      // = 128. Alpha 0 gives 0 and avoids the division.
      auto un = [a](std::uint8_t v) { return static_cast<std::uint8_t>(a ? std::min(255, (v * 255 + a / 2) / a) : 0); };
      std::uint8_t* o = &rgba[(static_cast<size_t>(y) * FWidth + x) * 4];
      o[0] = un(in[x * 4 + 2]);
      o[1] = un(in[x * 4 + 1]);
      o[2] = un(in[x * 4]);
      o[3] = a;
    }
  }
  // Failures of encoding or writing become false; what RenderTo throws above passes on to the
  // caller.
  try {
    TPngImage png;
    png.SetPixels(FWidth, FHeight, rgba);
    png.SaveToFile(path);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace gfx
