#include "platform/gfx/pictures.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/sys/fileicon.h"

namespace gfx {

namespace {

constexpr size_t kMaxFile = size_t(64) << 20;
// An icon file's images: more sizes than any real icon has, and their pixels together.
constexpr unsigned kMaxIconImages = 64;
constexpr size_t kMaxIconPixels = size_t(16) << 20;

// Straight RGBA rows into a 32-bit premultiplied bitmap.
void RgbaToBitmap(const std::uint8_t* rgba, int w, int h, TBitmap& out) {
  out.SetPixelFormat(TPixelFormat::pf32bit);
  out.SetSize(0, 0);
  out.SetSize(w, h);
  out.SetAlphaFormat(TAlphaFormat::afPremultiplied);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* s = rgba + size_t(y) * w * 4;
    std::uint8_t* d = out.ScanLine(y);
    for (int x = 0; x < w; ++x, s += 4, d += 4) {
      unsigned a = s[3];
      d[0] = static_cast<std::uint8_t>((s[2] * a + 127) / 255);
      d[1] = static_cast<std::uint8_t>((s[1] * a + 127) / 255);
      d[2] = static_cast<std::uint8_t>((s[0] * a + 127) / 255);
      d[3] = static_cast<std::uint8_t>(a);
    }
  }
}

}  // namespace

void CheckPictureSize(const char* what, long long w, long long h) {
  if (w <= 0 || h <= 0 || w > kMaxPictureSide || h > kMaxPictureSide || size_t(w) * size_t(h) > kMaxPicturePixels)
    throw EInvalidGraphic(std::string(what) + ": unsupported picture size " + std::to_string(w) + " x " +
                          std::to_string(h));
}

void TGifImage::Compose(std::vector<TFrame>& frames, TFrame f, TBytes& canvas, TBytes& saved, int W, int H, int left,
                        int top, int width, int height, const std::function<bool(int, int, std::uint8_t*)>& pixel) {
  if (f.disposal == TGifDisposal::Previous) saved = canvas;
  const int x0 = std::max(0, left), y0 = std::max(0, top);
  const int x1 = std::min(W, left + width), y1 = std::min(H, top + height);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      std::uint8_t rgb[3];
      if (!pixel(x, y, rgb)) continue;
      std::uint8_t* p = &canvas[(size_t(y) * W + x) * 4];
      p[0] = rgb[0];
      p[1] = rgb[1];
      p[2] = rgb[2];
      p[3] = 255;
    }
  f.canvas = canvas;
  const TGifDisposal disposal = f.disposal;
  frames.push_back(std::move(f));
  // What the next frame starts from.
  if (disposal == TGifDisposal::Background && x1 > x0) {
    for (int y = y0; y < y1; ++y) std::fill(&canvas[(size_t(y) * W + x0) * 4], &canvas[(size_t(y) * W + x1) * 4], 0);
  } else if (disposal == TGifDisposal::Previous) {
    canvas = saved;
  }
}

TPngHeader ReadPngHeader(const TBytes& data) {
  if (data.size() < 33 || std::memcmp(data.data(), "\x89PNG\r\n\x1a\n", 8) != 0) throw EInvalidGraphic("PNG: not a PNG file");
  auto big32 = [&](size_t at) {
    return std::uint32_t(data[at]) << 24 | std::uint32_t(data[at + 1]) << 16 | std::uint32_t(data[at + 2]) << 8 | data[at + 3];
  };
  TPngHeader h;
  h.BitDepth = data[24];
  h.ColorType = data[25];
  CheckPictureSize("PNG", big32(16), big32(20));
  for (size_t pos = 8; pos + 12 <= data.size();) {
    const std::uint32_t len = big32(pos);
    if (len > data.size() - pos - 12) break;
    if (std::memcmp(&data[pos + 4], "tRNS", 4) == 0) {
      h.HasTrns = true;
      if (h.ColorType == 3)
        for (std::uint32_t i = 0; i < len; ++i) h.TrnsPartial |= data[pos + 8 + i] != 0 && data[pos + 8 + i] != 255;
    }
    if (std::memcmp(&data[pos + 4], "IDAT", 4) == 0 || std::memcmp(&data[pos + 4], "IEND", 4) == 0) break;
    pos += size_t(len) + 12;
  }
  return h;
}

TBytes ReadFileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw EInvalidGraphic("cannot open " + path);
  f.seekg(0, std::ios::end);
  std::streamoff n = f.tellg();
  if (n < 0 || size_t(n) > kMaxFile) throw EInvalidGraphic("cannot read " + path);
  f.seekg(0);
  TBytes data(static_cast<size_t>(n));
  if (n > 0 && !f.read(reinterpret_cast<char*>(data.data()), n)) throw EInvalidGraphic("cannot read " + path);
  return data;
}

// ---- PNG ----

UI_IMPLEMENT_CLASS(TPngImage, TGraphic, (void)b)

void TPngImage::LoadFromFile(const std::string& path) { LoadFromBytes(ReadFileBytes(path)); }

