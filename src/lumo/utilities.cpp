/*
 * Answers the library's questions to the operating system through the sys and ui platform layers.
 * The path helpers turn Windows-style variables into fixed folder texts or name the desktop's own
 * folders. The capture functions first work out a rectangle in screen coordinates and then fill a
 * bitmap from it, with VirtualDesktopRect giving the area for whole-desktop pictures. Callers hand
 * in the strings and bitmaps to be filled.
 */
#include "lumo/utilities.h"

#include <cctype>
#include <filesystem>

#include "lumo/registry.h"
#include "platform/gfx/pictures.h"
#include "platform/sys/desktop.h"
#include "platform/sys/files.h"
#include "platform/sys/oserror.h"
#include "platform/sys/shell.h"
#include "platform/sys/userdirs.h"
#include "platform/ui/application.h"
#include "platform/ui/forms.h"
#include "platform/ui/window.h"


namespace lumo {

// The callers compare against the versions of the system the library was first written for; this
// platform offers everything they check for (a themed title bar, translucency), as version 10 did.
float GetWinVersion() {
  // Major and minor become one decimal number: 6 and 1 give 6.1, 10 and 0 give 10.0.
  const sys::TSystemVersion v = sys::SystemVersion();
  return static_cast<float>(v.major) + static_cast<float>(v.minor) / 10.0f;
}

void GetCurrentUserName(std::string& Name) {
  Name = sys::CurrentUserName();
  // Longer names are cut to 1024 bytes, not characters.
  if (Name.size() > 1024) Name.resize(1024);
}

namespace {
// Finds matches in lowered copies but cuts the pieces from the original, so the rest of the text
// keeps its case. This works because lowering goes byte by byte and leaves every position
// unchanged. The text sought must not be empty, or the search would never move on.
void ReplaceAllNoCase(std::string& s, const std::string& what, const std::string& with) {
  auto lower = [](std::string t) {
    for (auto& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
  };
  std::string ls = lower(s), lw = lower(what);
  std::string out;
  size_t pos = 0;
  for (;;) {
    size_t hit = ls.find(lw, pos);
    if (hit == std::string::npos) break;
    out += s.substr(pos, hit - pos) + with;
    // Continues behind the match in the source text, so inserted text is not searched again in
    // this call.
    pos = hit + what.size();
  }
  out += s.substr(pos);
  s = std::move(out);
}
}  // namespace

void ShellOpen(const std::string& FileName, const std::string& Parameters) {
  sys::ShellExecute("open", FileName, Parameters, "", false);  // the result is not looked at
}

std::int64_t FileSizeOf(const std::string& Path) { return sys::FirstMatchingFileSize(Path); }

// Drops every double quote, then runs all the rows over the text in table order. For a user bob,
// "%AppData%\X" becomes C:\Users\bob\AppData\Roaming\X. Text that matches no row stays as it is.
void ExpandPathVariables(const std::string& Path, std::string& Result) {
  std::string s;
  for (char c : Path)
    if (c != '"') s += c;
  struct Row {
    const char* var;
    const char* before;  // text before the user's name, or the whole replacement
    const char* after;   // text after the user's name; null when the row has no user name
  };
  // The closing percent sign is part of each name, so %ProgramFiles% does not match inside
  // %ProgramFiles(x86)%.
  static const Row rows[] = {
      {"%AppData%", "C:\\Users\\", "\\AppData\\Roaming"},
      {"%LocalAppData%", "C:\\Users\\", "\\AppData\\Local"},
      {"%Public%", "C:\\Users\\Public", nullptr},
      {"%Temp%", "C:\\Users\\", "\\AppData\\Local\\Temp"},
      {"%Tmp%", "C:\\Users\\", "\\AppData\\Local\\Temp"},
      {"%HomePath%", "C:\\Users\\", "\\"},
      {"%UserProfile%", "C:\\Users\\", "\\"},
      {"%AllUsersProfile%", "C:\\ProgramData", nullptr},
      {"%CommonProgramFiles%", "C:\\Program Files\\Common Files", nullptr},
      {"%CommonProgramFiles(x86)%", "C:\\Program Files (x86)\\Common Files", nullptr},
      {"%HomeDrive%", "C:\\", nullptr},
      {"%ProgramData%", "C:\\ProgramData", nullptr},
      {"%ProgramFiles%", "C:\\Program Files", nullptr},
      {"%ProgramFiles(x86)%", "C:\\Program Files (x86)", nullptr},
      {"%SystemDrive%", "C:", nullptr},
      {"%SystemRoot%", "C:\\Windows", nullptr},
      {"%OneDrive%", "C:\\Users\\", "\\Onedrive\\"},
      {"%OneDriveConsumer%", "C:\\Users\\", "\\Onedrive\\"},
      {"%WindowsApps%", "C:\\Program Files\\WindowsApps", nullptr},
      {"%UserWindowsApps%", "C:\\Users\\", "\\AppData\\Local\\Microsoft\\WindowsApps\\"},
  };
  for (const Row& r : rows) {
    std::string with = r.before;
    if (r.after) {
      std::string user;
      // Runs even when the path holds no such variable, so a name that cannot be read raises for
      // any path.
      GetCurrentUserName(user);  // asked anew for each row, as the fixed table does
      with += user + r.after;
    }
    ReplaceAllNoCase(s, r.var, with);
  }
  // Assigned last: Path and Result may be the same string, and Result is untouched if an exception
  // leaves earlier.
  Result = s;
}

void GetUserShellFolder(FXUserShellFolder Kind, std::string& Result) {
  // The desktop's own folders (XDG); there is no registry of them here.
  using K = FXUserShellFolder;
  switch (Kind) {
    case K::UserProfile: Result = sys::HomeFolder(); break;
    case K::AppData: Result = sys::ConfigHome(); break;
    case K::LocalAppData: Result = sys::DataHome(); break;
    case K::Documents: Result = sys::UserFolder("DOCUMENTS"); break;
    case K::Pictures: Result = sys::UserFolder("PICTURES"); break;
    case K::Desktop: Result = sys::UserFolder("DESKTOP"); break;
    case K::Music: Result = sys::UserFolder("MUSIC"); break;
    case K::Videos: Result = sys::UserFolder("VIDEOS"); break;
    case K::Downloads: Result = sys::UserFolder("DOWNLOAD"); break;
    case K::Recent: Result = sys::DataHome(); break;  // where recently-used.xbel lives
    case K::StartMenu:
    case K::Programs: Result = sys::DataHome() + "/applications"; break;
    case K::Startup: Result = sys::ConfigHome() + "/autostart"; break;
    default: Result.clear(); break;  // no such folder on this desktop (network shortcuts)
  }
}


ui::TRect VirtualDesktopRect() {
  ui::TRect area;
  if (!ui::Screen) return area;
  // Monitors at {0, 0, 1920, 1080} and {1920, 0, 3840, 1080} give {0, 0, 3840, 1080}.
  for (int i = 0, n = ui::Screen->MonitorCount(); i < n; ++i) area = area.Union(ui::Screen->Monitors(i).Bounds);
  return area;
}

void CaptureMonitor(gfx::TBitmap* Bitmap, int Index) {
  if (!Bitmap || !ui::Screen) return;
  // Stays empty for an index out of range or when no monitor is primary, and the capture is then
  // asked for an empty area.
  ui::TRect area;
  int n = ui::Screen->MonitorCount();
  if (Index == -2) {
    area = VirtualDesktopRect();
  } else if (Index == -1) {
    for (int i = 0; i < n; ++i)
      if (ui::Screen->Monitors(i).Primary) area = ui::Screen->Monitors(i).Bounds;
  } else if (Index >= 0 && Index < n) {
    area = ui::Screen->Monitors(Index).Bounds;
  }
  ui::CaptureScreenInto(*Bitmap, area);
}

void CaptureDesktopWallpaper(std::unique_ptr<gfx::TBitmap>& Bitmap, bool Dark) {
  // Whatever the caller held is replaced first, so every early return leaves a new bitmap.
  Bitmap = std::make_unique<gfx::TBitmap>();
  const ui::TRect area = VirtualDesktopRect();
  if (area.IsEmpty()) return;
  if (const std::string file = sys::DesktopWallpaperFile(Dark);
      !file.empty() && gfx::LoadPictureCovering(file, area.Width(), area.Height(), *Bitmap))
    return;
  // The host writes straight into the pixels, so the bitmap needs its full size before Bits and
  // Stride are passed on.
  Bitmap->SetSize(area.Width(), area.Height());
  if (ui::Application) {
    if (ui::Application->Host()->CaptureDesktopBackground(area, Bitmap->Bits(), Bitmap->Stride())) return;
  }
  ui::CaptureScreenInto(*Bitmap, area);
}

std::int64_t DesktopWallpaperStamp(bool Dark) {
  if (const std::string file = sys::DesktopWallpaperFile(Dark); !file.empty()) {
    std::error_code ec;  // the name is a file's, not a pattern
    // The mask keeps the stamp from ever being negative, so a file cannot look like the -1 for no
    // wallpaper. A file of 4294967301 bytes gives 5.
    if (const auto size = std::filesystem::file_size(file, ec); !ec) return static_cast<std::int64_t>(size) & 0xFFFFFFFF;
  }
  return ui::Application ? ui::Application->Host()->DesktopBackgroundStamp() : -1;
}

void CaptureWindowByCaption(std::unique_ptr<gfx::TBitmap>& Bitmap, const std::string& Caption) {
  ui::TRect bounds;
  // The bounds are reset on failure, so nothing a failed search may have written there is
  // captured.
  if (!ui::Application || !ui::Application->Host()->FindTopLevelWindow(Caption, bounds)) bounds = {};
  Bitmap = std::make_unique<gfx::TBitmap>();
  ui::CaptureScreenInto(*Bitmap, bounds);
}

}  // namespace lumo
