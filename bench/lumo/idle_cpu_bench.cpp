// The CPU an idle program costs with the theme manager's 100 ms registry poll, against the same
// idle program without it, in one run: a form on the application's loop for the given seconds each.
//   idle_cpu_bench [seconds]   (default 60)
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "lumo/thememanager.h"
#include "platform/hosts/headless/headless_host.h"
#include "platform/sys/registry.h"
#include "platform/ui/application.h"
#include "platform/ui/forms.h"

namespace {
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double IdleCpu(ui::TApplication& app, int seconds) {
  double c0 = CpuSeconds();
  app.RunFor(seconds * 1000);
  return CpuSeconds() - c0;
}
}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  auto dir = std::filesystem::temp_directory_path() / "idle-cpu-bench";
  std::filesystem::remove_all(dir);
  auto store = sys::OpenRegistryStore(dir.string());
  {
    sys::TRegistry reg(sys::KEY_ALL_ACCESS, store.get());
    reg.SetRootKey(sys::HKEY_CURRENT_USER);
    reg.OpenKey(lumo::kPersonalizeKey, true);
    reg.WriteInteger("AppsUseLightTheme", 1);
  }
  lumo::FXThemeManager::SetStore(store.get());
  ui::TApplication app(std::make_unique<ui::THeadlessHost>());
  auto* form = ui::TCustomForm::CreateNew<ui::TForm>(&app);
  form->Show();
  app.ProcessMessages();

  double without = IdleCpu(app, seconds);
  lumo::CreateThemeManager();
  double with = IdleCpu(app, seconds);
  lumo::FreeThemeManager();
  lumo::FXThemeManager::SetStore(nullptr);
  std::filesystem::remove_all(dir);

  std::printf("idle form, %d s each\n", seconds);
  std::printf("without the theme poll: %.3f s CPU (%.3f %%)\n", without, 100.0 * without / seconds);
  std::printf("with the 100 ms poll:   %.3f s CPU (%.3f %%), %.0f polls, %.1f us CPU per poll\n", with,
              100.0 * with / seconds, seconds * 10.0, (with - without) / (seconds * 10.0) * 1e6);
  return 0;
}