void TPngImage::SetPixels(int width, int height, const TBytes& rgba) {
  CheckPictureSize("PNG", width, height);
  if (rgba.size() != size_t(width) * height * 4) throw EInvalidGraphic("PNG: pixel data of the wrong size");
  FWidth = width;
  FHeight = height;
  FBitDepth = 8;
  FColorType = 6;
  FHasTrns = FTrnsPartial = false;
  FRgba = rgba;
}

TPngTransparency TPngImage::TransparencyMode() const {
  if (FColorType == 4 || FColorType == 6 || (FColorType == 3 && FTrnsPartial)) return TPngTransparency::ptmPartial;
  return FHasTrns ? TPngTransparency::ptmBit : TPngTransparency::ptmNone;
}

void TPngImage::SaveToFile(const std::string& path) const {
  TBytes data = SaveToBytes();
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size())))
    throw EInvalidGraphic("cannot write " + path);
}

void TPngImage::RenderTo(TBitmap& out) const { RgbaToBitmap(FRgba.data(), FWidth, FHeight, out); }

// ---- GIF ----

UI_IMPLEMENT_CLASS(TGifImage, TGraphic, (void)b)

void TGifImage::LoadFromBytes(const TBytes& data) {
  try {
    Decode(data);
  } catch (const std::bad_alloc&) {
    throw EInvalidGraphic("GIF: not enough memory to decode it");
  }
}

bool TGifImage::Transparent() const {
  if (FFrames.empty()) return false;
  const TBytes& c = FFrames.front().canvas;
  for (size_t i = 3; i < c.size(); i += 4)
    if (c[i] != 255) return true;
  return false;
}

void TGifImage::LoadFromFile(const std::string& path) { LoadFromBytes(ReadFileBytes(path)); }

void TGifImage::RenderFrame(int i, TBitmap& out) const {
  if (i < 0 || i >= FrameCount()) {
    out.SetSize(0, 0);
    return;
  }
  RgbaToBitmap(FFrames[size_t(i)].canvas.data(), FWidth, FHeight, out);
}

// ---- ICO ----

UI_IMPLEMENT_CLASS(TIcon, TGraphic, (void)b)

void TIcon::LoadFromBytes(const TBytes& data) {
  auto u16 = [&](size_t at) { return unsigned(data[at]) | unsigned(data[at + 1]) << 8; };
  auto u32 = [&](size_t at) { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; };
  if (data.size() < 6 || u16(0) != 0 || (u16(2) != 1 && u16(2) != 2)) throw EInvalidGraphic("ICO: not an icon file");
  unsigned count = u16(4);
  if (count == 0 || data.size() < 6 + size_t(count) * 16) throw EInvalidGraphic("ICO: damaged directory");
  std::vector<std::shared_ptr<TPngImage>> images;
  std::vector<std::pair<uint32_t, uint32_t>> seen;  // each image once, however many entries name it
  size_t pixels = 0;
  for (unsigned i = 0; i < count && images.size() < kMaxIconImages; ++i) {
    size_t entry = 6 + size_t(i) * 16;
    uint32_t size = u32(entry + 8), offset = u32(entry + 12);
    if (offset > data.size() || size > data.size() - offset || size == 0) continue;
    if (std::find(seen.begin(), seen.end(), std::make_pair(offset, size)) != seen.end()) continue;
    seen.emplace_back(offset, size);
    sys::TBytes image(data.begin() + offset, data.begin() + offset + size), png;
    try {
      if (!sys::IconImageToPng(image, png)) continue;
      auto p = std::make_shared<TPngImage>();
      p->LoadFromBytes(png);
      pixels += size_t(p->Width()) * size_t(p->Height());
      if (pixels > kMaxIconPixels) throw EInvalidGraphic("ICO: its images are too large together");
      images.push_back(std::move(p));
    } catch (const std::bad_alloc&) {
      throw EInvalidGraphic("ICO: not enough memory to decode it");
    } catch (const EInvalidGraphic&) {
      if (pixels > kMaxIconPixels) throw;
      // one unreadable size does not spoil the others
    }
  }
  if (images.empty()) throw EInvalidGraphic("ICO: no readable image");
  std::stable_sort(images.begin(), images.end(), [](auto& a, auto& b) { return a->Width() < b->Width(); });
  FImages = std::move(images);
}

void TIcon::LoadFromFile(const std::string& path) { LoadFromBytes(ReadFileBytes(path)); }

int TIcon::Width() const { return FImages.empty() ? 0 : FImages.back()->Width(); }
int TIcon::Height() const { return FImages.empty() ? 0 : FImages.back()->Height(); }

const TPngImage* TIcon::ImageFor(int size) const {
  for (auto& p : FImages)
    if (p->Width() >= size) return p.get();
  return FImages.empty() ? nullptr : FImages.back().get();
}

void TIcon::RenderTo(TBitmap& out) const {
  if (FImages.empty()) {
    out.SetSize(0, 0);
    return;
  }
  FImages.back()->RenderTo(out);
}

// ---- SVG ----

UI_IMPLEMENT_CLASS(TSvgImage, TGraphic, (void)b)

void TSvgImage::LoadFromFile(const std::string& path) { LoadFromBytes(ReadFileBytes(path)); }

