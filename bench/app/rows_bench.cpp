// A timing harness: the mixer window in the headless host on the simulated backend, showing N new
// sessions that appear at once (from the first notification to every row faded in), and what
// one process snapshot costs (the window takes one per new session).
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/volumelist.h"
#include "audio/sim/simbackend.h"
#include "lumo/thememanager.h"
#include "platform/hosts/headless/headless_host.h"
#include "platform/ui/application.h"

namespace {
using Clock = std::chrono::steady_clock;
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

int Rows(app::TSoundVolume* w, bool settled) {
  int n = 0;
  for (int i = 0; i < w->FXScrollBox1->ControlCount(); ++i)
    if (auto* r = dynamic_cast<lumo::FXPanel*>(w->FXScrollBox1->Controls(i)))
      n += !settled || r->Margins()->Top() == 20;
  return n;
}
}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 100;
  {
    auto t = Clock::now();
    for (int i = 0; i < 20; ++i) vexo::GetProcessList();
    std::printf("process snapshot: %.2f ms\n", Ms(Clock::now() - t) / 20);
  }
  ui::TApplication app(std::make_unique<ui::THeadlessHost>());
  lumo::CreateThemeManager();
  auto sim = audio::TSimBackend::Create();
  sim->AddDevice("out", "Speakers");
  audio::SetAudioBackend(sim);
  app::TSoundVolume* w = nullptr;
  app.CreateForm(w);
  w->Show();
  app.ProcessMessages();
  auto t0 = Clock::now();
  for (int i = 0; i < n; ++i)
    sim->AddStream(audio::TSimBackend::TNewStream().WithPid(uint32_t(5000000 + i)).WithName("Stream " + std::to_string(i)));
  double shown = -1;
  while (Rows(w, true) < n && Ms(Clock::now() - t0) < 60000) {
    app.HandleMessage(5);
    if (shown < 0 && Rows(w, false) == n) shown = Ms(Clock::now() - t0);
  }
  std::printf("%d new sessions: all rows built after %.0f ms, all faded in after %.0f ms\n", n, shown,
              Ms(Clock::now() - t0));
  w->Close();
  app.ProcessMessages();
  app::FinalizeVolumeList();
  lumo::FreeThemeManager();
  audio::SetAudioBackend(nullptr);
  return 0;
}
