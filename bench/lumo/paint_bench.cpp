// One frame of a form-sized (384 x 461) bitmap full of anti-aliased rounded shapes and text,
// as the themed controls paint their buffers.
#include <benchmark/benchmark.h>

#include "lumo/graphics.h"
#include "platform/gfx/gdiplus.h"

namespace {

// Times repeated painting of one in-memory bitmap. The benchmark keeps a single bitmap and canvas
// for the whole run, so their creation stays out of the timing, and RoundedRow opens its own
// graphics object on that canvas for each shape. Brush state carries over between iterations.
void RoundedRow(gfx::TCanvas* c, float x, float y, float w, float h, float d, gfx::TGPARGB fill) {
  gfx::TGPGraphics g(c);
  g.SetSmoothingMode(gfx::TGPSmoothingMode::HighQuality);
  gfx::TGPPath p;
  // Four quarter arcs run clockwise from the left edge; straight edges join them, and CloseFigure
  // adds the last one.
  p.AddArc(x, y, d, d, 180, 90);
  p.AddArc(x + w - d, y, d, d, 270, 90);
  p.AddArc(x + w - d, y + h - d, d, d, 0, 90);
  p.AddArc(x, y + h - d, d, d, 90, 90);
  p.CloseFigure();
  g.FillPath(gfx::TGPSolidBrush(fill), p);
  g.DrawPath(gfx::TGPPen(gfx::MakeARGB(255, 200, 200, 200), 1.0f), p);
}

void BM_FormSizedFrame(benchmark::State& state) {
  gfx::TBitmap b(384, 461);
  gfx::TCanvas* c = b.Canvas();
  c->Font()->SetHeight(-16);
  for (auto _ : state) {
    // The previous iteration left the brush clear, so it must be solid again before the fill.
    c->Brush()->SetStyle(gfx::TBrushStyle::bsSolid);
    c->Brush()->SetColor(0xFBFBFB);
    c->FillRect({0, 0, 384, 461});
    c->Brush()->SetStyle(gfx::TBrushStyle::bsClear);
    for (int row = 0; row < 5; ++row) {
      // Row 4 starts at y = 370 and its 83-high card ends at 453, inside the 461-high bitmap.
      float y = 10 + row * 90.0f;
      RoundedRow(c, 10, y, 364, 83, 16, gfx::MakeARGB(255, 255, 255, 255));
      RoundedRow(c, 20, y + 42, 40, 40, 10, gfx::MakeARGB(255, 230, 230, 230));        // mute button
      RoundedRow(c, 66, y + 58, 290, 6, 6, gfx::MakeARGB(255, 0, 120, 215));           // slider track
      gfx::TGPGraphics g(c);
      g.SetSmoothingMode(gfx::TGPSmoothingMode::HighQuality);
      // Spans y + 51 to y + 71, centred on y + 61 like the track.
      g.FillEllipse(gfx::TGPSolidBrush(gfx::MakeARGB(255, 0, 120, 215)), {200, y + 51, 20, 20});  // thumb
      lumo::DrawFlaggedText(c, {66, int(y) + 6, 356, int(y) + 36}, "Application " + std::to_string(row),
                            lumo::Flag(lumo::FXTextFlag::VerticalCenter), 0);
    }
    benchmark::DoNotOptimize(b.ScanLine(0));
  }
  state.SetLabel("per frame");
}
BENCHMARK(BM_FormSizedFrame)->Unit(benchmark::kMillisecond);

}  // namespace
