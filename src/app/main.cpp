// Program entry: the theme, the application object, the mixer window as main form, the loop.
#include <cstdio>
#include <exception>
#include <thread>

#include "app/volumelist.h"
#include "audio/audioservice.h"
#include "lumo/thememanager.h"
#include "platform/sys/desktop_settings.h"

int main() {
  try {
    // The theme's registry values follow the desktop unless the user's registry holds them.
    sys::InstallDesktopRegistryBridge();
    // The sound server is connected to while the display opens; the window takes the connection.
    std::thread connect([] { audio::GetAudioBackend(); });
    struct TJoin {
      std::thread& t;
      ~TJoin() {
        if (t.joinable()) t.join();
      }
    } join{connect};
    ui::TApplication app;
    // The theme comes first: every themed form takes its colours from it.
    lumo::CreateThemeManager();
    ui::RegisterClass(app::TSoundVolume::StaticClass());
    app.Initialize();
    app.Title = "Volume Mixer";  // the caption of its message boxes
    app.SetMainFormOnTaskBar(true);
    app::TSoundVolume* form = nullptr;
    connect.join();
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
