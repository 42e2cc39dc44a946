// What the component library asks of the operating system: its version, the user's name,
// opening documents and addresses, file sizes, user folders with their variables expanded, and
// screen or window captures.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/gfx/graphics.h"

namespace lumo {

enum class FXUserShellFolder {
  UserProfile, AppData, LocalAppData, Documents, Pictures, Desktop, Music, Videos, NetworkShortcuts, Recent,
  StartMenu, Startup, Downloads, Programs
};

// The system version the library's version checks are written against: 10.0 (see the source).
float GetWinVersion();
// Raises sys::EOSError when the name cannot be read.
void GetCurrentUserName(std::string& Name);
// Opens a document or address with the desktop's handler, or starts an executable file
// with Parameters as one argument, as the system layer's shell execute does: no shell is involved,
// and a name that starts with "-" is refused.
void ShellOpen(const std::string& FileName, const std::string& Parameters);
// The size of the first file matching Path (wildcards * and ? allowed), or -1.
std::int64_t FileSizeOf(const std::string& Path);
void ExpandPathVariables(const std::string& Path, std::string& Result);
// The user's folder of that kind, from the desktop's XDG folders; empty for a kind it has none of.
void GetUserShellFolder(FXUserShellFolder Kind, std::string& Result);
// The rectangle of all monitors together (screen coordinates); empty without a screen.
ui::TRect VirtualDesktopRect();
// Index -2: the whole virtual desktop; -1: the primary monitor; otherwise that monitor. The bitmap
// is left empty when the display cannot be read.
void CaptureMonitor(gfx::TBitmap* Bitmap, int Index);
// The desktop's wallpaper as a new bitmap over the whole virtual desktop, aligned with it: the
// desktop's picture setting (its dark variant when Dark), else the picture the display server shows
// behind the windows, else what the screen shows. Empty when nothing can be read.
void CaptureDesktopWallpaper(std::unique_ptr<gfx::TBitmap>& Bitmap, bool Dark);
// Changes when the wallpaper does: the low 32 bits of the picture file's size, else the display's
// background picture's own stamp; -1 when there is neither.
std::int64_t DesktopWallpaperStamp(bool Dark);
// A new bitmap of the top-level window with that caption; an empty one when there is none.
void CaptureWindowByCaption(std::unique_ptr<gfx::TBitmap>& Bitmap, const std::string& Caption);

}  // namespace lumo
