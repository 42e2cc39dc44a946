// An application on the headless host for tests that drive forms.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/hosts/headless/headless_host.h"
#include "platform/ui/application.h"
#include "platform/ui/forms.h"

namespace ui::test {

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto h = std::make_unique<THeadlessHost>();
    host = h.get();
    app = std::make_unique<TApplication>(std::move(h));
  }
  void TearDown() override { app.reset(); }

  // A shown form of the given client size at (100, 100).
  TForm* MakeForm(int cw = 400, int ch = 300) {
    auto* f = TCustomForm::CreateNew<TForm>(app.get());
    f->SetPosition(TPosition::poDesigned);
    f->SetBounds(100, 100, cw, ch + f->TitleBarHeight());
    f->Show();
    app->ProcessMessages();
    return f;
  }
  // Screen coordinates of a point in a control's client area.
  static TPoint At(const TControl* c, int x, int y) { return c->ClientToScreen({x, y}); }
  void Pump() {
    app->ProcessMessages();
    app->ProcessMessages();
  }
  // What the screen shows at a point of a control's client area, after the pending paints.
  TColor Shown(const TControl* c, int x, int y) {
    Pump();
    TPoint p = At(c, x, y);
    unsigned char px[4];
    host->CaptureScreen({p.X, p.Y, p.X + 1, p.Y + 1}, px, 4);
    return TColor(px[2]) | TColor(px[1]) << 8 | TColor(px[0]) << 16;
  }
  // Runs the loop until cond holds, at most ms milliseconds.
  template <class F>
  bool LoopUntil(F cond, int ms = 2000) {
    for (int i = 0; i < ms / 5 && !cond(); ++i) app->RunFor(5);
    return cond();
  }

  THeadlessHost* host = nullptr;
  std::unique_ptr<TApplication> app;
};

}  // namespace ui::test
