/*
 * Finds the user's folders and name from the environment, the password database and
 * user-dirs.dirs. The config, data and cache folders fall back to places under HomeFolder, and
 * UserFolder and UseComposeCache build on them. UseComposeCache also changes things: it makes
 * folders and sets an environment variable.
 */
#include "platform/sys/userdirs.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <vector>

#include "platform/sys/desktop.h"
#include "platform/sys/linux/desktop_settings.h"
#include "platform/sys/oserror.h"

namespace sys {

std::string HomeFolder() {
  if (const char* h = std::getenv("HOME"); h && *h == '/') return h;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

namespace {
std::string Absolute(const char* var, const std::string& fallback) {
  const char* v = std::getenv(var);
  return v && *v == '/' ? std::string(v) : fallback;  // relative values are to be ignored
}
}  // namespace

std::string ConfigHome() { return Absolute("XDG_CONFIG_HOME", HomeFolder() + "/.config"); }
std::string DataHome() { return Absolute("XDG_DATA_HOME", HomeFolder() + "/.local/share"); }
std::string CacheHome() { return Absolute("XDG_CACHE_HOME", HomeFolder() + "/.cache"); }

void UseComposeCache() {
  if (const char* set = std::getenv("XCOMPOSECACHE"); set && *set) return;
  struct stat st;
  if (stat((HomeFolder() + "/.compose-cache").c_str(), &st) == 0) return;
  // Each level for the user alone where it is made; one that exists is left as it is.
  std::string path = CacheHome();
  // mkdir makes one level at a time, so parents come first. Its results are ignored because an
  // existing folder is normal; the stat below decides.
  mkdir(path.c_str(), 0700);
  for (const char* part : {"/volume-mixer", "/compose"}) {
    path += part;
    mkdir(path.c_str(), 0700);
  }
  // setenv is not thread-safe against getenv in other threads, so this belongs before they start.
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) setenv("XCOMPOSECACHE", path.c_str(), 1);
}

std::string UserFolder(const std::string& name) {
  static const std::map<std::string, std::string> defaults = {
      {"DESKTOP", "Desktop"},   {"DOCUMENTS", "Documents"}, {"DOWNLOAD", "Downloads"}, {"MUSIC", "Music"},
      {"PICTURES", "Pictures"}, {"VIDEOS", "Videos"},       {"TEMPLATES", "Templates"}, {"PUBLICSHARE", "Public"}};
  const std::string home = HomeFolder();
  // Lines of the form XDG_NAME_DIR="$HOME/Folder" or "/absolute"; anything else is not a setting.
  std::ifstream in(ConfigHome() + "/user-dirs.dirs");
  const std::string key = "XDG_" + name + "_DIR=\"";
  for (std::string line; std::getline(in, line);) {
    // The size test rejects a line equal to key, whose last quote is the opening one; the length
    // below would wrap around.
    if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    // XDG_MUSIC_DIR="$HOME/Songs" leaves $HOME/Songs, and dropping five characters gives home +
    // "/Songs".
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    if (!value.empty() && value[0] == '/') return value;
  }
  // Without a usable line, a known name gets its default under home, an unknown one home itself.
  auto it = defaults.find(name);
  return it == defaults.end() ? home : home + "/" + it->second;
}

std::string CurrentUserName() {
  std::vector<char> buf(16384);
  struct passwd pw, *res = nullptr;
  int e = getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &res);
  // A missing entry is no error to getpwuid_r: it returns 0 with res null, hence ENOENT.
  if (e != 0 || !res) throw EOSError(e ? e : ENOENT, "user name");
  return res->pw_name;
}

TSystemVersion SystemVersion() { return {}; }

}  // namespace sys
