// The mixer window's unit. So far, which application a session row belongs to: the name and icon
// a row shows, from the session's own display name and icon path, else from its process (product
// name, executable name, icon).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/windows.h"
#include "audio/mastervolume.h"
#include "lumo/iconview.h"

namespace app {

// The session's display name that marks the system sounds; compared exactly.
inline constexpr const char* kSystemSoundsDisplayName = "@%SystemRoot%\\System32\\AudioSrv.Dll,-202";

// The volume scale of every slider: 0..1,000,000 for a scalar 0..1.
inline constexpr std::int64_t kVolumeScale = 1000000;
// A scalar volume as a slider position: rounded half to even.
std::int64_t VolumeToPosition(float Volume);
// A position rounded to whole percent (half to even), as "Round volume" applies it.
std::int64_t RoundToPercent(std::int64_t Position);
// The hint of a volume slider: the percentage with at most one decimal (523456 → "52.3"), after
// rounding to whole percent when RoundVolume is on.
std::string VolumeHintText(std::int64_t Position, bool RoundVolume);

// The last process snapshot the rows are built from.
extern std::vector<vexo::TProcess> ProcessList;

std::string GetSessionCaption(vexo::TAppAudioManager* Manager);
void LoadSessionIcon(vexo::TAppAudioManager* Manager, lumo::FXIconView* IconView);
void LoadAppIcon(vexo::TAppAudioManager* Manager, lumo::FXIconView* IconView);
std::string GetProcessAppName(int PID);
// The US-English (040904E4) product name of an executable's version resource; empty otherwise.
std::string GetProductName(const std::string& FileName);
// The icon of "file" or "file,index" into Png; raises when there is none.
void IconPathToPng(const std::string& IconPath, gfx::TPngImage& Png);

}  // namespace app
