#include "platform/sys/sound.h"

#include <canberra.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace sys {
namespace {

std::mutex gLock;
std::function<bool(const std::string&)> gPlayer;
ca_context* gContext = nullptr;  // made on first use, kept for the life of the process

bool PlayThroughTheme(const std::string& id) {
  std::lock_guard<std::mutex> l(gLock);
  if (!gContext) {
    if (ca_context_create(&gContext) != CA_SUCCESS) {
      gContext = nullptr;
      return false;
    }
    ca_context_change_props(gContext, CA_PROP_APPLICATION_NAME, "Volume Mixer", CA_PROP_APPLICATION_ID,
                            "volume-mixer", nullptr);
  }
  // The feedback sound of a volume change is not itself a stream the mixer should list as an
  // application: it carries the event role like every system sound.
  return ca_context_play(gContext, 0, CA_PROP_EVENT_ID, id.c_str(), CA_PROP_MEDIA_ROLE, "event", nullptr) ==
         CA_SUCCESS;
}

}  // namespace

std::string SoundThemeEvent(const std::string& Name) {
  std::string n = Name;
  std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  struct Row {
    const char* name;
    const char* event;
  };
  static const Row rows[] = {
      {"NOTIFICATION", "audio-volume-change"}, {"SYSTEMASTERISK", "dialog-information"},
      {"SYSTEMEXCLAMATION", "dialog-warning"}, {"SYSTEMHAND", "dialog-error"},
      {"SYSTEMQUESTION", "dialog-question"},   {"SYSTEMNOTIFICATION", "message"},
      {".DEFAULT", "bell"},                    {"SYSTEMDEFAULT", "bell"},
  };
  for (const Row& r : rows)
    if (n == r.name) return r.event;
  return "bell";
}

bool PlaySound(const std::string& Name, std::uintptr_t /*Module*/, std::uint32_t /*Flags*/) {
  if (Name.empty()) return false;
  const std::string id = SoundThemeEvent(Name);
  std::function<bool(const std::string&)> player;
  {
    std::lock_guard<std::mutex> l(gLock);
    player = gPlayer;
  }
  return player ? player(id) : PlayThroughTheme(id);
}

void SetSoundPlayer(std::function<bool(const std::string& EventId)> Player) {
  std::lock_guard<std::mutex> l(gLock);
  gPlayer = std::move(Player);
}

}  // namespace sys
