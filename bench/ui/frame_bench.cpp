// Frame costs of the compositor on the off-screen host: a whole window, one small control
// repainted (a slider being dragged), and a resize with relayout.
#include <benchmark/benchmark.h>

#include "platform/hosts/headless/headless_host.h"
#include "platform/ui/application.h"
#include "platform/ui/forms.h"
#include "platform/ui/stdctrls.h"

namespace {

// Builds a small form on an off-screen host and times how long the message loop takes to bring it
// up to date. The constructor creates, shows and first processes the form, so each benchmark makes
// its Scene before its loop and measures only later updates. An iteration marks something as
// changed, then calls ProcessMessages to handle it.
struct Scene {
  ui::THeadlessHost* host;
  std::unique_ptr<ui::TApplication> app;
  ui::TForm* form;
  ui::TButton* small = nullptr;

  Scene() {
    auto h = std::make_unique<ui::THeadlessHost>();
    // Taken before the move, which leaves h empty; the application owns the host from then on.
    host = h.get();
    app = std::make_unique<ui::TApplication>(std::move(h));
    form = ui::TCustomForm::CreateNew<ui::TForm>(app.get());
    form->SetPosition(ui::TPosition::poDesigned);
    form->SetBounds(0, 0, 384, 493);
    // Ten rows like the mixer's: a panel with a label and two controls each.
    for (int i = 0; i < 10; ++i) {
      auto* row = new ui::TPanel(form);
      row->SetParent(form);
      row->SetHeight(83);
      // A top below the rows already placed makes alTop stack this one last.
      row->SetTop(99999);
      row->SetAlignWithMargins(true);
      // With the 20 above, a row takes 103, so ten need 1030 and the lower ones fall outside the
      // 493-high form.
      row->Margins()->SetMargins(10, 20, 10, 0);
      row->SetAlign(ui::TAlign::alTop);
      auto* label = new ui::TLabel(form);
      label->SetParent(row);
      label->SetBounds(56, 6, 200, 30);
      label->SetText("Application " + std::to_string(i));
      auto* b = new ui::TButton(form);
      b->SetParent(row);
      b->SetBounds(10, 42, 40, 40);
      b->SetText("M");
      auto* s = new ui::TButton(form);
      s->SetParent(row);
      s->SetBounds(56, 42, 275, 40);
      s->SetAnchors(ui::akLeft | ui::akTop | ui::akRight);
      // Keeps the first row's wide button, which lies inside the window.
      if (!small) small = s;
    }
    form->Show();
    app->ProcessMessages();
  }
};

void BM_FullWindowFrame(benchmark::State& state) {
  Scene s;
  for (auto _ : state) {
    s.form->Invalidate();
    s.app->ProcessMessages();
  }
}
BENCHMARK(BM_FullWindowFrame)->Unit(benchmark::kMicrosecond);

void BM_OneControlFrame(benchmark::State& state) {
  Scene s;
  for (auto _ : state) {
    s.small->Invalidate();
    s.app->ProcessMessages();
  }
}
BENCHMARK(BM_OneControlFrame)->Unit(benchmark::kMicrosecond);

void BM_ResizeFrame(benchmark::State& state) {
  Scene s;
  int w = 384;
  for (auto _ : state) {
    // Alternating from the initial 384 makes every iteration a real width change, 400 first.
    w = w == 384 ? 400 : 384;
    s.form->SetWidth(w);
    s.app->ProcessMessages();
  }
}
BENCHMARK(BM_ResizeFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
