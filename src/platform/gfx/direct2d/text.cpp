#include "platform/gfx/direct2d/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "platform/gfx/fontwarmup.h"
#include "platform/sys/windows/wide.h"

namespace gfx {

namespace win {

namespace {

bool Installed(const std::wstring& family) {
  EnsureGdiplus();
  Gdiplus::FontFamily f(family.c_str());
  return f.IsAvailable() != FALSE;
}

// The icon font the program carries in its resources (Material Icons), for a system without its
// own icon font; empty when the program carries none. Kept to the process's end, as GDI+ is.
Gdiplus::PrivateFontCollection* ShippedFonts() {
  static Gdiplus::PrivateFontCollection* fonts = [] {
    EnsureGdiplus();
    auto* c = new Gdiplus::PrivateFontCollection;
    // The resource stays mapped with the program: GDI+ reads the font from it as it draws.
    if (HRSRC r = FindResourceW(nullptr, MAKEINTRESOURCEW(kShippedIconFontResource), MAKEINTRESOURCEW(10 /* RCDATA */)))
      if (HGLOBAL g = LoadResource(nullptr, r))
        if (const void* data = LockResource(g); data && SizeofResource(nullptr, r) > 0)
          c->AddMemoryFont(data, static_cast<INT>(SizeofResource(nullptr, r)));
    return c;
  }();
  return fonts;
}

bool Shipped(const std::wstring& family) {
  Gdiplus::FontFamily f(family.c_str(), ShippedFonts());
  return f.IsAvailable() != FALSE;
}

// The family a font name draws with, whether it is the program's own, and whether its text is the
// icon font's code points mapped to Material Icons' glyphs.
struct TFace {
  std::wstring Family;
  bool Private = false;
  bool MapIcons = false;
};

TFace Resolve(const std::string& name) {
  static std::mutex lock;
  static std::map<std::string, TFace> known;
  std::lock_guard l(lock);
  if (auto it = known.find(name); it != known.end()) return it->second;
  TFace face;
  const std::wstring wide = sys::Widen(name);
  if (Installed(wide)) face.Family = wide;
  else if (IsIconFontName(name)) {
    // The shipped icon font before an installed one of that name: the glyphs the map was made for.
    face.Family = L"Material Icons";
    face.Private = Shipped(face.Family);
    face.MapIcons = true;
  } else {
    for (const wchar_t* f : {L"Segoe UI", L"Tahoma", L"Microsoft Sans Serif", L"Arial", L"Inter", L"Noto Sans", L"DejaVu Sans"})
      if (Installed(f)) {
        face.Family = f;
        break;
      }
  }
  known[name] = face;
  return face;
}

// Fonts by face, height and style, one set per thread (GDI+ objects are not shared).
Gdiplus::Font& FontOf(const TFont& f, TFace& face) {
  // Kept for the thread's life and not freed at its end: in the MinGW build a thread-local object's
  // destructor crashed at the end of a thread that had measured text (measured under Wine, every
  // time); a few fonts per measuring thread are left to the process's end instead.
  using TFonts = std::map<std::tuple<std::string, int, TFontStyles>, std::unique_ptr<Gdiplus::Font>>;
  thread_local TFonts* own = nullptr;
  if (!own) own = new TFonts;
  TFonts& fonts = *own;
  face = Resolve(f.Name());
  auto& slot = fonts[{f.Name(), f.Height(), f.Style()}];
  if (!slot) {
    const int h = f.Height();
    const float px = h < 0 ? float(-h) : std::max(1.0f, h * 0.8f);
    INT style = Gdiplus::FontStyleRegular;
    if (f.Style() & fsBold) style |= Gdiplus::FontStyleBold;
    if (f.Style() & fsItalic) style |= Gdiplus::FontStyleItalic;
    if (f.Style() & fsUnderline) style |= Gdiplus::FontStyleUnderline;
    if (f.Style() & fsStrikeOut) style |= Gdiplus::FontStyleStrikeout;
    Gdiplus::FontFamily family(face.Family.empty() ? L"Arial" : face.Family.c_str(), face.Private ? ShippedFonts() : nullptr);
    slot = std::make_unique<Gdiplus::Font>(family.IsAvailable() ? &family : Gdiplus::FontFamily::GenericSansSerif(), px,
                                           style, Gdiplus::UnitPixel);
  }
  return *slot;
}

std::wstring TextOf(const std::string& text, const TFace& face) {
  return sys::Widen(face.MapIcons ? MapIconText(text) : text);
}

// The format of a layout: typographic (no padding around the text), trailing spaces counted.
std::unique_ptr<Gdiplus::StringFormat> Format(TTextFormat format, bool bounded) {
  auto f = std::unique_ptr<Gdiplus::StringFormat>(Gdiplus::StringFormat::GenericTypographic()->Clone());
  INT flags = Gdiplus::StringFormatFlagsMeasureTrailingSpaces | Gdiplus::StringFormatFlagsNoClip;
  if (!((format & tfWordBreak) && !(format & tfSingleLine) && bounded)) flags |= Gdiplus::StringFormatFlagsNoWrap;
  if (format & tfEndEllipsis) flags |= Gdiplus::StringFormatFlagsLineLimit;
  f->SetFormatFlags(flags);
  f->SetTrimming(format & tfEndEllipsis ? Gdiplus::StringTrimmingEllipsisCharacter : Gdiplus::StringTrimmingNone);
  f->SetAlignment(format & tfCenter  ? Gdiplus::StringAlignmentCenter
                  : format & tfRight ? Gdiplus::StringAlignmentFar
                                     : Gdiplus::StringAlignmentNear);
  return f;
}

// A graphics to measure with on this thread.
Gdiplus::Graphics& Measurer() {
  thread_local Gdiplus::Graphics* g = nullptr;  // as the fonts above
  if (!g) {
    EnsureGdiplus();
    g = Gdiplus::Graphics::FromImage(new Gdiplus::Bitmap(1, 1, PixelFormat32bppPARGB));
    g->SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
  }
  return *g;
}

}  // namespace

std::string IconFontFace(const std::string& name) {
  const TFace face = Resolve(name);
  if (!face.MapIcons) return sys::Narrow(face.Family);
  return sys::Narrow(face.Family) + (face.Private ? " (shipped)" : " (installed)");
}

namespace {

TPoint Measure(const TFont& font, const std::string& text, int width, TTextFormat format) {
  TFace face;
  Gdiplus::Font& f = FontOf(font, face);
  std::wstring w = TextOf(text, face);
  // No text (or only icons the shipped icon font lacks): a line's height and no width.
  const bool blank = w.empty();
  if (blank) w = L" ";
  auto fmt = Format(format, width > 0);
  Gdiplus::RectF box;
  Measurer().MeasureString(w.c_str(), static_cast<INT>(w.size()), &f,
                           Gdiplus::RectF(0, 0, width > 0 ? float(width) : 100000.0f, 100000.0f), fmt.get(), &box);
  return {blank ? 0 : static_cast<int>(std::ceil(box.Width)), static_cast<int>(std::ceil(box.Height))};
}

// Text measures by font and text: controls measure the same captions again at every change.
struct TKey {
  std::string Font, Text;
  int Height;
  TFontStyles Style;
  bool operator==(const TKey&) const = default;
};
struct TKeyHash {
  size_t operator()(const TKey& k) const {
    return std::hash<std::string>()(k.Font) ^ (std::hash<std::string>()(k.Text) * 31) ^ (size_t(k.Height) << 8) ^
           (size_t(k.Style) << 24);
  }
};
constexpr size_t kMaxMeasuredText = 256, kMaxMeasures = 8192;
std::mutex gMeasuresLock;
std::unordered_map<TKey, TPoint, TKeyHash> gMeasures;

}  // namespace

TPoint MeasureText(const TFont& font, const std::string& text) {
  if (ActiveWarmUp()) NoteTextFont({font.Name(), font.Height(), font.Style(), font.TabularFigures(), text}, false);
  const bool keep = text.size() <= kMaxMeasuredText;
  TKey key{font.Name(), text, font.Height(), font.Style()};
  if (keep) {
    std::lock_guard l(gMeasuresLock);
    if (auto it = gMeasures.find(key); it != gMeasures.end()) return it->second;
  }
  const TPoint size = Measure(font, text, 0, 0);
  if (keep) {
    std::lock_guard l(gMeasuresLock);
    if (gMeasures.size() >= kMaxMeasures) gMeasures.clear();
    gMeasures.emplace(std::move(key), size);
  }
  return size;
}

TPoint MeasureLayout(const TFont& font, const std::string& text, int width, TTextFormat format) {
  return Measure(font, text, width, format);
}

void PaintText(Gdiplus::Graphics& g, const TFont& font, const std::string& text, const Gdiplus::RectF& r,
              TTextFormat format) {
  if (text.empty()) return;
  if (ActiveWarmUp()) NoteTextFont({font.Name(), font.Height(), font.Style(), font.TabularFigures(), text}, true);
  TFace face;
  Gdiplus::Font& f = FontOf(font, face);
  const std::wstring w = TextOf(text, face);
  // A line the rectangle holds is drawn whole: GDI+'s trimming would cut one that fits by its
  // rounding.
  if ((format & tfEndEllipsis) && r.Width > 0 && MeasureText(font, text).X <= r.Width) format &= ~tfEndEllipsis;
  auto fmt = Format(format, r.Width > 0);
  Gdiplus::SolidBrush brush(ColorOf(font.Color()));
  const Gdiplus::GraphicsState state = g.Save();
  g.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
  if (r.Width > 0 || r.Height > 0)
    g.DrawString(w.c_str(), static_cast<INT>(w.size()), &f,
                 Gdiplus::RectF(r.X, r.Y, r.Width > 0 ? r.Width : 100000.0f, r.Height > 0 ? r.Height : 100000.0f),
                 fmt.get(), &brush);
  else
    g.DrawString(w.c_str(), static_cast<INT>(w.size()), &f, Gdiplus::PointF(r.X, r.Y), fmt.get(), &brush);
  g.Restore(state);
}

}  // namespace win

// The warm-up on Windows: the system opens its fonts on demand and quickly, so nothing is loaded
// ahead; the list still keeps the answers worked out from font measures.
namespace {
// The installed fonts: the system's and the user's font folders, by when they last changed.
std::string InstalledFontsStamp() {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  auto mix = [&h](const void* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const unsigned char*>(p)[i]) * 1099511628211ull;
  };
  wchar_t windows[MAX_PATH] = {}, local[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH);
  for (const std::wstring& dir : {std::wstring(windows) + L"\\Fonts", std::wstring(local) + L"\\Microsoft\\Windows\\Fonts"}) {
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!GetFileAttributesExW(dir.c_str(), GetFileExInfoStandard, &a)) continue;
    mix(dir.data(), dir.size() * sizeof(wchar_t));
    mix(&a.ftLastWriteTime, sizeof a.ftLastWriteTime);
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}
}  // namespace

TFontWarmUp::TFontWarmUp(std::string listFile) : FFile(std::move(listFile)), FOwner(std::this_thread::get_id()) {
  FPlanned = ReadList(FFile);
  FFonts = InstalledFontsStamp();
  ClaimWarmUp(this, FOwner);
}

TFontWarmUp::~TFontWarmUp() { Withdraw(this); }

void TFontWarmUp::Adopt() {
  if (FAdopted) return;
  FAdopted = true;
  // Answers worked out with other fonts are worked out again.
  if (FPlanned.Fonts != FFonts) FPlanned.Answers.clear();
}

}  // namespace gfx
