// The icon of a file, as the desktop shows it: an executable's own icon resources, an image
// file itself, or the icon of the desktop entry that starts the program, found through the icon
// theme. Results are PNG bytes. Every decoder treats its input as hostile.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sys {

using TBytes = std::vector<std::uint8_t>;

// index: the n-th icon of an executable (n >= 0), or the icon group with resource id -n.
bool AssociatedIconPng(const std::string& file, int index, TBytes& png);
// The file of a named icon ("firefox") by the freedesktop icon theme rules: the user's theme and
// the themes it inherits from, then hicolor, then the pixmaps folder; the size that fits best.
// An absolute path is taken as it is. Empty when there is none.
std::string FindThemeIcon(const std::string& name, int size = 48, int scale = 1);
// The user's icon theme: MIXER_ICON_THEME, else the desktop's setting (the display's XSETTINGS,
// the settings portal, else GNOME's or KDE's own); empty when none is set.
std::string CurrentIconTheme();
// Where the display's setting comes from (the window host installs it); asked once, from any
// thread.
void SetDisplayIconThemeSource(std::function<std::string()> Source);
// The Icon= of the desktop entry whose Exec or TryExec starts this executable; empty if none.
std::string DesktopEntryIcon(const std::string& executable);

// What a program's desktop entry says about it.
struct TDesktopEntry {
  std::string name, icon;
  std::string program;  // the command it was found by ("paplay"); empty when found by id
  bool operator==(const TDesktopEntry&) const = default;
};
// The entry of a program: the one named after its application id ("org.gnome.Totem" ->
// org.gnome.Totem.desktop), else the first whose Exec or TryExec runs one of these command names
// (in their order). Hidden entries are passed over. Empty when none.
TDesktopEntry FindDesktopEntry(const std::string& appId, const std::vector<std::string>& commands);

// Pieces, for tests and fuzzing.
bool IconImageToPng(const TBytes& image, TBytes& png);   // one icon image: PNG or a BMP with mask
bool IconFileToPng(const TBytes& icoFile, TBytes& png);  // an .ico file: its best image
bool ImageFileToPng(const std::string& path, TBytes& png);  // .png, .svg or .ico

}  // namespace sys
