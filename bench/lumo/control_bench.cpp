// One buffered repaint of a themed control that lies over two transparent, earlier-created
// siblings: the background composed from their buffers, then the control's own drawing; and the
// same control opaque, side by side.
#include <benchmark/benchmark.h>

#include "lumo/controls.h"
#include "platform/ui/forms.h"
#include "platform/ui/headless_host.h"

namespace {

class TRow : public lumo::FXWindowsControl {
 public:
  using FXWindowsControl::FXWindowsControl;

 protected:
  void PaintBuffer() override {
    DrawBackground();
    Buffer()->Brush()->SetColor(0xD47800);
    Buffer()->FillRect({10, 10, Width() - 10, Height() - 10});
    Buffer()->Font()->SetColor(0xFFFFFF);
    Buffer()->TextOut(20, 14, "Volume Mixer");
    FXWindowsControl::PaintBuffer();
  }
};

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
  app.ProcessMessages();
  for (auto _ : state) rows[2]->Invalidate();
}

void BM_RepaintOverTwoSiblings(benchmark::State& state) { Repaint(state, true); }
void BM_RepaintOpaque(benchmark::State& state) { Repaint(state, false); }
BENCHMARK(BM_RepaintOverTwoSiblings)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RepaintOpaque)->Unit(benchmark::kMicrosecond);

}  // namespace
