// Program entry: the theme, the application object, the mixer window as main form, the loop.
#include <cstdio>
#include <exception>

#include "app/volumelist.h"
#include "lumo/thememanager.h"
#include "platform/sys/desktop_settings.h"

int main() {
  try {
    // The theme's registry values follow the desktop unless the user's registry holds them.
    sys::InstallDesktopRegistryBridge();
    ui::TApplication app;
    // The theme comes first: every themed form takes its colours from it.
    lumo::CreateThemeManager();
    ui::RegisterClass(app::TSoundVolume::StaticClass());
    app.Initialize();
    app.Title = "Volume Mixer";  // the caption of its message boxes
    app.SetMainFormOnTaskBar(true);
    app::TSoundVolume* form = nullptr;
    app.CreateForm(form);
    app.Run();
    app::FinalizeVolumeList();
    lumo::FreeThemeManager();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "volume-mixer: %s\n", e.what());
    return 1;
  }
  return 0;
}
