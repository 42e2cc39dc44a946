#include "platform/ui/host.h"

#include <cstdlib>
#include <string>

#include "platform/ui/headless_host.h"
#include "platform/ui/sdl_host.h"

namespace ui {

std::unique_ptr<IHost> CreateDefaultHost() {
  const char* want = std::getenv("MIXER_HOST");
  if (want && std::string(want) == "headless") return std::make_unique<THeadlessHost>();
  return std::make_unique<TSDLHost>();
}

}  // namespace ui
