/*
 * Starts other programs without waiting for them to finish. ShellExecute chooses the command: a
 * mixer request goes to the first one installed, an executable file is run directly, and the rest
 * is handed to xdg-open. Spawn then starts it, so true means that the process was started, not
 * that it succeeded.
 */
#include "platform/sys/shell.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>
#include <vector>

extern char** environ;

namespace sys {
namespace {

bool OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string all = path;
  size_t start = 0;
  // With <= the loop also takes an empty last entry: "/bin:" gives start 5, equal to the size,
  // then 6, which ends it.
  while (start <= all.size()) {
    size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    std::string dir = all.substr(start, end - start);
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// The desktop's own volume controls, the first one installed is opened.
constexpr const char* kMixers[] = {"pavucontrol", "pavucontrol-qt", "gnome-control-center", "pwvucontrol"};

}  // namespace

bool Spawn(const std::vector<std::string>& args, const std::string& Directory) {
  if (args.empty()) return false;
  std::vector<char*> argv;
  // The pointers lead into args, which outlives the spawn call.
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!Directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, Directory.c_str());
  pid_t pid;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  // The thread captures only the pid, by value, so it can outlast this call; the exit status is
  // dropped.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();  // no zombie left behind
  return true;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool ShellExecute(const std::string& Verb, const std::string& FileName, const std::string& Parameters,
                  const std::string& Directory, bool /*Show*/) {
  if (FileName.empty() || Verb == "runas") return false;
  if (FileName == "sndvol") {
    for (const char* m : kMixers) {
      if (!OnPath(m)) continue;
      // This one is a whole settings program, so it needs the page to open.
      if (std::string(m) == "gnome-control-center") return Spawn({m, "sound"}, Directory);
      return Spawn({m}, Directory);
    }
    return false;
  }
  if (FileName.find("://") == std::string::npos && IsExecutableFile(FileName)) {
    std::vector<std::string> args{FileName};
    // Passed whole as one argument: "-a b" is not split at the space.
    if (!Parameters.empty()) args.push_back(Parameters);
    return Spawn(args, Directory);
  }
  // "--" is not understood by xdg-open; an address or path starting with '-' is refused instead.
  if (FileName[0] == '-') return false;
  return Spawn({"xdg-open", FileName}, Directory);
}

}  // namespace sys
