// Fonts, pens, brushes, canvases and bitmaps on Cairo and Pango: the thin drawing layer the
// controls paint with.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/classes.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace gfx {

using ui::TColor;
using ui::TPoint;
using ui::TRect;

// Colour names and system colours (the top bit names a system colour index).
inline constexpr TColor clBlack = 0x000000, clWhite = 0xFFFFFF, clRed = 0x0000FF, clGreen = 0x008000,
                        clBlue = 0xFF0000, clGray = 0x808080, clSilver = 0xC0C0C0, clNone = 0x1FFFFFFF,
                        clDefault = 0x20000000;
inline constexpr TColor clSystemColor = 0x80000000;
inline constexpr TColor clScrollBar = clSystemColor | 0, clBackground = clSystemColor | 1,
                        clActiveCaption = clSystemColor | 2, clWindow = clSystemColor | 5,
                        clWindowText = clSystemColor | 8, clBtnFace = clSystemColor | 15,
                        clHighlight = clSystemColor | 13, clHighlightText = clSystemColor | 14,
                        clBtnShadow = clSystemColor | 16, clGrayText = clSystemColor | 17,
                        clBtnText = clSystemColor | 18, clInfoText = clSystemColor | 23, clInfoBk = clSystemColor | 24;

bool SameTextAscii(std::string_view a, std::string_view b);

// Resolves a system colour to its RGB value; other colours come back unchanged.
TColor ColorToRGB(TColor c);
// The named colour constants a form file may use for colour properties.
const std::vector<std::pair<std::string, std::int64_t>>& ColorConstants();

inline double RedOf(TColor c) { return (c & 0xFF) / 255.0; }
inline double GreenOf(TColor c) { return ((c >> 8) & 0xFF) / 255.0; }
inline double BlueOf(TColor c) { return ((c >> 16) & 0xFF) / 255.0; }

using TFontStyles = std::uint32_t;
inline constexpr TFontStyles fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8;

class TGraphicsObject : public ui::TPersistent {
  UI_DECLARE_CLASS(TGraphicsObject)
 public:
  ui::TNotifyEvent OnChange;

 protected:
  void Changed() {
    if (OnChange) OnChange(this);
  }
};

class TFont : public TGraphicsObject {
  UI_DECLARE_CLASS(TFont)
 public:
  TFont() = default;
  std::string Name() const { return FName; }
  void SetName(const std::string& v);
  // Negative: character height in pixels; positive: cell height.
  int Height() const { return FHeight; }
  void SetHeight(int v);
  // Points at 96 dots per inch.
  int Size() const;
  void SetSize(int v);
  TColor Color() const { return FColor; }
  void SetColor(TColor v);
  TFontStyles Style() const { return FStyle; }
  void SetStyle(TFontStyles v);
  void Assign(const ui::TPersistent* Source) override;

 private:
  std::string FName = "Segoe UI";
  int FHeight = -12;
  TColor FColor = clWindowText;
  TFontStyles FStyle = 0;
};

enum class TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum class TBrushStyle { bsSolid, bsClear };

class TPen : public TGraphicsObject {
  UI_DECLARE_CLASS(TPen)
 public:
  TColor Color() const { return FColor; }
  void SetColor(TColor v);
  int Width() const { return FWidth; }
  void SetWidth(int v);
  TPenStyle Style() const { return FStyle; }
  void SetStyle(TPenStyle v);

 private:
  TColor FColor = clBlack;
  int FWidth = 1;
  TPenStyle FStyle = TPenStyle::psSolid;
};

class TBrush : public TGraphicsObject {
  UI_DECLARE_CLASS(TBrush)
 public:
  TColor Color() const { return FColor; }
  void SetColor(TColor v);
  TBrushStyle Style() const { return FStyle; }
  void SetStyle(TBrushStyle v);

 private:
  TColor FColor = clWhite;
  TBrushStyle FStyle = TBrushStyle::bsSolid;
};

class TBitmap;

