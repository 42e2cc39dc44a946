// The picture codecs on the desktop's libraries: PNG through libpng, GIF through giflib, SVG
// through librsvg (drawn with Cairo), and any other picture format through gdk-pixbuf.
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/gfx/cairo/handles.h"
#include "platform/gfx/cairo/svglib.h"
#include "platform/gfx/pictures.h"

namespace gfx {

using namespace cairo;

namespace {
}  // namespace

// Decodes with libpng's simplified API, which turns the file's colour type and depth into 8-bit
// RGBA. ReadPngHeader supplies the file's own depth, colour type and transparency, which that
// conversion hides. The fields are assigned only after the decode succeeds, so a throw leaves the
// earlier picture in place.
void TPngImage::LoadFromBytes(const TBytes& data) {
  const TPngHeader header = ReadPngHeader(data);
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, data.data(), data.size()))
    throw EInvalidGraphic(std::string("PNG: ") + img.message);
  // Set after the begin call, which fills in the file's own format, and before the buffer size is
  // computed from it: a 10 by 10 picture needs 400 bytes as RGBA.
  img.format = PNG_FORMAT_RGBA;
  TBytes rgba(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, rgba.data(), 0, nullptr)) {
    std::string msg = img.message;
    png_image_free(&img);
    throw EInvalidGraphic("PNG: " + msg);
  }
  FWidth = static_cast<int>(img.width);
  FHeight = static_cast<int>(img.height);
  FBitDepth = header.BitDepth;
  FColorType = header.ColorType;
  FHasTrns = header.HasTrns;
  FTrnsPartial = header.TrnsPartial;
  FRgba = std::move(rgba);
}

TBytes TPngImage::SaveToBytes() const {
  if (Empty()) throw EInvalidGraphic("PNG: nothing to save");
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(FWidth);
  img.height = static_cast<png_uint_32>(FHeight);
  bool opaque = true;
  // Alpha is the fourth byte of a pixel, so the scan starts at 3 and steps by 4; it ends at the
  // first value other than 255.
  for (size_t i = 3; i < FRgba.size() && opaque; i += 4) opaque = FRgba[i] == 255;
  TBytes rgb;
  if (opaque) {  // no alpha channel where nothing shows through
    rgb.reserve(FRgba.size() / 4 * 3);
    for (size_t i = 0; i < FRgba.size(); i += 4) rgb.insert(rgb.end(), {FRgba[i], FRgba[i + 1], FRgba[i + 2]});
  }
  img.format = opaque ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
  const std::uint8_t* pixels = opaque ? rgb.data() : FRgba.data();
  // The first call has no buffer and only reports the size needed; the second writes the file and
  // sets size to the bytes written.
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&img, nullptr, &size, 0, pixels, 0, nullptr))
    throw EInvalidGraphic(std::string("PNG: ") + img.message);
  TBytes out(size);
  if (!png_image_write_to_memory(&img, out.data(), &size, 0, pixels, 0, nullptr))
    throw EInvalidGraphic(std::string("PNG: ") + img.message);
  out.resize(size);
  return out;
}

