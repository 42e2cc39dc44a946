// Fonts, pens, brushes, canvases and bitmaps: the thin drawing layer the controls paint with. The
// drawing itself is a backend's (gfx/cairo: Cairo and Pango); its context and surfaces are opaque
// here.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/classes.h"

namespace gfx {

// What the drawing backend draws with (a context) and into (a surface), opaque outside it.
struct TDrawContext;
struct TSurface;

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

// Resolves a system colour to its RGB value; other colours come back unchanged.
TColor ColorToRGB(TColor c);
// Sets the value a system colour (clBtnFace, ...) has from now on, as the desktop's settings say;
// ResetSystemColors restores the light defaults.
void SetSystemColor(TColor systemColor, TColor rgb);
void ResetSystemColors();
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
  // Digits of one width, so that a changing number keeps its size.
  bool TabularFigures() const { return FTabular; }
  void SetTabularFigures(bool v);
  void Assign(const ui::TPersistent* Source) override;

 private:
  std::string FName = "Segoe UI";
  int FHeight = -12;
  TColor FColor = clWindowText;
  TFontStyles FStyle = 0;
  bool FTabular = false;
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
class TGraphic;

// Text formats of TextRect, as a bit set.
using TTextFormat = std::uint32_t;
inline constexpr TTextFormat tfSingleLine = 1, tfCenter = 2, tfRight = 4, tfVerticalCenter = 8, tfBottom = 16,
                             tfNoClip = 32, tfWordBreak = 64, tfEndEllipsis = 128;

// A drawing surface. Its backend context is either owned (a bitmap's) or lent for the duration of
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

  // The backend's context in use, or null. Origin and clip are those of the owner of the canvas;
  // another canvas given it draws with them (the context is shared, not copied).
  TDrawContext* Handle() const { return FContext; }
  void SetHandle(TDrawContext* context);
  bool HandleAllocated() const { return FContext != nullptr; }

  void FillRect(const TRect& r);
  void Rectangle(int l, int t, int r, int b);
  void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
  void RoundRect(int l, int t, int r, int b, int cw, int ch);
  void Ellipse(int l, int t, int r, int b);
  // A filled (brush) and outlined (pen) polygon, without anti-aliasing.
  void Polygon(const std::vector<TPoint>& points);
  void MoveTo(int x, int y) { FPenPos = {x, y}; }
  void LineTo(int x, int y);
  void TextOut(int x, int y, const std::string& text);
  // Text clipped to r, drawn at (x, y).
  void TextRect(const TRect& r, int x, int y, const std::string& text);
  // Text laid out in r by the format: alignment, vertical placement, clipping, wrapping at word
  // boundaries and an ellipsis where it does not fit. Text is always plain, never markup.
  void TextRect(const TRect& r, const std::string& text, TTextFormat format);
  // The rectangle the text needs from r's top-left: with tfWordBreak, wrapped at r's width.
  TRect CalcTextRect(const TRect& r, const std::string& text, TTextFormat format) const;
  int TextWidth(const std::string& text) const;
  int TextHeight(const std::string& text) const;
  TPoint TextExtent(const std::string& text) const;
  void Draw(int x, int y, const TBitmap* bmp, unsigned char opacity = 255);
  void StretchDraw(const TRect& dest, const TBitmap* bmp, unsigned char opacity = 255);
  // Any graphic stretched into dest (alpha composited), at opacity.
  void StretchDraw(const TRect& dest, const TGraphic* graphic, unsigned char opacity = 255);
  void CopyRect(const TRect& dest, const TCanvas* src, const TRect& source);
  // Restricts drawing to r (intersected with the current clip) until the matching pop.
  void PushClip(const TRect& r);
  // The same for the union of rects.
  void PushClip(const std::vector<TRect>& rects);
  // The same for r in the surface's own pixels, whatever the origin; the origin is the surface's
  // top-left until Translate moves it or the matching pop restores it.
  void PushSurfaceClip(const TRect& r);
  // Moves the origin by (dx, dy) until the pop of the clip pushed last.
  void Translate(int dx, int dy);
  void PopClip();
  // Puts the bitmap's pixels at (x, y) in place of what is there, its alpha included (as its alpha
  // format reads), inside the clip.
  void DrawReplacing(int x, int y, const TBitmap* bmp);
  // Makes everything inside the clip transparent black.
  void ClearToTransparent();
  // Fills with colour through a mask of alpha bytes (rows of stride bytes) whose top-left is at the
  // origin: each pixel covered as much as its mask byte says.
  void FillThroughMask(TColor color, const std::uint8_t* mask, int width, int height, int stride);
  // The smallest rectangle holding what drawing can still reach; empty while nothing is lent.
  TRect ClipRect() const;

