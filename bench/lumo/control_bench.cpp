// One buffered repaint of a themed control that lies over two transparent, earlier-created
// siblings: the background composed from their buffers, then the control's own drawing; and the
// same control opaque, side by side.
#include <benchmark/benchmark.h>

#include "lumo/controls.h"
#include "platform/hosts/headless/headless_host.h"
#include "platform/ui/application.h"
#include "platform/ui/forms.h"

namespace {

// The control being measured. The inherited constructor takes the owner; the parent and bounds are
// set separately by Repaint.
class TRow : public lumo::FXWindowsControl {
 public:
  using FXWindowsControl::FXWindowsControl;

 protected:
  // The order matters: the background goes down first and the fill covers all but a 10-pixel
  // border of it, so at 340 x 60 the fill is 320 x 40. The text comes after the fill, which would
  // otherwise hide it.
  void PaintBuffer() override {
    DrawBackground();
    Buffer()->Brush()->SetColor(0xD47800);
    Buffer()->FillRect({10, 10, Width() - 10, Height() - 10});
    Buffer()->Font()->SetColor(0xFFFFFF);
    Buffer()->TextOut(20, 14, "Volume Mixer");
    FXWindowsControl::PaintBuffer();
  }
};

// Rows are staggered by 20 across and 10 down, so the last one, at (50, 30), overlaps both earlier
// ones, at (10, 10) and (30, 20). Only the last row's transparency is set from the argument, and
// only that row is invalidated.
void Repaint(benchmark::State& state, bool transparent) {
  ui::TApplication app(std::make_unique<ui::THeadlessHost>());
  auto* form = ui::TCustomForm::CreateNew<ui::TForm>(&app);
  form->SetBounds(0, 0, 400, 300);
  form->Show();
  TRow* rows[3];
  for (int i = 0; i < 3; ++i) {
    rows[i] = new TRow(form);
    rows[i]->SetParent(form);
    rows[i]->SetBounds(10 + 20 * i, 10 + 10 * i, 340, 60);
  }
  rows[2]->SetTransparent(transparent);
  // Handles what showing the form and placing the rows left pending, so that it is not counted in
  // the first iteration.
  app.ProcessMessages();
  for (auto _ : state) rows[2]->Invalidate();
}

void BM_RepaintOverTwoSiblings(benchmark::State& state) { Repaint(state, true); }
void BM_RepaintOpaque(benchmark::State& state) { Repaint(state, false); }
BENCHMARK(BM_RepaintOverTwoSiblings)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RepaintOpaque)->Unit(benchmark::kMicrosecond);

}  // namespace

// ---- a scroll box of 500 rows ----

#include "lumo/iconview.h"
#include "lumo/panels.h"
#include "lumo/scrollbox.h"
#include "lumo/slider.h"
#include "lumo/textbox.h"
#include "lumo/thememanager.h"

namespace {

// Builds a panel with four child controls. The owner passed in owns all five, while the parent
// decides where each is shown. The panel is returned so that a caller can remove it again.
lumo::FXPanel* AddRow(ui::TComponent* owner, lumo::FXScrollBox* box, int i) {
  auto* row = new lumo::FXPanel(owner);
  row->SetHeight(83);
  row->SetAlign(ui::TAlign::alTop);
  // Far below the 41,500 pixels that 500 rows of 83 fill, so a new row starts out after those
  // already placed; adding i keeps new rows in the order they were added.
  row->SetTop(1000000 + i);
  row->SetParent(box);
  auto* icon = new lumo::FXIconView(owner);
  icon->SetParent(row);
  icon->SetBounds(10, 10, 32, 32);
  auto* name = new lumo::FXTextBox(owner);
  name->SetParent(row);
  name->SetBounds(52, 10, 200, 24);
  name->SetText("Application " + std::to_string(i));
  auto* state = new lumo::FXTextBox(owner);
  state->SetParent(row);
  state->SetBounds(260, 10, 60, 24);
  state->SetText("Playing");
  auto* slider = new lumo::FXSlider(owner);
  slider->SetParent(row);
  slider->SetBounds(52, 40, 280, 30);
  return row;
}

// The fixture for the three scroll box benchmarks. The theme manager is created before any
// control, and the destructor frees it while app still exists, since members are destroyed after
// the destructor's body.
struct TRows {
  ui::TApplication app{std::make_unique<ui::THeadlessHost>()};
  ui::TForm* form = nullptr;
  lumo::FXScrollBox* box = nullptr;
  TRows() {
    lumo::CreateThemeManager();
    form = ui::TCustomForm::CreateNew<ui::TForm>(&app);
    form->SetBounds(0, 0, 420, 560);
    form->Show();
    box = new lumo::FXScrollBox(form);
    box->SetParent(form);
    box->SetAlign(ui::TAlign::alClient);
    box->SetScrollExtendY(0);
    for (int i = 0; i < 500; ++i) AddRow(form, box, i);
    // One layout after all 500 rows are in; processing the messages next keeps the first display
    // out of the timings.
    box->Realign();
    app.ProcessMessages();
  }
  ~TRows() { lumo::FreeThemeManager(); }
};

// One frame: the rows laid out again and the window composed.
void BM_ScrollBox500RowsFrame(benchmark::State& state) {
  TRows r;
  for (auto _ : state) {
    r.box->Realign();
    r.form->Invalidate();
    r.app.ProcessMessages();
  }
}
BENCHMARK(BM_ScrollBox500RowsFrame)->Unit(benchmark::kMillisecond);

// One wheel step's worth of scrolling, with the repaint it causes.
void BM_ScrollBox500RowsScrollStep(benchmark::State& state) {
  TRows r;
  int dir = 25;
  for (auto _ : state) {
    auto* bar = r.box->ScrollBarVert();
    // Turns round before a step would leave 0..Max: at 90 of 100, a step of 25 would reach 115, so
    // it goes back to 65. The position thus keeps changing and each iteration has something to
    // scroll.
    if (bar->Position() + dir > bar->Max() || bar->Position() + dir < 0) dir = -dir;
    bar->SetPosition(bar->Position() + dir);
    r.app.ProcessMessages();
  }
}
BENCHMARK(BM_ScrollBox500RowsScrollStep)->Unit(benchmark::kMillisecond);

// Adding one more row (its five controls) to the 500, laid out and shown.
void BM_ScrollBox500RowsAddOne(benchmark::State& state) {
  TRows r;
  // Continues the numbering after the fixture's rows 0 to 499.
  int n = 500;
  for (auto _ : state) {
    lumo::FXPanel* row = AddRow(r.form, r.box, n++);
    r.box->Realign();
    r.app.ProcessMessages();
    // Removing the row and closing the gap are not timed, and they bring the box back to 500 rows,
    // so each iteration adds to the same number.
    state.PauseTiming();
    ui::TComponent::Free(row);
    r.box->Realign();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ScrollBox500RowsAddOne)->Unit(benchmark::kMillisecond);

}  // namespace
