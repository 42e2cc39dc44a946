// A private PulseAudio server for integration tests and benchmarks: a null sink on a unix socket in
// a fresh temporary folder, anonymous access. Everything it starts is killed when it goes, also when
// a test fails.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testpulse {

inline bool HaveProgram(const char* name) {
  std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

class TPrivatePulse {
 public:
  TPrivatePulse() {
    char tmpl[] = "/tmp/mixer-pulse-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    FDir = tmpl;
    FSocket = FDir + "/pulse.sock";
    FServer = "unix:" + FSocket;
    // Children (pactl, paplay, the test client) find this server through the environment.
    setenv("PULSE_SERVER", FServer.c_str(), 1);
    setenv("HOME", FDir.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", FDir.c_str(), 1);
    setenv("PULSE_RUNTIME_PATH", FDir.c_str(), 1);
    FReady = StartServer();
  }
  ~TPrivatePulse() {
    for (pid_t p : FChildren) Stop(p);
    KillServer();
    std::error_code ec;
    if (!FDir.empty()) std::filesystem::remove_all(FDir, ec);
  }
  TPrivatePulse(const TPrivatePulse&) = delete;
  TPrivatePulse& operator=(const TPrivatePulse&) = delete;

  bool Ready() const { return FReady; }
  const std::string& Server() const { return FServer; }
  pid_t ServerPid() const { return FServerPid; }
  const std::string& Dir() const { return FDir; }

  // Runs a shell command (pactl and friends) against this server; returns its exit status.
  int Run(const std::string& cmd) const {
    std::string full = cmd + " >/dev/null 2>&1";
    int rc = std::system(full.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  // Runs a command and returns what it printed.
  std::string Output(const std::string& cmd) const {
    std::string out;
    FILE* f = popen((cmd + " 2>/dev/null").c_str(), "r");
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
    return out;
  }
  // Starts a child that this object kills at the end.
  pid_t Start(const std::vector<std::string>& argv) {
    pid_t p = Spawn(argv);
    if (p > 0) FChildren.push_back(p);
    return p;
  }
  // Starts a child whose standard input is the returned descriptor (closed by the caller).
  pid_t StartWithInput(const std::vector<std::string>& argv, int& input) {
    int fds[2];
    input = -1;
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    pid_t p = Spawn(argv, fds[0]);
    close(fds[0]);
    if (p > 0) {
      FChildren.push_back(p);
      input = fds[1];
    } else {
      close(fds[1]);
    }
    return p;
  }
  // A tone file of the given length in seconds (plain PCM).
  std::string Tone(double seconds, const std::string& name = "tone.wav") const {
    std::string path = FDir + "/" + name;
    char cmd[512];
    std::snprintf(cmd, sizeof cmd, "sox -n -r 44100 -c 2 -t wavpcm '%s' synth %.2f sine 440 vol 0.1", path.c_str(),
                  seconds);
    Run(cmd);
    return path;
  }
  // Starts the server (again, after KillServer) on the same socket; true once it answers.
  bool StartServer() {
    std::string proto = "module-native-protocol-unix socket=" + FSocket + " auth-anonymous=1";
    FServerPid = Spawn({"pulseaudio", "-n", "--daemonize=no", "--use-pid-file=no", "--exit-idle-time=-1",
                        "--disallow-exit=no", "--log-target=file:" + FDir + "/pulse.log", "-L",
                        "module-null-sink sink_name=null sink_properties='device.description=\"Null Output\"'", "-L",
                        proto});
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Run("pactl info") == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  void KillServer() {
    if (FServerPid > 0) {
      kill(FServerPid, SIGKILL);
      waitpid(FServerPid, nullptr, 0);
      FServerPid = -1;
    }
  }
  static void Stop(pid_t p) {
    if (p <= 0) return;
    kill(p, SIGKILL);
    waitpid(p, nullptr, 0);
  }

 private:
  static pid_t Spawn(const std::vector<std::string>& argv, int input = -1) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (input >= 0) posix_spawn_file_actions_adddup2(&fa, input, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
  }

  std::string FDir, FSocket, FServer;
  pid_t FServerPid = -1;
  std::vector<pid_t> FChildren;
  bool FReady = false;
};

}  // namespace testpulse
