// Program entry: the application object, the main form and the loop.
#include <cstdio>
#include <exception>

#include "app/demo_form.h"
#include "lumo/thememanager.h"
#include "platform/sys/desktop_settings.h"

int main() {
  try {
    // The theme's registry values follow the desktop unless the user's registry holds them.
    sys::InstallDesktopRegistryBridge();
    ui::TApplication app;
    // The theme comes first: every themed form takes its colours from it.
    lumo::CreateThemeManager();
    ui::RegisterClass(app::TDemoForm::StaticClass());
    app.Initialize();
    app.SetMainFormOnTaskBar(true);
    app::TDemoForm* form = nullptr;
    app.CreateForm(form);
    app.Run();
    lumo::FreeThemeManager();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "volume-mixer: %s\n", e.what());
    return 1;
  }
  return 0;
}
