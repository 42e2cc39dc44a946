// Program entry: the theme, the application object, the mixer window as main form, the loop.
#include <cstdio>
#include <exception>
#include <string>
#include <thread>

#include "app/volumelist.h"
#include "app/windows.h"
#include "audio/audioservice.h"
#include "lumo/thememanager.h"
#include "platform/diag/treedump.h"
#include "platform/gfx/graphics.h"
#include "platform/sys/desktop.h"
#include "platform/sys/userdirs.h"
#include "platform/ui/accessible.h"
#include "platform/ui/application.h"

namespace {
const char* const kUsage =
    "Usage: volume-mixer [--help] [--version]\n"
    "The volume of the default output and of every program playing sound, in one window.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n";
}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--version") {
      std::printf("volume-mixer %s\n", MIXER_VERSION);
      return 0;
    }
    std::fprintf(stderr, "volume-mixer: unknown option '%s' (see --help)\n", a.c_str());
    return 2;
  }
  try {
    sys::PrepareDesktopEnvironment();
    // The fonts of the first frame load on a thread of their own while the display opens; started
    // once the environment is settled, since setenv beside a reading thread can crash it.
    gfx::TFontWarmUp fonts(sys::CacheHome() + "/volume-mixer/fonts");
    // The theme's registry values follow the desktop unless the user's registry holds them.
    sys::FollowDesktopSettings();
    // The sound server is connected to while the display opens; the window takes the connection.
    std::jthread connect([] {
      audio::GetAudioBackend();
      vexo::PrepareProcessList();
    });
    ui::TApplication app;
    ui::DumpControlTreesWhereAsked(app);
    // The theme comes first: every themed form takes its colours from it.
    lumo::CreateThemeManager();
    ui::RegisterClass(app::TSoundVolume::StaticClass());
    app.Initialize();
    app.Title = "Volume Mixer";  // the caption of its message boxes
    ui::StartAccessibility(&app);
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