namespace {
std::string GifError(int code) {
  const char* s = GifErrorString(code);  // null for codes it does not know
  return std::string("GIF: ") + (s ? s : "damaged file");
}

// A read position in a borrowed buffer, which must outlive the GIF handle. pos stays at or below
// the buffer's size.
struct TGifReader {
  const TBytes* data;
  size_t pos = 0;
};
// giflib's read callback. It copies at most what is left and returns that count: with 10 bytes
// left, a request for 16 gives 10 and the next gives 0. The subtraction cannot wrap, because pos
// advances only by the clipped count.
int ReadGif(GifFileType* gif, GifByteType* buf, int len) {
  auto* r = static_cast<TGifReader*>(gif->UserData);
  size_t n = std::min(size_t(std::max(len, 0)), r->data->size() - r->pos);
  if (n > 0) std::memcpy(buf, r->data->data() + r->pos, n);
  r->pos += n;
  return static_cast<int>(n);
}

// Reads every frame the way the library's own whole-file read does, record by record, but checks
// each frame's size, and the animation's total, before its pixels are allocated (the library would
// allocate whatever a frame's header says).
void ReadGifChecked(GifFileType* gif) {
  const size_t screen = size_t(gif->SWidth) * size_t(gif->SHeight);
  size_t raster = 0;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) throw EInvalidGraphic(GifError(gif->Error));
    if (type == TERMINATE_RECORD_TYPE) return;
    if (type == EXTENSION_RECORD_TYPE) {
      int code;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) throw EInvalidGraphic(GifError(gif->Error));
      // A sub-block starts with its length, so block[0] is the size and the data begins at
      // block[1]. An extension without data gives a null block and is not stored.
      if (block && GifAddExtensionBlock(&gif->ExtensionBlockCount, &gif->ExtensionBlocks, code, block[0], &block[1]) ==
                       GIF_ERROR)
        throw std::bad_alloc();
      for (;;) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) throw EInvalidGraphic(GifError(gif->Error));
        if (!block) break;
        // Later sub-blocks are kept as separate continuation entries, in file order; Decode relies
        // on this to find the loop count in the entry after the application name.
        if (GifAddExtensionBlock(&gif->ExtensionBlockCount, &gif->ExtensionBlocks, CONTINUE_EXT_FUNC_CODE, block[0],
                                 &block[1]) == GIF_ERROR)
          throw std::bad_alloc();
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) throw EInvalidGraphic(GifError(gif->Error));
    // DGifGetImageDesc has just appended this frame, so it is the last one and ImageCount includes
    // it. The next such call may move the array, so the reference holds for this round only.
    SavedImage& frame = gif->SavedImages[gif->ImageCount - 1];
    const GifImageDesc& d = frame.ImageDesc;
    // Tested before the multiplication below, where a negative side would turn into a huge size_t.
    if (d.Width <= 0 || d.Height <= 0 || d.Width > kMaxPictureSide || d.Height > kMaxPictureSide)
      throw EInvalidGraphic("GIF: unsupported frame size " + std::to_string(d.Width) + " x " + std::to_string(d.Height));
    // Each frame becomes a canvas of the logical screen, and two more are worked on.
    const size_t pixels = size_t(d.Width) * size_t(d.Height);
    // Frame sizes are summed apart from the canvases, since a frame need not match the screen. On
    // a 100 by 100 screen the third frame brings the canvas total to (3 + 2) * 10000 = 50000
    // pixels.
    raster += pixels;
    if ((size_t(gif->ImageCount) + 2) * screen > kMaxAnimationPixels || raster > kMaxAnimationPixels)
      throw EInvalidGraphic("GIF: too large (" + std::to_string(gif->ImageCount) + " frames of " +
                            std::to_string(gif->SWidth) + " x " + std::to_string(gif->SHeight) + " pixels or more)");
    frame.RasterBits = static_cast<GifByteType*>(std::malloc(pixels));  // the library frees it
    if (!frame.RasterBits) throw std::bad_alloc();
    if (d.Interlace) {
      // Interlaced rows arrive in four passes and are stored at their final place. For a height of
      // 10 the order is 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
      static constexpr int kOffsets[] = {0, 4, 2, 1}, kJumps[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int y = kOffsets[pass]; y < d.Height; y += kJumps[pass])
          if (DGifGetLine(gif, frame.RasterBits + size_t(y) * size_t(d.Width), d.Width) == GIF_ERROR)
            throw EInvalidGraphic(GifError(gif->Error));
    } else if (DGifGetLine(gif, frame.RasterBits, static_cast<int>(pixels)) == GIF_ERROR) {
      throw EInvalidGraphic(GifError(gif->Error));
    }
    // The extensions read since the last frame are this frame's.
    frame.ExtensionBlocks = gif->ExtensionBlocks;
    frame.ExtensionBlockCount = gif->ExtensionBlockCount;
    // Ownership has moved to the frame. Clearing the file's list keeps the blocks from being freed
    // twice and starts the next frame with none.
    gif->ExtensionBlocks = nullptr;
    gif->ExtensionBlockCount = 0;
  }
}
}  // namespace

