// The themed popup menu on the display of $DISPLAY (SDL; headless without one), a timing harness:
//   - right click -> the menu's first painted frame: the first opening (window made, screen
//     captured and blurred) and a later one (window reused);
//   - a blur material of 300 x 400 repainting when its window moves (the piece behind it copied and
//     tinted), per move.
// Medians (and the worst) of the given number of runs. With --screenshots DIR it also writes
// DIR/popup-menu-light.png and DIR/popup-menu-dark.png: a menu with checks, a radio group, icons,
// shortcuts and an open submenu over a busy background.
//   popupmenu_bench [runs] [--screenshots DIR]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lumo/blurmaterial.h"
#include "lumo/button.h"
#include "lumo/forms.h"
#include "lumo/popupmenu.h"
#include "lumo/thememanager.h"
#include "platform/sys/utf8.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"

namespace {
using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

struct TStats {
  double median = 0, worst = 0;
};
TStats Summary(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.back()};
}

std::string Glyph(char32_t c) {
  std::string s;
  sys::AppendUtf8(s, c);
  return s;
}

lumo::FXPopupItem* Add(lumo::FXPopupContainer* to, const std::string& text, const std::string& shortcut = "",
                       char32_t icon = 0) {
  auto* item = new lumo::FXPopupItem(to);
  item->SetText(text);
  item->SetShortcut(shortcut);
  if (icon) {
    item->Image()->SetSelectSegoe(Glyph(icon));
    item->Image()->SetEnabled(true);
  }
  to->Items()->Add(item);
  return item;
}

// A menu of every kind of item: icons, checks, a radio group, shortcuts, a disabled item, a submenu.
void Fill(lumo::FXPopupMenu* m) {
  Add(m, "Play", "Space", 0xF5B0);
  Add(m, "Mute", "Ctrl+M", 0xE198);
  Add(m, "Add to favourites", "Ctrl+D", 0xE734)->SetEnabled(false);
  Add(m, "-");
  auto* check = Add(m, "Show hidden streams", "Ctrl+H");
  check->SetAutoCheck(true);
  check->SetChecked(true);
  Add(m, "-");
  for (const char* t : {"Large icons", "Small icons", "Details"}) {
    auto* r = Add(m, t);
    r->SetRadioItem(true);
    r->SetAutoCheck(true);
  }
  m->Items()->Item(7)->SetChecked(true);
  Add(m, "-");
  auto* more = Add(m, "Sort by", "", 0xE93C);
  Add(more, "Name", "", 0)->SetChecked(true);
  Add(more, "Date modified");
  Add(more, "Size");
  Add(m, "Properties", "Alt+Enter", 0xE115)->SetIsDefault(true);
}

// A busy picture behind everything: colourful discs and stripes.
void PaintBusy(ui::TForm* f) {
  gfx::TCanvas* c = f->Canvas();
  c->Brush()->SetColor(0x303030);
  c->FillRect({0, 0, f->Width(), f->Height()});
  unsigned seed = 7;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };
  for (int i = 0; i < 60; ++i) {
    const int x = int(next() % unsigned(f->Width())), y = int(next() % unsigned(f->Height())), r = 30 + int(next() % 120);
    c->Brush()->SetColor(next());
    c->Pen()->SetColor(next());
    c->Ellipse(x - r, y - r, x + r, y + r);
  }
  c->Font()->SetHeight(-40);
  c->Font()->SetColor(0xFFFFFF);
  c->Brush()->SetStyle(gfx::TBrushStyle::bsClear);
  for (int y = 40; y < f->Height(); y += 120) c->TextOut(30, y, "The quick brown fox jumps over the lazy dog");
  c->Brush()->SetStyle(gfx::TBrushStyle::bsSolid);
}

// Runs the loop until the window has shown a frame (the host has had its pixels).
void UntilPainted(ui::TApplication& app, ui::TForm* w, int framesBefore) {
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < end && (!w || !w->Visible() || w->FramesPresented() <= framesBefore)) app.ProcessMessages();
}

void Screenshot(ui::TApplication& app, lumo::FXPopupMenu* menu, bool dark, const std::string& path) {
  lumo::ThemeManager->SetDarkThemeMode(dark ? lumo::FXDarkSetting::ForceDark : lumo::FXDarkSetting::ForceLight);
  lumo::ResetBlurImages();
  menu->CloseMenu(true);
  for (int i = 0; i < menu->Items()->Count(); ++i) menu->Items()->Item(i)->CloseMenu(true);
  menu->UpdateTheme(true);
  menu->PopupAtPoint({120, 90});
  app.RunFor(300);
  menu->SetHoverIndex(10);  // "Sort by"
  menu->OpenSubmenu(10);
  app.RunFor(400);
  auto* sub = menu->Items()->Item(10);
  const ui::TRect area{60, 40, std::max(sub->Window()->Left() + sub->Window()->Width(), 420) + 60,
                       menu->Window()->Top() + menu->Window()->Height() + 50};
  gfx::TBitmap shot(area.Width(), area.Height());
  app.Host()->CaptureScreen(area, shot.Bits(), shot.Stride());
  std::printf("%s: %s\n", path.c_str(), shot.SaveToPNG(path) ? "written" : "NOT written");
  menu->CloseWindowsForward(true);
  app.RunFor(100);
}
}  // namespace

