// System sounds by name, played through the desktop's sound theme.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace sys {

constexpr std::uint32_t SND_ASYNC = 0x0001;
constexpr std::uint32_t SND_ALIAS = 0x10000;
constexpr std::uint32_t SND_SYSTEM = 0x200000;

// Plays the sound-theme event that matches a system sound name (unknown names play the theme's
// bell, like an unknown alias plays the default sound). Always asynchronous: the sound plays on a
// thread of its own, since the sound library may wait on a sound server that does not answer.
// Returns false when nothing is played: no name, or the last sound is still on its way (its
// server stalled), which the new one does not queue up behind.
bool PlaySound(const std::string& Name, std::uintptr_t Module, std::uint32_t Flags);

// The sound-theme event a system sound name maps to.
std::string SoundThemeEvent(const std::string& Name);

// Replaces the player (tests record what would be played, on the sound's thread); an empty
// function restores it.
void SetSoundPlayer(std::function<bool(const std::string& EventId)> Player);

}  // namespace sys
