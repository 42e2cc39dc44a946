/*
 * Builds process entries from the files under a proc folder. ProcessSnapshot picks the folders
 * with numeric names and hands each to ReadProcessEntry, which combines stat, exe and cmdline.
 * Only stat is required: without it the process counts as gone and is left out, while the other
 * two just leave their fields empty.
 */
#include "platform/sys/process.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace sys {

namespace {
// Files in /proc report a size of 0, so this reads into a fixed buffer and trims it to what came.
// Content past limit is dropped without an error.
bool ReadSmallFile(const std::string& path, std::string& out, size_t limit = 1 << 16) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(limit, '\0');
  in.read(out.data(), static_cast<std::streamsize>(limit));
  out.resize(static_cast<size_t>(in.gcount()));
  return true;
}

std::string BaseName(const std::string& p) {
  size_t s = p.rfind('/');
  return s == std::string::npos ? p : p.substr(s + 1);
}

// Gives 0 for text that is no number or does not fit an int; as a pid, ReadProcessEntry refuses
// that.
int ToInt(const std::string& s) {
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  return (end == s.c_str() || v > INT_MAX || v < INT_MIN) ? 0 : static_cast<int>(v);
}
}  // namespace

bool ReadProcessEntry(int pid, TProcessEntry& p, const std::string& procRoot) {
  if (pid <= 0) return false;
  const std::string dir = procRoot + "/" + std::to_string(pid);
  p = TProcessEntry();
  p.PID = pid;
  // stat: "pid (comm) state ppid ... priority nice num_threads ..."; comm may hold spaces and ')'.
  std::string stat;
  if (!ReadSmallFile(dir + "/stat", stat)) return false;  // gone meanwhile
  // The last ')' ends the name: "7 (a) b) S 1" gives "a) b".
  size_t open = stat.find('('), close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  std::string comm = stat.substr(open + 1, close - open - 1);
  std::istringstream rest(stat.substr(close + 1));
  std::vector<std::string> f;
  for (std::string t; rest >> t;) f.push_back(t);
  // After the name: state(0) ppid(1) ... priority(15) nice(16) num_threads(17).
  if (f.size() > 17) {
    p.ParentPID = ToInt(f[1]);
    p.Priority = ToInt(f[15]);
    p.Threads = ToInt(f[17]);
  }
  char buf[PATH_MAX];
  // readlink writes no terminating zero, so the returned length sets the string's end.
  ssize_t n = readlink((dir + "/exe").c_str(), buf, sizeof buf - 1);
  if (n > 0) {
    std::string exe(buf, static_cast<size_t>(n));
    // Linux adds this to the link's target once the file has been removed, which would spoil the
    // file name.
    const std::string deleted = " (deleted)";
    if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
      exe.resize(exe.size() - deleted.size());
    p.FullPath = exe;
  }
  std::string cmd;
  if (ReadSmallFile(dir + "/cmdline", cmd)) {
    while (!cmd.empty() && cmd.back() == '\0') cmd.pop_back();
    // Arguments are separated by zero bytes; those at the end were removed first so that no spaces
    // trail.
    std::replace(cmd.begin(), cmd.end(), '\0', ' ');
    p.CommandLine = cmd;
  }
  // The kernel cuts a program's comm to 15 characters, so the path's name is preferred.
  p.ExeFile = !p.FullPath.empty() ? BaseName(p.FullPath) : comm;
  return true;
}

std::vector<TProcessEntry> ProcessSnapshot(const std::string& procRoot) {
  std::vector<TProcessEntry> out;
  DIR* d = opendir(procRoot.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
      continue;
    TProcessEntry p;
    if (ReadProcessEntry(ToInt(name), p, procRoot)) out.push_back(std::move(p));
  }
  closedir(d);
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.PID < b.PID; });
  return out;
}

}  // namespace sys