void TSvgImage::SetRenderSize(int width, int height) {
  CheckPictureSize("SVG", width, height);
  FWidth = width;
  FHeight = height;
}

void TSvgImage::Draw(TCanvas* canvas, const TRect& dest, unsigned char opacity) const {
  if (!canvas || Empty() || dest.Width() == 0 || dest.Height() == 0) return;  // reversed: mirrored
  // Rendered at the size it is shown at, so it stays sharp.
  TSvgImage sized;
  sized.FData = FData;
  sized.FWidth = std::min(std::abs(dest.Width()), kMaxPictureSide);
  sized.FHeight = std::min(std::abs(dest.Height()), kMaxPictureSide);
  TBitmap b;
  sized.RenderTo(b);
  canvas->StretchDraw(dest, &b, opacity);
}

// ---- any picture ----

std::shared_ptr<TGraphic> DecodeGraphic(const TBytes& data, std::string* error) {
  try {
    auto starts = [&](const char* sig, size_t n) { return data.size() >= n && std::memcmp(data.data(), sig, n) == 0; };
    if (starts("\x89PNG\r\n\x1a\n", 8)) {
      auto p = std::make_shared<TPngImage>();
      p->LoadFromBytes(data);
      return p;
    }
    if (starts("GIF87a", 6) || starts("GIF89a", 6)) {
      auto g = std::make_shared<TGifImage>();
      g->LoadFromBytes(data);
      return g;
    }
    if (starts("\0\0\1\0", 4) || starts("\0\0\2\0", 4)) {
      auto i = std::make_shared<TIcon>();
      i->LoadFromBytes(data);
      return i;
    }
    std::string head(data.begin(), data.begin() + std::min<size_t>(data.size(), 4096));
    if (head.find("<svg") != std::string::npos) {
      auto s = std::make_shared<TSvgImage>();
      s->LoadFromBytes(data);
      return s;
    }
    throw EInvalidGraphic("unknown picture format");
  } catch (const EInvalidGraphic& e) {
    if (error) *error = e.what();
    return nullptr;
  }
}

UI_IMPLEMENT_CLASS(TPicture, ui::TPersistent, { b.Binary("Data", &TPicture::Data, &TPicture::SetData); })

void TPicture::Assign(const ui::TPersistent* Source) {
  if (auto* p = dynamic_cast<const TPicture*>(Source)) {
    FGraphic = p->FGraphic;
    FSource = p->FSource;
    Changed();
    return;
  }
  if (!Source) {
    SetGraphic(nullptr);
    return;
  }
  ui::TPersistent::Assign(Source);
}

void TPicture::SetGraphic(std::shared_ptr<TGraphic> g) {
  FGraphic = std::move(g);
  FSource.clear();
  Changed();
}

TBitmap* TPicture::OwnBitmap() {
  auto* bmp = dynamic_cast<TBitmap*>(FGraphic.get());
  if (bmp && FGraphic.use_count() > 1) {
    auto copy = std::make_shared<TBitmap>();
    copy->Assign(*bmp);
    FGraphic = copy;
    bmp = copy.get();
  }
  return bmp;
}

void TPicture::LoadFromBytes(const TBytes& data) {
  std::string error;
  auto g = DecodeGraphic(data, &error);
  if (!g) throw EInvalidGraphic(error);
  FGraphic = std::move(g);
  FSource = data;
  Changed();
}

void TPicture::LoadFromFile(const std::string& path) { LoadFromBytes(ReadFileBytes(path)); }

std::string TPicture::Data() const {
  if (!FGraphic) return {};
  TBytes bytes = FSource;
  if (bytes.empty())
    if (auto* png = dynamic_cast<const TPngImage*>(FGraphic.get())) bytes = png->SaveToBytes();
  if (bytes.empty()) return {};  // a graphic made in memory that has no file form
  const std::string name = dynamic_cast<const TPngImage*>(FGraphic.get())   ? "TPngImage"
                           : dynamic_cast<const TGifImage*>(FGraphic.get()) ? "TGIFImage"
                           : dynamic_cast<const TIcon*>(FGraphic.get())     ? "TIcon"
                                                                            : "TSvgImage";
  return std::string(1, static_cast<char>(name.size())) + name + std::string(bytes.begin(), bytes.end());
}

void TPicture::SetData(const std::string& data) {
  if (data.empty()) {
    SetGraphic(nullptr);
    return;
  }
  const size_t nameLen = static_cast<unsigned char>(data[0]);
  if (data.size() < 1 + nameLen) throw EInvalidGraphic("the picture's data ends inside its class name");
  const std::string name = data.substr(1, nameLen);
  size_t at = 1 + nameLen;
  if (name == "TBitmap") at += 4;  // the length of the bitmap file that follows
  if (at >= data.size()) throw EInvalidGraphic("the picture's data holds no " + name);
  try {
    LoadFromBytes(TBytes(data.begin() + static_cast<std::ptrdiff_t>(at), data.end()));
  } catch (const EInvalidGraphic& e) {
    throw EInvalidGraphic("a picture of class " + name + ": " + e.what());
  }
}

}  // namespace gfx
