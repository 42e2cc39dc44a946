// The picture codecs on Windows: PNG, GIF and every other format the system decodes, through the
// Windows Imaging Component. SVG has no decoder there: such pictures are refused.
#include "platform/gfx/direct2d/handles.h"
#include "platform/gfx/pictures.h"

#include <wincodec.h>

#include <algorithm>
#include <cstring>

#include "platform/sys/windows/com.h"
#include "platform/sys/windows/wide.h"

namespace gfx {

using namespace win;

namespace {

// The bytes opened by the system's decoder, with what it needs kept alive (the COM scope outlives
// the rest); a raised EInvalidGraphic when the system reads no picture in them.
struct TDecoding {
  sys::TComScope com;
  sys::TComRef<IWICImagingFactory> f;
  sys::TComRef<IWICStream> stream;
  sys::TComRef<IWICBitmapDecoder> decoder;
  // The stream reads from the caller's bytes without copying them, so data must outlive this
  // object. Each step runs only if the one before it succeeded, and what names the format in the
  // error.
  TDecoding(const TBytes& data, const char* what) {
    if (!sys::CreateWicFactory(f) || FAILED(f->CreateStream(stream.Put())) ||
        FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(data.data()), static_cast<DWORD>(data.size()))) ||
        FAILED(f->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnLoad, decoder.Put())))
      throw EInvalidGraphic(std::string(what) + ": not a picture the system can read");
  }
};

// A frame's straight R, G, B, A pixels.
TBytes Rgba(IWICImagingFactory* f, IWICBitmapSource* frame, UINT w, UINT h, const char* what) {
  sys::TComRef<IWICFormatConverter> c;
  TBytes out(size_t(w) * h * 4);
  // The converter brings palette, grey and colour frames to one layout, so callers need not know
  // how the file stores its pixels; rows are w * 4 bytes with no padding.
  if (FAILED(f->CreateFormatConverter(c.Put())) ||
      FAILED(c->Initialize(frame, GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone, nullptr, 0,
                           WICBitmapPaletteTypeCustom)) ||
      FAILED(c->CopyPixels(nullptr, w * 4, static_cast<UINT>(out.size()), out.data())))
    throw EInvalidGraphic(std::string(what) + ": damaged picture data");
  return out;
}

// Falls back to otherwise when there is no reader, when the entry is missing, or when its type is
// not one of the three read here.
int MetaInt(IWICMetadataQueryReader* q, const wchar_t* name, int otherwise) {
  if (!q) return otherwise;
  PROPVARIANT v;
  PropVariantInit(&v);
  int out = otherwise;
  if (SUCCEEDED(q->GetMetadataByName(name, &v))) {
    if (v.vt == VT_UI1) out = v.bVal;
    else if (v.vt == VT_UI2) out = v.uiVal;
    else if (v.vt == VT_BOOL) out = v.boolVal ? 1 : 0;
  }
  // Some values own memory of the system's, so the variant is cleared whether or not it was of
  // use.
  PropVariantClear(&v);
  return out;
}

}  // namespace

void TPngImage::LoadFromBytes(const TBytes& data) {
  // Bit depth, colour type and transparency come from the file's own header, because the pixels
  // are all 8-bit RGBA once converted.
  const TPngHeader header = ReadPngHeader(data);
  TDecoding png(data, "PNG");
  sys::TComRef<IWICBitmapFrameDecode> frame;
  UINT w = 0, h = 0;
  if (FAILED(png.decoder->GetFrame(0, frame.Put())) || FAILED(frame->GetSize(&w, &h)) || w == 0 || h == 0)
    throw EInvalidGraphic("PNG: damaged picture data");
  TBytes rgba = Rgba(png.f.Get(), frame.Get(), w, h, "PNG");
  // Fields are set only after the last step that can fail, so a damaged file leaves the earlier
  // picture in place.
  FWidth = static_cast<int>(w);
  FHeight = static_cast<int>(h);
  FBitDepth = header.BitDepth;
  FColorType = header.ColorType;
  FHasTrns = header.HasTrns;
  FTrnsPartial = header.TrnsPartial;
  FRgba = std::move(rgba);
}

