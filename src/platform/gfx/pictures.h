// Pictures read from files: PNG (keeping its colour type, palette and straight alpha), animated GIF
// (every frame with its delay and disposal, composited), Windows icons (every image size) and SVG
// (rendered at a size asked for). Malformed data raises EInvalidGraphic; nothing reads out of bounds.
// The codecs are the graphics backend's (gfx/cairo: libpng, giflib, librsvg, gdk-pixbuf).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/graphics.h"

namespace gfx {

using TBytes = std::vector<std::uint8_t>;

// The largest pictures the decoders take: each side, the pixels of one picture, and everything an
// animation decodes, all frames and the work canvases together (far above any real animated
// picture: 300 frames of 480 x 270 are 39 M).
inline constexpr int kMaxPictureSide = 16384;
inline constexpr size_t kMaxPicturePixels = size_t(64) << 20;  // 256 MB of RGBA
inline constexpr size_t kMaxAnimationPixels = size_t(64) << 20;
// Raises EInvalidGraphic (naming what) unless w x h is a picture size the decoders take.
void CheckPictureSize(const char* what, long long w, long long h);

enum class TPngTransparency { ptmNone, ptmBit, ptmPartial };

// What a PNG file's header and chunks before its pixels say (for the codecs): raises
// EInvalidGraphic unless it is a PNG file of a size the decoders take.
struct TPngHeader {
  int BitDepth = 8, ColorType = 6;
  bool HasTrns = false;      // a tRNS chunk
  bool TrnsPartial = false;  // palette alphas other than 0 and 255
};
TPngHeader ReadPngHeader(const TBytes& data);

class TPngImage : public TGraphic {
  UI_DECLARE_CLASS(TPngImage)
 public:
  TPngImage() = default;
  void LoadFromBytes(const TBytes& data);
  void LoadFromFile(const std::string& path);
  // Encodes as an 8-bit RGBA PNG (or RGB when fully opaque).
  TBytes SaveToBytes() const;
  void SaveToFile(const std::string& path) const;
  // A new image of straight RGBA pixels (colour type 6, bit depth 8).
  void SetPixels(int width, int height, const TBytes& rgba);

  int Width() const override { return FWidth; }
  int Height() const override { return FHeight; }
  void RenderTo(TBitmap& out) const override;
  int BitDepth() const { return FBitDepth; }
  // 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGB with alpha.
  int ColorType() const { return FColorType; }
  TPngTransparency TransparencyMode() const;
  bool Transparent() const override { return TransparencyMode() != TPngTransparency::ptmNone; }
  void SetTransparent(bool) override {}
  // Straight red, green, blue, alpha bytes of row y.
  const std::uint8_t* Row(int y) const { return &FRgba[size_t(y) * size_t(FWidth) * 4]; }

 private:
  int FWidth = 0, FHeight = 0, FBitDepth = 8, FColorType = 6;
  bool FHasTrns = false, FTrnsPartial = false;
  TBytes FRgba;
};

enum class TGifDisposal { Unspecified, Keep, Background, Previous };

class TGifImage : public TGraphic {
  UI_DECLARE_CLASS(TGifImage)
 public:
  void LoadFromBytes(const TBytes& data);
  void LoadFromFile(const std::string& path);
  int Width() const override { return FWidth; }
  int Height() const override { return FHeight; }
  void RenderTo(TBitmap& out) const override { RenderFrame(0, out); }
  int FrameCount() const { return static_cast<int>(FFrames.size()); }
  int FrameDelayMs(int i) const { return FFrames.at(size_t(i)).delayMs; }
  TGifDisposal FrameDisposal(int i) const { return FFrames.at(size_t(i)).disposal; }
  // Frame i as the viewer sees it: the earlier frames composited under it, by their disposal.
  void RenderFrame(int i, TBitmap& out) const;
  int LoopCount() const { return FLoops; }
  // Any pixel of the first frame that is not fully opaque.
  bool Transparent() const override;
  void SetTransparent(bool) override {}

