// What the program asks of the Windows desktop. The theme's two values (dark mode, accent colour)
// are the registry's own here, read where the system keeps them.
#include "platform/sys/desktop.h"

#include <windows.h>
#include <lmcons.h>

#include "platform/sys/oserror.h"
#include "platform/sys/windows/wide.h"

namespace sys {

// The process needs nothing settled: its DPI awareness and the common controls come from its
// manifest.
void PrepareDesktopEnvironment() {}

// The registry holds the system's values itself; the window hears of their changes from the
// system's own messages (WM_SETTINGCHANGE "ImmersiveColorSet", WM_DWMCOLORIZATIONCOLORCHANGED).
void FollowDesktopSettings() {}

std::string DesktopWallpaperFile(bool) {
  wchar_t path[MAX_PATH * 2] = {};
  if (!SystemParametersInfoW(SPI_GETDESKWALLPAPER, static_cast<UINT>(std::size(path)), path, 0) || !path[0]) return {};
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
  return Narrow(path);
}

std::string CurrentUserName() {
  wchar_t name[UNLEN + 1];
  DWORD size = UNLEN + 1;
  if (!GetUserNameW(name, &size)) {
    const DWORD e = GetLastError();
    throw EOSError(static_cast<int>(e), SystemErrorText(e), "user name");
  }
  return Narrow(std::wstring_view(name, size > 0 ? size - 1 : 0));
}

TSystemVersion SystemVersion() {
  // The version the system really is: GetVersionEx answers what the manifest claims to support.
  static const TSystemVersion version = [] {
    TSystemVersion v;
    using TRtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll"))
      if (auto get = reinterpret_cast<TRtlGetVersion>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))) {
        OSVERSIONINFOW info{};
        info.dwOSVersionInfoSize = sizeof info;
        if (get(&info) == 0) {
          v.major = static_cast<int>(info.dwMajorVersion);
          v.minor = static_cast<int>(info.dwMinorVersion);
          v.build = static_cast<int>(info.dwBuildNumber);
        }
      }
    return v;
  }();
  return version;
}

}  // namespace sys