// A drawing surface. Its Cairo context is either owned (a bitmap's) or lent for the duration of
// a paint by the control layer; without one, drawing does nothing.
class TCanvas : public ui::TPersistent {
  UI_DECLARE_CLASS(TCanvas)
 public:
  TCanvas();
  ~TCanvas() override;
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TFont* Font() const { return FFont.get(); }
  TPen* Pen() const { return FPen.get(); }
  TBrush* Brush() const { return FBrush.get(); }

  // The Cairo context in use, or null. Origin and clip are those of the owner of the canvas.
  cairo_t* Handle() const { return FCr; }
  void SetHandle(cairo_t* cr);
  bool HandleAllocated() const { return FCr != nullptr; }

  void FillRect(const TRect& r);
  void Rectangle(int l, int t, int r, int b);
  void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
  void RoundRect(int l, int t, int r, int b, int cw, int ch);
  void Ellipse(int l, int t, int r, int b);
  void MoveTo(int x, int y) { FPenPos = {x, y}; }
  void LineTo(int x, int y);
  void TextOut(int x, int y, const std::string& text);
  // Text clipped to r, drawn at (x, y).
  void TextRect(const TRect& r, int x, int y, const std::string& text);
  int TextWidth(const std::string& text) const;
  int TextHeight(const std::string& text) const;
  TPoint TextExtent(const std::string& text) const;
  void Draw(int x, int y, const TBitmap* bmp, unsigned char opacity = 255);
  void StretchDraw(const TRect& dest, const TBitmap* bmp);
  void CopyRect(const TRect& dest, const TCanvas* src, const TRect& source);
  // Restricts drawing to r (intersected with the current clip) until the matching pop.
  void PushClip(const TRect& r);
  void PopClip();

  ui::TNotifyEvent OnChange;
  // Called when something is drawn while no context is lent (a control drawing outside its
  // paint); the control layer turns that into a repaint.
  std::function<void()> OnNoHandle;

 private:
  bool Ready();
  void SetSourceColor(TColor c) const;
  void Changed() {
    if (OnChange) OnChange(this);
  }
  std::unique_ptr<TFont> FFont;
  std::unique_ptr<TPen> FPen;
  std::unique_ptr<TBrush> FBrush;
  cairo_t* FCr = nullptr;
  TPoint FPenPos;
  int FClipDepth = 0;
};

enum class TPixelFormat { pf24bit, pf32bit };
enum class TAlphaFormat { afIgnored, afDefined, afPremultiplied };

// An off-screen image. Pixels are kept as Cairo ARGB32 (premultiplied); a 24-bit bitmap is
// drawn opaque.
class TBitmap : public ui::TPersistent {
  UI_DECLARE_CLASS(TBitmap)
 public:
  TBitmap();
  TBitmap(int w, int h);
  ~TBitmap() override;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  void SetSize(int w, int h);
  void SetWidth(int w) { SetSize(w, FHeight); }
  void SetHeight(int h) { SetSize(FWidth, h); }
  TPixelFormat PixelFormat() const { return FPixelFormat; }
  void SetPixelFormat(TPixelFormat f) { FPixelFormat = f; }
  TAlphaFormat AlphaFormat() const { return FAlphaFormat; }
  void SetAlphaFormat(TAlphaFormat f) { FAlphaFormat = f; }
  TCanvas* Canvas() const { return FCanvas.get(); }
  cairo_surface_t* Surface() const { return FSurface; }
  // Pixel as TColor (alpha ignored); out of range gives clNone.
  TColor Pixel(int x, int y) const;
  bool SaveToPNG(const std::string& path) const;

 private:
  void Recreate();
  int FWidth = 0, FHeight = 0;
  TPixelFormat FPixelFormat = TPixelFormat::pf32bit;
  TAlphaFormat FAlphaFormat = TAlphaFormat::afIgnored;
  cairo_surface_t* FSurface = nullptr;
  std::unique_ptr<TCanvas> FCanvas;
};

// Installed font families (fontconfig), sorted.
std::vector<std::string> InstalledFontFamilies();

}  // namespace gfx