 private:
  void Decode(const TBytes& data);
  struct TFrame;
  // Lays frame f's pixels on the animation's canvas (W x H): in the rectangle (left, top, width,
  // height), clipped to the canvas, pixel(x, y, rgb) says whether the frame covers that canvas
  // pixel and with which colour. Keeps the result as the frame's picture, then leaves the canvas as
  // the frame's disposal says (saved: what a frame disposed to "previous" restores).
  static void Compose(std::vector<TFrame>& frames, TFrame f, TBytes& canvas, TBytes& saved, int W, int H, int left,
                      int top, int width, int height, const std::function<bool(int, int, std::uint8_t*)>& pixel);
  struct TFrame {
    int delayMs = 0;
    TGifDisposal disposal = TGifDisposal::Unspecified;
    TBytes canvas;  // full-size straight RGBA after compositing
  };
  int FWidth = 0, FHeight = 0, FLoops = 0;
  std::vector<TFrame> FFrames;
};

class TIcon : public TGraphic {
  UI_DECLARE_CLASS(TIcon)
 public:
  void LoadFromBytes(const TBytes& data);
  void LoadFromFile(const std::string& path);
  int Width() const override;
  int Height() const override;
  void RenderTo(TBitmap& out) const override;
  int ImageCount() const { return static_cast<int>(FImages.size()); }
  const TPngImage& Image(int i) const { return *FImages.at(size_t(i)); }
  // The smallest image at least size pixels wide, else the largest.
  const TPngImage* ImageFor(int size) const;
  bool Transparent() const override { return true; }  // icons are drawn by their mask
  void SetTransparent(bool) override {}

 private:
  std::vector<std::shared_ptr<TPngImage>> FImages;
};

class TSvgImage : public TGraphic {
  UI_DECLARE_CLASS(TSvgImage)
 public:
  void LoadFromBytes(const TBytes& data);
  void LoadFromFile(const std::string& path);
  // The size RenderTo draws at; the document's own size until set.
  void SetRenderSize(int width, int height);
  int Width() const override { return FWidth; }
  int Height() const override { return FHeight; }
  void RenderTo(TBitmap& out) const override;
  void Draw(TCanvas* canvas, const TRect& dest, unsigned char opacity = 255) const override;
  bool Transparent() const override { return true; }  // a drawing covers only what it draws
  void SetTransparent(bool) override {}

 private:
  TBytes FData;
  int FWidth = 0, FHeight = 0;
};

// Reads a picture file of any format the system's image loaders know (JPEG, PNG, WebP, SVG...) into
// Out at Width x Height, scaled to cover it and centred, as desktops place a wallpaper by default.
// False (Out untouched) when the file cannot be read as a picture.
bool LoadPictureCovering(const std::string& Path, int Width, int Height, TBitmap& Out);

// Holds one graphic of any kind.
class TPicture : public ui::TPersistent {
  UI_DECLARE_CLASS(TPicture)
 public:
  // Shares the source picture's graphic (pictures are not changed in place).
  void Assign(const ui::TPersistent* Source) override;
  // Reads a file by its content (PNG, GIF, ICO, SVG); raises EInvalidGraphic for anything else.
  void LoadFromFile(const std::string& path);
  void LoadFromBytes(const TBytes& data);
  TGraphic* Graphic() const { return FGraphic.get(); }
  void SetGraphic(std::shared_ptr<TGraphic> g);
  // The picture's bitmap, made its own first (a graphic shared with another picture is copied, so
  // that drawing into it changes this picture alone); null when the graphic is not a bitmap.
  TBitmap* OwnBitmap();
  int Width() const { return FGraphic ? FGraphic->Width() : 0; }
  int Height() const { return FGraphic ? FGraphic->Height() : 0; }
  // The picture as a form file stores it: the graphic's class name (a length byte and the name),
  // then the file's bytes (for "TBitmap" after a 4-byte length). Reading raises EInvalidGraphic
  // for data that is no picture this program reads; empty data empties the picture.
  std::string Data() const;
  void SetData(const std::string& data);
  // Told after every change of the graphic.
  ui::TNotifyEvent OnChange;
  void Changed() {
    if (OnChange) OnChange(this);
  }

 private:
  std::shared_ptr<TGraphic> FGraphic;
  TBytes FSource;  // the bytes FGraphic was read from, when it was read
};

// The graphic a file's content makes, or null with the reason in error.
std::shared_ptr<TGraphic> DecodeGraphic(const TBytes& data, std::string* error = nullptr);
TBytes ReadFileBytes(const std::string& path);  // raises EInvalidGraphic when unreadable

}  // namespace gfx
