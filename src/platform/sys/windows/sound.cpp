// System sounds through the system's own sound scheme.
#include "platform/sys/sound.h"

#include <mutex>

namespace sys {
namespace {
// Read before the system's header makes these names macros.
constexpr std::uint32_t kSystemFlag = SND_SYSTEM;
std::mutex gLock;
std::function<bool(const std::string&)> gPlayer;
}  // namespace
}  // namespace sys

#include <windows.h>
#include <mmsystem.h>

#include "platform/sys/windows/wide.h"

// Our own function of that name, not the header's alias of the wide one.
#undef PlaySound

namespace sys {

// The scheme's own names are the events: the system maps them to its sound files.
std::string SoundThemeEvent(const std::string& Name) { return Name; }

void SetSoundPlayer(std::function<bool(const std::string& EventId)> Player) {
  std::lock_guard l(gLock);
  gPlayer = std::move(Player);
}

bool PlaySound(const std::string& Name, std::uintptr_t, std::uint32_t Flags) {
  if (Name.empty()) return false;
  std::function<bool(const std::string&)> player;
  {
    std::lock_guard l(gLock);
    player = gPlayer;
  }
  if (player) return player(SoundThemeEvent(Name));
  // Asynchronous in the system itself: the call returns at once, the sound plays on the system's
  // thread; an unknown alias plays the scheme's default sound.
  DWORD flags = SND_ALIAS | SND_ASYNC;
  if (Flags & kSystemFlag) flags |= SND_SYSTEM;
  return ::PlaySoundW(Widen(Name).c_str(), nullptr, flags) != FALSE;
}

}  // namespace sys
