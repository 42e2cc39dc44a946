// Which application a session row belongs to: the name and icon a row shows, from the session's
// own display name and icon path, else from its process (the product name and icon of its
// executable), else a fallback.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/windows.h"
#include "audio/mastervolume.h"
#include "lumo/iconview.h"
#include "platform/gfx/pictures.h"

namespace app {

// The session's display name that marks the system sounds; compared exactly.
inline constexpr const char* kSystemSoundsDisplayName = "@%SystemRoot%\\System32\\AudioSrv.Dll,-202";

// The last process snapshot the rows are built from.
extern std::vector<vexo::TProcess> ProcessList;
// Takes the processes that no longer run out of the list.
void PruneProcessList();

// A glyph of the icon font as text.
std::string Glyph(char32_t cp);

// The display name, else the process's name, else what it plays, else kUnknownApplication.
std::string GetSessionCaption(vexo::TAppAudioManager* Manager);
inline constexpr const char* kUnknownApplication = "Unknown application";
// Shows the session's icon in the view: the fallback glyph at once, the picture when its decode
// (away from the window thread) has finished.
void LoadSessionIcon(vexo::TAppAudioManager* Manager, lumo::FXIconView* IconView);
void LoadAppIcon(vexo::TAppAudioManager* Manager, lumo::FXIconView* IconView);
// A name from a session as a row shows it: one line of plain text, of bounded length.
inline constexpr size_t kRowNameChars = 256, kRowHintChars = 1024;
std::string GetProcessAppName(int PID);
// The US-English (040904E4) product name of an executable's version resource; empty otherwise.
std::string GetProductName(const std::string& FileName);
// The icon of "file" or "file,index" into Png; raises when there is none.
void IconPathToPng(const std::string& IconPath, gfx::TPngImage& Png);

}  // namespace app