// Reads the whole file first, then composes the frames in order into full-screen pictures. The
// members change only at the end, so a throw on the way keeps the earlier animation.
void TGifImage::Decode(const TBytes& data) {
  TGifReader reader{&data};
  int err = 0;
  GifFileType* gif = DGifOpen(&reader, ReadGif, &err);
  if (!gif) throw EInvalidGraphic(GifError(err));
  // Closes the file on every way out, including the throws below, and with it frees the frames and
  // extensions read so far.
  struct TClose {
    GifFileType* g;
    ~TClose() {
      int e;
      DGifCloseFile(g, &e);
    }
  } closer{gif};
  // Must come before the frames are read: ReadGifChecked multiplies the screen's sides, and the
  // canvas below is allocated from them.
  CheckPictureSize("GIF", gif->SWidth, gif->SHeight);
  ReadGifChecked(gif);
  if (gif->ImageCount < 1) throw EInvalidGraphic("GIF: no frames");
  const int W = gif->SWidth, H = gif->SHeight;
  std::vector<TFrame> frames;
  // Both buffers live across the loop, because a frame may cover only part of the screen and
  // builds on what earlier frames left. The canvas starts fully transparent.
  TBytes canvas(size_t(W) * H * 4, 0), saved;
  int loops = 0;
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& si = gif->SavedImages[i];
    // Looks at neighbouring pairs, so the loop stops one short of the end. The count is stored low
    // byte first: data bytes 1, 5, 1 give 5 + 256 = 261.
    for (int e = 0; e + 1 < si.ExtensionBlockCount; ++e) {
      const ExtensionBlock& b = si.ExtensionBlocks[e];
      const ExtensionBlock& next = si.ExtensionBlocks[e + 1];
      if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 && std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0 &&
          next.ByteCount >= 3 && next.Bytes[0] == 1)
        loops = next.Bytes[1] | next.Bytes[2] << 8;
    }
    GraphicsControlBlock gcb;
    // These values stand for a frame without a graphics control block: no delay and no transparent
    // index.
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    gcb.DelayTime = 0;
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif, i, &gcb);
    TFrame f;
    // GIF delays are in hundredths of a second, so 7 becomes 70 ms.
    f.delayMs = std::max(0, gcb.DelayTime) * 10;
    f.disposal = gcb.DisposalMode == DISPOSE_DO_NOT      ? TGifDisposal::Keep
                 : gcb.DisposalMode == DISPOSE_BACKGROUND ? TGifDisposal::Background
                 : gcb.DisposalMode == DISPOSE_PREVIOUS   ? TGifDisposal::Previous
                                                          : TGifDisposal::Unspecified;
    const GifImageDesc& d = si.ImageDesc;
    // A frame's own colour table wins over the file's shared one. With neither, the frame is still
    // composed but sets no pixel.
    const ColorMapObject* cm = d.ColorMap ? d.ColorMap : gif->SColorMap;
    const bool drawn = cm && si.RasterBits && d.Width > 0;
    Compose(frames, std::move(f), canvas, saved, W, H, d.Left, d.Top, d.Width, d.Height, [&](int x, int y, std::uint8_t* rgb) {
      if (!drawn) return false;
      // x and y are canvas coordinates inside the frame's rectangle. For a frame 20 wide at 10, 5,
      // the point 12, 6 reads index 1 * 20 + 2 = 22. Transparent indexes and those beyond the
      // colour table leave the pixel unset.
      const int idx = si.RasterBits[size_t(y - d.Top) * d.Width + (x - d.Left)];
      if (idx == gcb.TransparentColor || idx >= cm->ColorCount) return false;
      rgb[0] = cm->Colors[idx].Red;
      rgb[1] = cm->Colors[idx].Green;
      rgb[2] = cm->Colors[idx].Blue;
      return true;
    });
  }
  FWidth = W;
  FHeight = H;
  FLoops = loops;
  FFrames = std::move(frames);
}

namespace {
// Returns a handle the caller must unref, or null with the reason in error, which may itself be
// null when the reason is not wanted.
RsvgHandle* OpenSvg(const TBytes& data, std::string* error) {
  const TRsvg* rsvg = Rsvg();
  if (!rsvg) {
    if (error) *error = "librsvg is not installed";
    return nullptr;
  }
  GError* err = nullptr;
  RsvgHandle* h = rsvg->NewFromData(data.data(), data.size(), &err);
  if (!h && error) *error = err ? err->message : "unreadable";
  if (err) g_error_free(err);
  return h;
}
}  // namespace

