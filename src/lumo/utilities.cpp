#include "lumo/utilities.h"

#include <cairo.h>
#include <glob.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "lumo/registry.h"
#include "platform/sys/oserror.h"
#include "platform/sys/shell.h"
#include "platform/ui/forms.h"


namespace lumo {

float VersionNumber(const std::string& release) {
  int major = 0, minor = 0;
  size_t i = 0;
  auto digits = [&](int& out) {
    size_t start = i;
    while (i < release.size() && std::isdigit(static_cast<unsigned char>(release[i])) && i - start < 6)
      out = out * 10 + (release[i++] - '0');
    return i > start;
  };
  if (!digits(major)) return 0;
  if (i < release.size() && release[i] == '.') {
    ++i;
    digits(minor);
  }
  return static_cast<float>(major) + static_cast<float>(minor) / 10.0f;
}

float GetWinVersion() {
  struct utsname u;
  if (uname(&u) != 0) return 0;
  return VersionNumber(u.release);
}

void GetCurrentUserName(std::string& Name) {
  std::vector<char> buf(16384);
  struct passwd pw, *res = nullptr;
  int e = getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &res);
  if (e != 0 || !res) throw sys::EOSError(e ? e : ENOENT, "user name");
  Name = res->pw_name;
  if (Name.size() > 1024) Name.resize(1024);
}

namespace {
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
    pos = hit + what.size();
  }
  out += s.substr(pos);
  s = std::move(out);
}
}  // namespace

void ShellOpen(const std::string& FileName, const std::string& Parameters) {
  if (FileName.empty()) return;
  if (!Parameters.empty() && FileName.find('/') != std::string::npos && sys::IsExecutableFile(FileName))
    sys::Spawn({FileName, Parameters});
  else
    sys::Spawn({"xdg-open", FileName});
}

std::int64_t FileSizeOf(const std::string& Path) {
  glob_t g{};
  std::int64_t size = -1;
  if (glob(Path.c_str(), GLOB_NOSORT | GLOB_NOESCAPE, nullptr, &g) == 0 && g.gl_pathc > 0) {
    struct stat st;
    if (lstat(g.gl_pathv[0], &st) == 0) size = static_cast<std::int64_t>(st.st_size);
  }
  globfree(&g);
  return size;
}

void ExpandPathVariables(const std::string& Path, std::string& Result) {
  std::string s;
  for (char c : Path)
    if (c != '"') s += c;
  struct Row {
    const char* var;
    const char* before;  // text before the user's name, or the whole replacement
    const char* after;   // text after the user's name; null when the row has no user name
  };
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
      GetCurrentUserName(user);  // asked anew for each row, as the fixed table does
      with += user + r.after;
    }
    ReplaceAllNoCase(s, r.var, with);
  }
  Result = s;
}

void GetUserShellFolder(FXUserShellFolder Kind, std::string& Result) {
  static const char* const names[] = {nullptr,         "AppData", "Local AppData", "Personal", "My Pictures",
                                      "Desktop",       "My Music", "My Video",     "NetHood",  "Recent",
                                      "Start Menu",    "Startup",  "{374DE290-123F-4565-9164-39C4925E467B}",
                                      "Programs"};
  if (Kind == FXUserShellFolder::UserProfile) return ExpandPathVariables("%USERPROFILE%", Result);
  auto k = static_cast<unsigned>(Kind);
  const char* value = k < std::size(names) ? names[k] : "";
  std::string stored = FXQuickReg::GetStringValue(
      "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders", value);
  ExpandPathVariables(stored, Result);
}

namespace {
void CaptureInto(gfx::TBitmap& bmp, const ui::TRect& area) {
  bmp.SetSize(area.Width(), area.Height());
  if (area.IsEmpty() || !ui::Application) return;
  cairo_surface_t* s = bmp.Surface();
  cairo_surface_flush(s);
  ui::Application->Host()->CaptureScreen(area, cairo_image_surface_get_data(s), cairo_image_surface_get_stride(s));
  cairo_surface_mark_dirty(s);
}
}  // namespace

void CaptureMonitor(gfx::TBitmap* Bitmap, int Index) {
  if (!Bitmap || !ui::Screen) return;
  ui::TRect area;
  int n = ui::Screen->MonitorCount();
  if (Index == -2) {
    for (int i = 0; i < n; ++i) area = area.Union(ui::Screen->Monitors(i).Bounds);
  } else if (Index == -1) {
    for (int i = 0; i < n; ++i)
      if (ui::Screen->Monitors(i).Primary) area = ui::Screen->Monitors(i).Bounds;
  } else if (Index >= 0 && Index < n) {
    area = ui::Screen->Monitors(Index).Bounds;
  }
  CaptureInto(*Bitmap, area);
}

void CaptureWindowByCaption(std::unique_ptr<gfx::TBitmap>& Bitmap, const std::string& Caption) {
  ui::TRect bounds;
  if (!ui::Application || !ui::Application->Host()->FindTopLevelWindow(Caption, bounds)) bounds = {};
  Bitmap = std::make_unique<gfx::TBitmap>();
  CaptureInto(*Bitmap, bounds);
}

}  // namespace lumo