TBytes TPngImage::SaveToBytes() const {
  if (Empty()) throw EInvalidGraphic("PNG: nothing to save");
  bool opaque = true;
  // Looks at each fourth byte from index 3, the alpha values, and stops at the first that is not
  // 255.
  for (size_t i = 3; i < FRgba.size() && opaque; i += 4) opaque = FRgba[i] == 255;
  // Declared before the COM references, so that it is released after them.
  sys::TComScope com;
  sys::TComRef<IWICImagingFactory> f;
  sys::TComRef<IWICBitmap> bitmap;
  TBytes out;
  // No alpha channel where nothing shows through.
  if (!sys::CreateWicFactory(f) ||
      FAILED(f->CreateBitmapFromMemory(FWidth, FHeight, GUID_WICPixelFormat32bppRGBA, FWidth * 4,
                                       static_cast<UINT>(FRgba.size()), const_cast<BYTE*>(FRgba.data()), bitmap.Put())) ||
      !sys::EncodePng(f.Get(), bitmap.Get(), opaque ? GUID_WICPixelFormat24bppBGR : GUID_WICPixelFormat32bppBGRA, out,
                      SIZE_MAX))
    throw EInvalidGraphic("PNG: the picture could not be encoded");
  return out;
}

void TGifImage::Decode(const TBytes& data) {
  TDecoding gif(data, "GIF");
  IWICBitmapDecoder* decoder = gif.decoder.Get();
  GUID container{};
  decoder->GetContainerFormat(&container);
  // The system picks its decoder by the content, so another kind of picture would open without
  // error; it must be stopped before the GIF header fields are read.
  if (container != GUID_ContainerFormatGif) throw EInvalidGraphic("GIF: not a GIF file");
  // The logical screen and the loop count, from the file's own header.
  if (data.size() < 13) throw EInvalidGraphic("GIF: damaged file");
  // Width and height are two bytes each with the low byte first: 0x40, 0x01 gives 64 + 256 = 320.
  // The 13 bytes checked above cover the signature and the logical screen.
  const int W = data[6] | data[7] << 8, H = data[8] | data[9] << 8;
  CheckPictureSize("GIF", W, H);
  // Stays 0 unless the file carries a well-formed NETSCAPE2.0 extension.
  int loops = 0;
  sys::TComRef<IWICMetadataQueryReader> global;
  if (SUCCEEDED(decoder->GetMetadataQueryReader(global.Put()))) {
    PROPVARIANT app, ext;
    PropVariantInit(&app);
    PropVariantInit(&ext);
    // In the data block, byte 1 must be 1, the mark of the loop entry, and bytes 2 and 3 hold the
    // count with the low byte first: 5, 0 means 5. Length and type are checked before any byte is
    // read.
    if (SUCCEEDED(global->GetMetadataByName(L"/appext/Application", &app)) && app.vt == (VT_UI1 | VT_VECTOR) &&
        app.caub.cElems == 11 && std::memcmp(app.caub.pElems, "NETSCAPE2.0", 11) == 0 &&
        SUCCEEDED(global->GetMetadataByName(L"/appext/Data", &ext)) && ext.vt == (VT_UI1 | VT_VECTOR) &&
        ext.caub.cElems >= 4 && ext.caub.pElems[1] == 1)
      loops = ext.caub.pElems[2] | ext.caub.pElems[3] << 8;
    PropVariantClear(&app);
    PropVariantClear(&ext);
  }
  UINT count = 0;
  if (FAILED(decoder->GetFrameCount(&count)) || count < 1) throw EInvalidGraphic("GIF: no frames");
  // Checked before the canvas is allocated, counting two full canvases beyond the frames. The
  // count is widened first so that the sum and product are not worked out in 32 bits.
  if ((size_t(count) + 2) * size_t(W) * H > kMaxAnimationPixels)
    throw EInvalidGraphic("GIF: too large (" + std::to_string(count) + " frames of " + std::to_string(W) + " x " +
                          std::to_string(H) + " pixels or more)");
  std::vector<TFrame> frames;
  // The canvas starts transparent and is handed from frame to frame, so frames must be composed in
  // file order.
  TBytes canvas(size_t(W) * H * 4, 0), saved;
  for (UINT i = 0; i < count; ++i) {
    sys::TComRef<IWICBitmapFrameDecode> frame;
    UINT fw = 0, fh = 0;
    if (FAILED(decoder->GetFrame(i, frame.Put())) || FAILED(frame->GetSize(&fw, &fh))) throw EInvalidGraphic("GIF: damaged frame");
    if (fw == 0 || fh == 0 || fw > UINT(kMaxPictureSide) || fh > UINT(kMaxPictureSide))
      throw EInvalidGraphic("GIF: unsupported frame size " + std::to_string(fw) + " x " + std::to_string(fh));
    sys::TComRef<IWICMetadataQueryReader> q;
    // A failure here is not an error: q stays empty and MetaInt then gives the defaults, with no
    // delay and offset 0, 0.
    frame->GetMetadataQueryReader(q.Put());
    TFrame out;
    // GIF counts delays in hundredths of a second: 10 becomes 100 ms.
    out.delayMs = MetaInt(q.Get(), L"/grctlext/Delay", 0) * 10;
    const int disposal = MetaInt(q.Get(), L"/grctlext/Disposal", 0);
    out.disposal = disposal == 1 ? TGifDisposal::Keep
                   : disposal == 2 ? TGifDisposal::Background
                   : disposal == 3 ? TGifDisposal::Previous
                                   : TGifDisposal::Unspecified;
    const int left = MetaInt(q.Get(), L"/imgdesc/Left", 0), top = MetaInt(q.Get(), L"/imgdesc/Top", 0);
    const TBytes px = Rgba(gif.f.Get(), frame.Get(), fw, fh, "GIF");
    // Its transparent index comes out with no alpha: it draws nothing.
    Compose(frames, std::move(out), canvas, saved, W, H, left, top, int(fw), int(fh), [&](int x, int y, std::uint8_t* rgb) {
      // x and y are canvas coordinates and the frame has its own origin: with left = 5, canvas
      // column 5 reads frame column 0. Only positions inside the frame's rectangle are valid.
      const std::uint8_t* s = &px[(size_t(y - top) * fw + (x - left)) * 4];
      if (s[3] == 0) return false;
      rgb[0] = s[0];
      rgb[1] = s[1];
      rgb[2] = s[2];
      return true;
    });
  }
  // The image takes over the new animation only when every frame has been decoded; a throw before
  // this leaves the old one untouched.
  FWidth = W;
  FHeight = H;
  FLoops = loops;
  FFrames = std::move(frames);
}