// Parses the data only to learn the picture's size, then keeps the source bytes; RenderTo parses
// them again for each drawing.
void TSvgImage::LoadFromBytes(const TBytes& data) {
  std::string error;
  RsvgHandle* h = OpenSvg(data, &error);
  if (!h) throw EInvalidGraphic("SVG: " + error);
  double w = 0, hgt = 0;
  // Without a usable pixel size, as when the sides are percentages, the viewBox decides: one of 24
  // by 24 gives 24 by 24. With no viewBox either, the picture is 48 by 48.
  if (!Rsvg()->IntrinsicSizeInPixels(h, &w, &hgt) || w < 1 || hgt < 1) {
    gboolean hasW, hasH, hasBox;
    RsvgLength lw, lh;
    RsvgRectangle box;
    Rsvg()->IntrinsicDimensions(h, &hasW, &lw, &hasH, &lh, &hasBox, &box);
    w = hasBox ? box.width : 48;
    hgt = hasBox ? box.height : 48;
  }
  g_object_unref(h);
  w = std::clamp(w, 1.0, 4096.0);
  hgt = std::clamp(hgt, 1.0, 4096.0);
  FData = data;
  // Rounds to the nearest pixel: 100.4 gives 100 and 100.5 gives 101.
  FWidth = static_cast<int>(w + 0.5);
  FHeight = static_cast<int>(hgt + 0.5);
}

// Sizes the bitmap before anything can fail, so an empty or unreadable picture leaves it at the
// picture's size with nothing drawn. The format is premultiplied because that is what Cairo draws
// into 32-bit surfaces.
void TSvgImage::RenderTo(TBitmap& out) const {
  out.SetPixelFormat(TPixelFormat::pf32bit);
  out.SetSize(0, 0);
  out.SetSize(FWidth, FHeight);
  out.SetAlphaFormat(TAlphaFormat::afPremultiplied);
  if (Empty()) return;
  RsvgHandle* h = OpenSvg(FData, nullptr);
  if (!h) return;
  cairo_t* cr = cairo_create(SurfaceOf(out));
  RsvgRectangle viewport{0, 0, double(FWidth), double(FHeight)};
  Rsvg()->RenderDocument(h, cr, &viewport, nullptr);
  cairo_destroy(cr);
  cairo_surface_mark_dirty(SurfaceOf(out));
  g_object_unref(h);
}

// Fills Out with the picture, keeping its proportions and cropping what overhangs equally on both
// sides. The early false returns come before Out is touched.
bool LoadPictureCovering(const std::string& Path, int Width, int Height, TBitmap& Out) {
  if (Width <= 0 || Height <= 0) return false;
  GError* err = nullptr;
  GdkPixbuf* pb = gdk_pixbuf_new_from_file(Path.c_str(), &err);
  if (!pb) {
    g_clear_error(&err);
    return false;
  }
  const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
  if (w <= 0 || h <= 0) {
    g_object_unref(pb);
    return false;
  }
  Out.SetPixelFormat(TPixelFormat::pf32bit);
  Out.SetSize(Width, Height);
  cairo_t* cr = cairo_create(SurfaceOf(Out));
  // The larger ratio covers both sides. A 400 by 300 picture for 100 by 100 scales by 1/3 to about
  // 133 by 100, and the translation moves it 16.7 pixels left.
  const double scale = std::max(double(Width) / w, double(Height) / h);
  cairo_translate(cr, (Width - w * scale) / 2, (Height - h * scale) / 2);
  cairo_scale(cr, scale, scale);
  // The pixbuf's bytes (RGB or RGBA, not premultiplied) become a cairo image first.
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  unsigned char* dst = cairo_image_surface_get_data(img);
  const int dstride = cairo_image_surface_get_stride(img), sstride = gdk_pixbuf_get_rowstride(pb);
  const int n = gdk_pixbuf_get_n_channels(pb);
  const bool alpha = gdk_pixbuf_get_has_alpha(pb);
  const guchar* src = gdk_pixbuf_read_pixels(pb);
  // The two images pad their rows differently, so each row's start is computed from its own
  // stride.
  for (int y = 0; y < h; ++y) {
    const guchar* s = src + size_t(y) * size_t(sstride);
    auto* d = reinterpret_cast<std::uint32_t*>(dst + size_t(y) * size_t(dstride));
    for (int x = 0; x < w; ++x, s += n) {
      const unsigned a = alpha ? s[3] : 255;
      // Cairo wants premultiplied colour in a native 32-bit word with alpha on top: a channel of
      // 200 at alpha 128 becomes 200 * 128 / 255 = 100.
      d[x] = (a << 24) | ((s[0] * a / 255) << 16) | ((s[1] * a / 255) << 8) | (s[2] * a / 255);
    }
  }
  cairo_surface_mark_dirty(img);
  cairo_set_source_surface(cr, img, 0, 0);
  // The filter belongs to the source pattern, so it can be set only once the surface has been made
  // the source.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(img);
  g_object_unref(pb);
  return true;
}

}  // namespace gfx
