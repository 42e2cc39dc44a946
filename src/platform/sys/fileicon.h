// The icon of a file, as the desktop shows it: an executable's own icon resources, an image
// file itself, or the icon of the desktop entry that starts the program, found through the icon
// theme. Results are PNG bytes. Every decoder treats its input as hostile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sys {

using TBytes = std::vector<std::uint8_t>;

// index: the n-th icon of an executable (n >= 0), or the icon group with resource id -n.
bool AssociatedIconPng(const std::string& file, int index, TBytes& png);
// The file of a named icon ("firefox") from the icon themes and pixmaps; an absolute path is
// taken as it is. Empty when there is none.
std::string FindThemeIcon(const std::string& name);
// The Icon= of the desktop entry whose Exec or TryExec starts this executable; empty if none.
std::string DesktopEntryIcon(const std::string& executable);

// Pieces, for tests and fuzzing.
bool IconImageToPng(const TBytes& image, TBytes& png);   // one icon image: PNG or a BMP with mask
bool IconFileToPng(const TBytes& icoFile, TBytes& png);  // an .ico file: its best image
bool ImageFileToPng(const std::string& path, TBytes& png);  // .png, .svg or .ico

}  // namespace sys
