// What the program asks of the desktop it runs on, on any platform: the start's preparations,
// following the desktop's appearance, the wallpaper's picture and the user's name.
#pragma once

#include <string>

namespace sys {

// Settles the process's environment for the desktop; call before any thread starts (a session bus
// that cannot exist is not searched for, the input method's compose table is cached).
void PrepareDesktopEnvironment();
// Makes the registry answer the theme's two values (dark mode, accent colour) from the desktop's
// own settings when the store holds none, following their changes.
void FollowDesktopSettings();
// The picture file of the desktop's wallpaper (its dark variant in dark mode when set); empty
// when the desktop names none or it is not a readable local file.
std::string DesktopWallpaperFile(bool dark);
// The user's login name; raises EOSError when it cannot be read.
std::string CurrentUserName();

// The operating system's version as Windows numbers it. Other systems count as Windows 10 (10.0,
// build 0), whose rules the window follows there.
struct TSystemVersion {
  int major = 10, minor = 0, build = 0;
};
TSystemVersion SystemVersion();

}  // namespace sys