void TSvgImage::LoadFromBytes(const TBytes&) {
  throw EInvalidGraphic("SVG: pictures of this format are not drawn on this system");
}

void TSvgImage::RenderTo(TBitmap& out) const {
  out.SetPixelFormat(TPixelFormat::pf32bit);
  // Resizing carries over the overlap with the old picture, so the size goes through 0 x 0 first;
  // the result is then wholly transparent.
  out.SetSize(0, 0);
  out.SetSize(FWidth, FHeight);
  out.SetAlphaFormat(TAlphaFormat::afPremultiplied);
}

// Returns false for an unusable size or for a picture that cannot be read or is too large; Out is
// changed only after the pixels have been decoded.
bool LoadPictureCovering(const std::string& Path, int Width, int Height, TBitmap& Out) {
  if (Width <= 0 || Height <= 0) return false;
  sys::TComScope com;
  sys::TComRef<IWICImagingFactory> f;
  // The result is not looked at here, because the test of f.Get() below covers the failure.
  sys::CreateWicFactory(f);
  sys::TComRef<IWICBitmapDecoder> decoder;
  sys::TComRef<IWICBitmapFrameDecode> frame;
  UINT w = 0, h = 0;
  if (!f.Get() ||
      FAILED(f->CreateDecoderFromFilename(sys::Widen(Path).c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                          decoder.Put())) ||
      FAILED(decoder->GetFrame(0, frame.Put())) || FAILED(frame->GetSize(&w, &h)) || w == 0 || h == 0 ||
      w > UINT(kMaxPictureSide) || h > UINT(kMaxPictureSide))
    return false;
  sys::TComRef<IWICFormatConverter> c;
  TBitmap picture;
  picture.SetPixelFormat(TPixelFormat::pf32bit);
  picture.SetSize(int(w), int(h));
  picture.SetAlphaFormat(TAlphaFormat::afPremultiplied);
  // Decodes straight into the bitmap's own memory: premultiplied blue, green, red, alpha is the
  // layout of its surface, so no second copy is needed.
  if (FAILED(f->CreateFormatConverter(c.Put())) ||
      FAILED(c->Initialize(frame.Get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                           WICBitmapPaletteTypeCustom)) ||
      FAILED(c->CopyPixels(nullptr, picture.Stride(), picture.Stride() * h, picture.Bits())))
    return false;
  Out.SetPixelFormat(TPixelFormat::pf32bit);
  Out.SetSize(Width, Height);
  // Scaled to cover, centred.
  const double scale = std::max(double(Width) / w, double(Height) / h);
  const float dw = float(w * scale), dh = float(h * scale);
  TWinContext ctx(SurfaceOf(Out));
  DrawBitmap(*ctx.G, *SurfaceOf(picture)->Bitmap, (Width - dw) / 2, (Height - dh) / 2, dw, dh, 0, 0, float(w), float(h),
             1.0f);
  return true;
}

}  // namespace gfx
