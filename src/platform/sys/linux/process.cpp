#include "platform/sys/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <string_view>

namespace sys {

namespace {
// /proc files report no size: read until the end or the limit. A stream with a buffer filled
// ahead cost the snapshot of a desktop's processes 2 ms, most of it clearing buffers.
bool ReadSmallFile(const std::string& path, std::string& out, size_t limit = 1 << 16) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out.clear();
  char chunk[4096];
  while (out.size() < limit) {
    const ssize_t n = read(fd, chunk, std::min(sizeof chunk, limit - out.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

std::string BaseName(const std::string& p) {
  size_t s = p.rfind('/');
  return s == std::string::npos ? p : p.substr(s + 1);
}

// 0 where the text starts with no number or one outside int.
int ToInt(std::string_view s) {
  int v = 0;
  return std::from_chars(s.data(), s.data() + s.size(), v).ec == std::errc() ? v : 0;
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
  size_t open = stat.find('('), close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  std::string comm = stat.substr(open + 1, close - open - 1);
  // After the name: state(0) ppid(1) ... priority(15) nice(16) num_threads(17).
  std::vector<std::string_view> f;
  const std::string_view rest = std::string_view(stat).substr(close + 1);
  for (size_t i = 0; i < rest.size() && f.size() <= 17;) {
    const size_t start = rest.find_first_not_of(" \n", i);
    if (start == std::string_view::npos) break;
    const size_t end = std::min(rest.find_first_of(" \n", start), rest.size());
    f.push_back(rest.substr(start, end - start));
    i = end;
  }
  if (f.size() > 17) {
    p.ParentPID = ToInt(f[1]);
    p.Priority = ToInt(f[15]);
    p.Threads = ToInt(f[17]);
  }
  char buf[PATH_MAX];
  ssize_t n = readlink((dir + "/exe").c_str(), buf, sizeof buf - 1);
  if (n > 0) {
    std::string exe(buf, static_cast<size_t>(n));
    const std::string deleted = " (deleted)";
    if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
      exe.resize(exe.size() - deleted.size());
    p.FullPath = exe;
  }
  std::string cmd;
  if (ReadSmallFile(dir + "/cmdline", cmd)) {
    while (!cmd.empty() && cmd.back() == '\0') cmd.pop_back();
    std::replace(cmd.begin(), cmd.end(), '\0', ' ');
    p.CommandLine = cmd;
  }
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

int CurrentProcessId() { return static_cast<int>(::getpid()); }

bool ProcessRunning(int pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

bool EndProcess(int pid, bool force) { return pid > 0 && ::kill(pid, force ? SIGKILL : SIGTERM) == 0; }

void ReleaseFreedMemory() { ::malloc_trim(0); }

// Steps of a millisecond need the kernel's finest timer slack.
void UseFineSleepsOnThisThread() { ::prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0); }

}  // namespace sys