  ui::TNotifyEvent OnChange;
  // Called when something is drawn while no context is lent (a control drawing outside its
  // paint); the control layer turns that into a repaint.
  std::function<void()> OnNoHandle;
  // Called before each drawing operation while a context is lent (a bitmap syncs its pixels).
  std::function<void()> OnBeforeDraw;

 private:
  bool Ready();
  void SetSourceColor(TColor c) const;
  TRect PenBox(int l, int t, int r, int b) const;
  void Changed() {
    if (OnChange) OnChange(this);
  }
  std::unique_ptr<TFont> FFont;
  std::unique_ptr<TPen> FPen;
  std::unique_ptr<TBrush> FBrush;
  TDrawContext* FContext = nullptr;
  TPoint FPenPos;
  int FClipDepth = 0;
};

enum class TPixelFormat { pf24bit, pf32bit };
enum class TAlphaFormat { afIgnored, afDefined, afPremultiplied };

class EInvalidGraphic : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A picture of any kind: a bitmap, or a decoded file (pictures.h).
class TGraphic : public ui::TPersistent {
  UI_DECLARE_CLASS(TGraphic)
 public:
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  bool Empty() const { return Width() <= 0 || Height() <= 0; }
  // The graphic at its natural size (the first frame of an animation) as a 32-bit premultiplied
  // bitmap.
  virtual void RenderTo(TBitmap& out) const = 0;
  // Draws the graphic stretched into dest, composited by its alpha, at opacity.
  virtual void Draw(TCanvas* canvas, const TRect& dest, unsigned char opacity = 255) const;
  // Whether what lies beneath shows through the graphic. A bitmap is when told so (the colour of
  // its bottom-left pixel then draws nothing); the file formats answer from their own alpha and
  // take no setting.
  virtual bool Transparent() const { return FTransparent; }
  virtual void SetTransparent(bool v) { FTransparent = v; }

 protected:
  bool FTransparent = false;
};

// An off-screen image. A 32-bit bitmap keeps B, G, R, A bytes per pixel (what the alpha means is
// the alpha format: ignored, straight or premultiplied); a 24-bit one keeps B, G, R bytes with
// each row padded to four bytes. ScanLine(0) is the top row. Its canvas draws on either.
class TBitmap : public TGraphic {
  UI_DECLARE_CLASS(TBitmap)
 public:
  TBitmap();
  TBitmap(int w, int h);
  ~TBitmap() override;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  int Width() const override { return FWidth; }
  int Height() const override { return FHeight; }
  void RenderTo(TBitmap& out) const override;
  void Draw(TCanvas* canvas, const TRect& dest, unsigned char opacity = 255) const override;
  // Takes a copy of another bitmap's pixels, format and size.
  using ui::TPersistent::Assign;
  void Assign(const TBitmap& source);
  // Keeps the pixels that fit at the top-left; new pixels are zero. Raises EInvalidGraphic for
  // a size no memory could hold.
  void SetSize(int w, int h);
  void SetWidth(int w) { SetSize(w, FHeight); }
  void SetHeight(int h) { SetSize(FWidth, h); }
  TPixelFormat PixelFormat() const { return FPixelFormat; }
  // Converts the pixels: to 24 bits drops alpha, to 32 bits makes every pixel opaque.
  void SetPixelFormat(TPixelFormat f);
  TAlphaFormat AlphaFormat() const { return FAlphaFormat; }
  void SetAlphaFormat(TAlphaFormat f) { FAlphaFormat = f; }
  TCanvas* Canvas() const { return FCanvas.get(); }

