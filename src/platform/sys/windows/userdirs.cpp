// The user's folders as Windows knows them.
#include "platform/sys/userdirs.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/sys/strings.h"
#include "platform/sys/windows/wide.h"

namespace sys {

namespace {
std::string Known(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::string out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path) out = Narrow(path);
  CoTaskMemFree(path);
  return out;
}
}  // namespace

std::string HomeFolder() { return Known(FOLDERID_Profile); }
// The program's settings and data roam with the user; what can be made again stays on the machine.
std::string ConfigHome() { return Known(FOLDERID_RoamingAppData); }
std::string DataHome() { return Known(FOLDERID_RoamingAppData); }
std::string CacheHome() { return Known(FOLDERID_LocalAppData); }

std::string UserFolder(const std::string& name) {
  const std::string n = LowerAscii(name);
  if (n == "desktop") return Known(FOLDERID_Desktop);
  if (n == "documents") return Known(FOLDERID_Documents);
  if (n == "pictures") return Known(FOLDERID_Pictures);
  if (n == "music") return Known(FOLDERID_Music);
  if (n == "videos") return Known(FOLDERID_Videos);
  if (n == "download") return Known(FOLDERID_Downloads);
  if (n == "templates") return Known(FOLDERID_Templates);
  if (n == "publicshare") return Known(FOLDERID_Public);
  return HomeFolder();
}

}  // namespace sys
