// The mixer window's unit. So far, which application a session row belongs to: the name and icon
// a row shows, from the session's own display name and icon path, else from its process (product
// name, executable name, icon).
#pragma once

#include <string>
#include <vector>

#include "app/windows.h"
#include "audio/mastervolume.h"
#include "lumo/iconview.h"

namespace app {

// The session's display name that marks the system sounds; compared exactly.
inline constexpr const char* kSystemSoundsDisplayName = "@%SystemRoot%\\System32\\AudioSrv.Dll,-202";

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