  // Row y (0 = top) of the pixel memory; writes through it are seen by the next drawing.
  std::uint8_t* ScanLine(int y);
  const std::uint8_t* ScanLine(int y) const;
  int RowBytes() const;  // bytes from one row to the next
  // The pixels the backend draws into: 32-bit B, G, R, A rows of Stride() bytes, also for a
  // 24-bit bitmap (whose packed rows follow at the next ScanLine; alpha there is 255). Writes
  // through it are seen by the next drawing. Never null (an empty bitmap keeps one pixel).
  std::uint8_t* Bits();
  const std::uint8_t* Bits() const;
  int Stride() const;
  // The backend's surface with the current pixels (a 24-bit bitmap gets an opaque copy that
  // drawing into is carried back).
  TSurface* Surface() const;
  // Pixel as TColor (alpha ignored); out of range gives clNone.
  TColor Pixel(int x, int y) const;
  std::uint8_t Alpha(int x, int y) const;  // 255 for a 24-bit bitmap
  bool SaveToPNG(const std::string& path) const;

 private:
  void Recreate(int w, int h, TPixelFormat f);
  void SyncToSurface() const;  // 24-bit: packed rows -> shadow surface
  void SyncToPacked() const;   // 24-bit: shadow surface -> packed rows
  int FWidth = 0, FHeight = 0;
  TPixelFormat FPixelFormat = TPixelFormat::pf32bit;
  TAlphaFormat FAlphaFormat = TAlphaFormat::afIgnored;
  mutable TSurface* FSurface = nullptr;
  mutable std::vector<std::uint8_t> FPacked;
  // For a 24-bit bitmap: which copy holds the newest pixels.
  mutable bool FPackedFresh = false;
  std::unique_ptr<TCanvas> FCanvas;
};

// The Windows icon fonts draw through an installed icon font: their code points map to glyphs of
// the same meaning, and a code point without one draws nothing.
bool IsIconFontName(std::string_view name);
std::string MapIconText(const std::string& utf8);

// Installed font families (fontconfig), sorted.
std::vector<std::string> InstalledFontFamilies();

// Loads the fonts of the last launch's first frame on a thread of its own while the window is
// made: finding and opening a font, each size a search of its own, is most of a first frame's
// text work. The list is the file at listFile: what the starting thread measured and drew until
// Finish, one font and text a line. That thread takes the loaded fonts (and the measures made with
// them) at its first text, waiting for the rest of the work if it is not done yet. One at a time.
// The file also keeps answers worked out from font measures (Remember, Recall), good while the
// installed fonts stay as they were.
class TFontWarmUp {
 public:
  explicit TFontWarmUp(std::string listFile);
  ~TFontWarmUp();
  TFontWarmUp(const TFontWarmUp&) = delete;
  TFontWarmUp& operator=(const TFontWarmUp&) = delete;
  // Ends the recording; the file is written again when what was used differs from what it said.
  // Only the starting thread's call counts.
  void Finish();
  // Finish of the warm-up in force, if any.
  static void FinishActive();
  // An answer the last launch kept under key (printable, no tabs), while the fonts are the same;
  // only on the starting thread of the warm-up in force, and nothing otherwise.
  static std::optional<int> Recall(const std::string& key);
  static void Remember(const std::string& key, int value);

  struct TEntry {
    std::string Name;
    int Height = 0;
    TFontStyles Style = 0;
    bool Tabular = false;
    std::string Text;
    bool operator==(const TEntry&) const = default;
  };
  struct TList {
    std::vector<TEntry> Texts;
    std::vector<std::pair<std::string, int>> Answers;
    std::string Fonts;  // what the installed fonts looked like when it was written
  };
  // What a file holds: lines that do not read as an entry are left out.
  static TList ReadList(const std::string& file);

 private:
  friend void NoteTextFont(const TEntry& e, bool layout);
  // A text of the starting thread; with a layout to make, the fonts are taken first.
  void Use(const TEntry& e, bool layout);
  void Adopt();
  std::string FFile;
  TList FPlanned, FUsed;
  std::thread::id FOwner;
  std::thread FThread;
  void* FMap = nullptr;  // the font map, the starting thread's from the first text on
  std::string FFonts;    // the installed fonts now, worked out by the thread
  bool FAdopted = false, FRecording = true;
};

}  // namespace gfx