int main(int argc, char** argv) {
  int runs = 15;
  std::string shots;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--screenshots") == 0 && i + 1 < argc) shots = argv[++i];
    else runs = std::max(3, std::atoi(argv[i]));
  }
  ui::TApplication app;
  lumo::CreateThemeManager();
  std::printf("host: %s\n", app.Host()->Name().c_str());

  auto* back = ui::TCustomForm::CreateNew<ui::TForm>(&app);
  back->SetPosition(ui::TPosition::poDesigned);
  back->SetBorderStyle(ui::TBorderStyle::bsNone);
  back->SetBounds(0, 0, 1024, 700);
  back->OnPaint = [back](ui::TObject*) { PaintBusy(back); };
  back->Show();
  app.RunFor(200);

  auto* form = ui::TCustomForm::CreateNew<lumo::FXForm>(&app);
  form->SetPosition(ui::TPosition::poDesigned);
  form->SetBounds(600, 300, 300, 400);
  auto* panel = new lumo::FXButton(form);
  panel->SetParent(form);
  panel->SetAlign(ui::TAlign::alClient);
  auto* menu = new lumo::FXPopupMenu(form);
  Fill(menu);
  panel->SetPopupMenu(menu);
  form->Show();
  app.RunFor(200);

  if (!shots.empty()) {
    Screenshot(app, menu, false, shots + "/popup-menu-light.png");
    Screenshot(app, menu, true, shots + "/popup-menu-dark.png");
  }

  // Right click (its release opens the menu) -> first frame.
  std::vector<double> first, again;
  for (int r = 0; r < runs; ++r) {
    menu->CloseMenu(true);  // a new window: made, captured and blurred
    lumo::ResetBlurImages();
    app.RunFor(20);
    auto t0 = Clock::now();
    panel->Perform(ui::WM_RBUTTONUP, 0, ui::MakeMousePos(20, 20));
    UntilPainted(app, menu->Window(), 0);
    first.push_back(Ms(t0, Clock::now()));
    menu->CloseMenu(false);
    app.RunFor(20);
    const int frames = menu->Window()->FramesPresented();
    t0 = Clock::now();
    panel->Perform(ui::WM_RBUTTONUP, 0, ui::MakeMousePos(20, 20));
    UntilPainted(app, menu->Window(), frames);
    again.push_back(Ms(t0, Clock::now()));
    menu->CloseMenu(false);
  }

  // A 300 x 400 material moved with its window: the repaint of its piece.
  auto* glassForm = ui::TCustomForm::CreateNew<lumo::FXForm>(&app);
  glassForm->SetPosition(ui::TPosition::poDesigned);
  glassForm->SetBorderStyle(ui::TBorderStyle::bsNone);
  glassForm->SetBounds(100, 100, 300, 400);
  auto* glass = new lumo::FXBlurMaterial(glassForm);
  glass->SetParent(glassForm);
  glass->SetAlign(ui::TAlign::alClient);
  glass->SetVersion(lumo::FXBlurVersion::Screenshot);
  glass->SetRefreshMode(lumo::FXGlassRefreshMode::Automatic);
  glassForm->Show();
  glass->SyncroniseImage();
  app.RunFor(50);
  std::vector<double> move;
  const int rebuilds = lumo::BlurImages().Rebuilds;
  for (int r = 0; r < runs * 20; ++r) {
    const auto t0 = Clock::now();
    glassForm->SetBounds(100 + r % 200, 100 + r % 50, 300, 400);  // FX_FORM_MOVED: the glass follows
    move.push_back(Ms(t0, Clock::now()));
  }
  const int movesCaptured = lumo::BlurImages().Rebuilds - rebuilds;
  // A move more than a second after the last capture takes a new one (the Screenshot version's rule).
  std::vector<double> recapture;
  for (int r = 0; r < 3; ++r) {
    app.RunFor(2100);
    const auto t0 = Clock::now();
    glassForm->SetBounds(120 + r, 120, 300, 400);
    recapture.push_back(Ms(t0, Clock::now()));
  }
  const TStats f = Summary(first), a = Summary(again), m = Summary(move), rc = Summary(recapture);
  std::printf("right click -> first frame, first opening: median %.1f ms, worst %.1f ms (%d runs)\n", f.median,
              f.worst, runs);
  std::printf("right click -> first frame, later opening: median %.1f ms, worst %.1f ms\n", a.median, a.worst);
  std::printf("blur material 300 x 400, repaint on a move: median %.2f ms, worst %.2f ms (%zu moves, %d screen captures"
              " among them)\n",
              m.median, m.worst, move.size(), movesCaptured);
  std::printf("the same after more than a second (a new screen capture): median %.1f ms, worst %.1f ms (3 moves)\n",
              rc.median, rc.worst);
  std::printf("one frame at 60 Hz: 16.7 ms\n");
  ui::TComponent::Free(glassForm);
  ui::TComponent::Free(form);
  lumo::FreeThemeManager();
  return 0;
}
