#include "lumo/blurmaterial.h"

#include <chrono>

#include "lumo/blurfunctions.h"
#include "lumo/forms.h"
#include "lumo/graphics.h"
#include "lumo/thememanager.h"
#include "lumo/utilities.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"

namespace lumo {

namespace {
FXBlurImages gImages;

std::int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
std::int64_t (*gClock)() = &SteadyMs;

bool Exists(const std::unique_ptr<gfx::TBitmap>& b) { return b && b->Width() > 0 && b->Height() > 0; }

bool DarkTheme() { return ThemeManager && ThemeManager->DarkTheme(); }

void RebuildWallpaper() {
  gImages.ImageRebuilding = true;
  std::unique_ptr<gfx::TBitmap> capture;
  CaptureDesktopWallpaper(capture, DarkTheme());
  auto plain = std::make_unique<gfx::TBitmap>();
  plain->Assign(*capture);
  if (Exists(capture)) BlurBitmapScaled(*capture, 10, false, 8.0);
  gImages.BlurredWallpaper = std::move(capture);
  gImages.PlainWallpaper = std::move(plain);
  gImages.WallpaperStamp = DesktopWallpaperStamp(DarkTheme());
  gImages.LastImageTime = BlurClock();
  ++gImages.Rebuilds;
  gImages.ImageRebuilding = false;
}

void RebuildScreen() {
  gImages.ImageRebuilding = true;
  // 32 bits a pixel: the screen's own format, with no packing to and fro (only the shrunken copy
  // is blurred, in 24 bits).
  auto screen = std::make_unique<gfx::TBitmap>();
  CaptureMonitor(screen.get(), -2);
  if (Exists(screen)) BlurBitmapScaled(*screen, 8, false, 3.0);
  gImages.BlurredScreen = std::move(screen);
  gImages.LastImageTime = BlurClock();
  ++gImages.Rebuilds;
  gImages.ImageRebuilding = false;
}

}  // namespace

FXBlurImages& BlurImages() { return gImages; }

std::int64_t BlurClock() { return gClock(); }
void SetBlurClock(std::int64_t (*Clock)()) { gClock = Clock ? Clock : &SteadyMs; }

void ResetBlurImages() { gImages = FXBlurImages{}; }

UI_IMPLEMENT_CLASS(FXBlurMaterial, FXBufferGraphicControl, {
  b.Enum("Version", &FXBlurMaterial::Version, &FXBlurMaterial::SetVersion,
         {"WallpaperBlurred", "Wallpaper", "Screenshot", "None"});
  b.Enum("RefreshMode", &FXBlurMaterial::RefreshMode, &FXBlurMaterial::SetRefreshMode, {"Automatic", "Manual", "Timer"});
  b.Prop("InvalidateAbove", &FXBlurMaterial::InvalidateAbove, &FXBlurMaterial::SetInvalidateAbove);
  b.Prop("EnableTinting", &FXBlurMaterial::EnableTinting, &FXBlurMaterial::SetEnableTinting);
  b.Prop("DarkTintOpacity", &FXBlurMaterial::DarkTintOpacity, &FXBlurMaterial::SetDarkTintOpacity);
  b.Prop("WhiteTintOpacity", &FXBlurMaterial::WhiteTintOpacity, &FXBlurMaterial::SetWhiteTintOpacity);
  b.Object("CustomColors", &FXBlurMaterial::CustomColors);
  b.Event("OnPaint", &FXBlurMaterial::OnPaint);
  b.Event("OnPaintBuffer", &FXBlurMaterial::OnPaintBuffer);
})

FXBlurMaterial::FXBlurMaterial(ui::TComponent* AOwner)
    : FXBufferGraphicControl(AOwner),
      FCustomColors(std::make_unique<FXColorSets>(nullptr, false)),
      FDrawColors(std::make_unique<FXColorSet>()) {
  // Set before the sets know their owner: each change would otherwise rebuild the images.
  FCustomColors->SetDarkBackGround(0);
  FCustomColors->SetLightBackGround(0xFFFFFF);
  if (ThemeManager) FCustomColors->SetAccent(ThemeManager->AccentColor());
  FCustomColors->Owner = this;
  FTick = std::make_unique<ui::TTimer>(nullptr);
  // Each tick only looks whether the image is out of date (a capture comes at most every two
  // seconds): four looks a second, not a thousand.
  FTick->SetInterval(kGlassTimerMs);
  FTick->SetEnabled(false);
  FTick->OnTimer = [this](ui::TObject*) { SyncroniseImage(); };
  LoadColors();
  SetBounds(Left(), Top(), 150, 200);
}

FXBlurMaterial::~FXBlurMaterial() { FTick->SetEnabled(false); }

bool FXBlurMaterial::DarkMode() const { return DarkTheme(); }

void FXBlurMaterial::LoadColors() {
  if (FCustomColors->Enabled()) {
    FDrawColors->LoadFrom(FCustomColors.get(), DarkMode());
  } else {
    FDrawColors->SetAccent(ThemeManager ? ThemeManager->AccentColor() : 0);
    FDrawColors->SetBackGround(DarkMode() ? 0x000000 : 0xFFFFFF);
  }
}

void FXBlurMaterial::ReloadColors() {
  LoadColors();
  Invalidate();
}

void FXBlurMaterial::UpdateTheme(bool) {
  LoadColors();
  if (!HasState(ui::csReading)) RebuildImage();
}

void FXBlurMaterial::Inflate(int up, int right, int down, int lft) {
  int l = Left(), t = Top(), w = Width(), h = Height();
  t -= up;
  h += up;
  w += right;
  h += down;
  l -= lft;
  w += lft;
  SetBounds(l, t, w, h);
}

void FXBlurMaterial::SetVersion(FXBlurVersion v) {
  FVersion = v;
  Invalidate();
}

void FXBlurMaterial::SetRefreshMode(FXGlassRefreshMode v) {
  FRefreshMode = v;
  if (!HasState(ui::csDesigning)) FTick->SetEnabled(v == FXGlassRefreshMode::Timer);
}

void FXBlurMaterial::SetEnableTinting(bool v) {
  FEnableTinting = v;
  Invalidate();
}

void FXBlurMaterial::SetDarkTintOpacity(int v) {
  FDarkTintOpacity = v;
  Invalidate();
}

void FXBlurMaterial::SetWhiteTintOpacity(int v) {
  FWhiteTintOpacity = v;
  Invalidate();
}

void FXBlurMaterial::SetCustomColors(const FXColorSets* v) {
  if (v) FCustomColors->Assign(v);  // which updates the theme, once
  else UpdateTheme(false);
}

const gfx::TBitmap* FXBlurMaterial::ImageOf(FXBlurVersion v) {
  const std::unique_ptr<gfx::TBitmap>* b = nullptr;
  switch (v) {
    case FXBlurVersion::WallpaperBlurred: b = &gImages.BlurredWallpaper; break;
    case FXBlurVersion::Wallpaper: b = &gImages.PlainWallpaper; break;
    case FXBlurVersion::Screenshot: b = &gImages.BlurredScreen; break;
    case FXBlurVersion::None: return nullptr;
  }
  return Exists(*b) ? b->get() : nullptr;
}

void FXBlurMaterial::RebuildImage() {
  switch (FVersion) {
    case FXBlurVersion::WallpaperBlurred:
    case FXBlurVersion::Wallpaper: RebuildWallpaper(); break;
    case FXBlurVersion::Screenshot: RebuildScreen(); break;
    case FXBlurVersion::None: break;
  }
}

void FXBlurMaterial::SyncroniseImage() {
  // The redraw comes after any rebuild: here a redraw paints at once, where a window system's
  // invalidation would paint after this handler, with the new image.
  switch (FVersion) {
    case FXBlurVersion::WallpaperBlurred:
    case FXBlurVersion::Wallpaper:
      if (DesktopWallpaperStamp(DarkMode()) != gImages.WallpaperStamp) RebuildImage();
      break;
    case FXBlurVersion::Screenshot:
    {
      // Timed by a clock that never steps back, to the millisecond.
      const std::int64_t age = BlurClock() - gImages.LastImageTime;
      if (!ImageOf(FXBlurVersion::Screenshot) || age < 0 || age >= kScreenRecaptureMs) RebuildImage();
    }
      break;
    case FXBlurVersion::None: break;
  }
  ReDraw();
  if (FInvalidateAbove) Invalidate();
}

void FXBlurMaterial::PaintBuffer() {
  const gfx::TBitmap* image = ImageOf(FVersion);
  const bool designing = HasState(ui::csDesigning);
  if (!image && !designing) FTick->SetEnabled(FRefreshMode == FXGlassRefreshMode::Timer);
  gfx::TCanvas* c = Buffer();
  if (designing) {
    c->Brush()->SetStyle(gfx::TBrushStyle::bsSolid);
    c->Pen()->SetStyle(gfx::TPenStyle::psDash);
    c->Pen()->SetColor(0xFFFF00);  // aqua
    c->Rectangle(ClientRect());
    c->Pen()->SetStyle(gfx::TPenStyle::psSolid);
    return;
  }
  FDrawing = true;
  if (gImages.ImageRebuilding || !image) {
    c->Brush()->SetStyle(gfx::TBrushStyle::bsSolid);
    c->Brush()->SetColor(FDrawColors->BackGround());
    c->FillRect({0, 0, Width(), Height()});
    FDrawing = false;
    // What is drawn on the glass (a menu's items) is drawn on the plain colour too: a screen that
    // cannot be read (a Wayland session) must not leave a menu blank.
    FXBufferGraphicControl::PaintBuffer();
    return;
  }
  // The piece of the image that lies behind the control on the screen.
  // The images are aligned with the virtual desktop.
  const ui::TRect desk = VirtualDesktopRect();
  const ui::TPoint at = ClientToScreen({0, 0}), origin{desk.Left, desk.Top};
  const ui::TRect source = ui::TRect::FromSize(at.X - origin.X, at.Y - origin.Y, Width(), Height());
  gfx::TBitmap piece;
  piece.SetSize(Width(), Height());
  piece.Canvas()->CopyRect({0, 0, Width(), Height()}, image->Canvas(), source);
  DrawBitmapOpacity(c, {0, 0, Width(), Height()}, piece, 255, false);
  if (FEnableTinting) {
    const ui::TRect r{-1, -1, Width() + 1, Height() + 1};
    FillRectBlended(c, r, FDrawColors->BackGround(),
                    static_cast<std::uint8_t>(DarkMode() ? FDarkTintOpacity : FWhiteTintOpacity));
  }
  FDrawing = false;
  FXBufferGraphicControl::PaintBuffer();
}

void FXBlurMaterial::WndProc(ui::TMessage& Message) {
  FXBufferGraphicControl::WndProc(Message);
  if (Message.Msg == FX_FORM_MOVED && FRefreshMode == FXGlassRefreshMode::Automatic) SyncroniseImage();
  else if (Message.Msg == ui::CM_VISIBLECHANGED && Visible()) SyncroniseImage();
}

}  // namespace lumo
