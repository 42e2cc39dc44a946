// What the whole-program harnesses share: starting and stopping programs, finding a top-level
// window by its title on the X display, and reading what the screen shows of it.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace probe {

using Clock = std::chrono::steady_clock;
inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

inline Display* gDisplay;

inline pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {}, bool quiet = true) {
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) envs.emplace_back(*e);
  for (const auto& e : extraEnv) envs.push_back(e);
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (auto& e : envs) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (quiet) {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

inline void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 300; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

inline std::string Run(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

inline std::optional<Window> FindWindow(Window w, const std::string& name, int depth = 0) {
  char* wn = nullptr;
  if (XFetchName(gDisplay, w, &wn) && wn) {
    bool same = name == wn;
    XFree(wn);
    XWindowAttributes a;
    if (same && XGetWindowAttributes(gDisplay, w, &a) && a.map_state == IsViewable) return w;
  }
  if (depth >= 2) return std::nullopt;
  Window root, parent, *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(gDisplay, w, &root, &parent, &kids, &n)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned i = 0; i < n && !found; ++i) found = FindWindow(kids[i], name, depth + 1);
  if (kids) XFree(kids);
  return found;
}

// The window's pixels as the screen shows them (0xRRGGBB).
inline std::vector<std::uint32_t> Capture(Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(gDisplay, w, &a) || a.map_state != IsViewable) return {};
  XImage* img = XGetImage(gDisplay, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
  if (!img) return {};
  std::vector<std::uint32_t> px(size_t(a.width) * size_t(a.height));
  // The usual 32-bit layout is read straight from the image, not through a call per pixel.
  const bool direct = img->bits_per_pixel == 32 &&
                      (img->byte_order == LSBFirst) == (std::endian::native == std::endian::little) &&
                      img->red_mask == 0xFF0000 && img->green_mask == 0xFF00 && img->blue_mask == 0xFF;
  if (direct) {
    for (int y = 0; y < a.height; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(img->data + size_t(y) * size_t(img->bytes_per_line));
      for (int x = 0; x < a.width; ++x) px[size_t(y) * size_t(a.width) + size_t(x)] = row[x] & 0xFFFFFF;
    }
  } else {
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) px[size_t(y) * size_t(a.width) + size_t(x)] = XGetPixel(img, x, y) & 0xFFFFFF;
  }
  XDestroyImage(img);
  return px;
}

// Content: mostly light (both programs draw light themes here) with some detail (text, sliders).
inline bool Painted(const std::vector<std::uint32_t>& px) {
  if (px.empty()) return false;
  size_t light = 0, other = 0;
  for (auto p : px) {
    if (((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255) > 3 * 150) ++light;
    if (p != px[0]) ++other;
  }
  return light > px.size() / 2 && other > px.size() / 100;
}

// Waits until the window `title` first shows content (Painted), from `t0`; the window and the
// time in milliseconds, or nothing after `limitMs`. The window is read only when the server
// reports drawing into it (XDamage), and at least every 50 ms: reading a whole window takes several
// milliseconds of the server's time, and reading it in a loop held back the program measured.
inline std::optional<std::pair<Window, double>> WaitFirstPaint(const std::string& title, Clock::time_point t0,
                                                                 double limitMs) {
  int damageEvent = 0, damageError = 0;
  const bool damage = XDamageQueryExtension(gDisplay, &damageEvent, &damageError);
  std::optional<Window> w;
  while (!w && Ms(Clock::now() - t0) < limitMs) {
    if (!(w = FindWindow(DefaultRootWindow(gDisplay), title))) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!w) return std::nullopt;
  const Damage d = damage ? XDamageCreate(gDisplay, *w, XDamageReportNonEmpty) : 0;
  std::optional<std::pair<Window, double>> found;
  while (!found && Ms(Clock::now() - t0) < limitMs) {
    if (d) XDamageSubtract(gDisplay, d, None, None);  // what is read next is what was drawn so far
    if (Painted(Capture(*w))) {
      found = std::make_pair(*w, Ms(Clock::now() - t0));
      break;
    }
    bool drawn = false;
    for (auto until = Clock::now() + std::chrono::milliseconds(damage ? 50 : 1); !drawn && Clock::now() < until;) {
      while (!drawn && XPending(gDisplay) > 0) {
        XEvent e;
        XNextEvent(gDisplay, &e);
        drawn = damage && e.type == damageEvent + XDamageNotify;
      }
      pollfd pf{ConnectionNumber(gDisplay), POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (!drawn) poll(&pf, 1, int(std::max<long>(1, left)));
    }
  }
  if (d) XDamageDestroy(gDisplay, d);
  XSync(gDisplay, False);
  return found;
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}
inline double Pct(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

inline long Field(const std::string& file, const std::string& key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  return -1;
}

inline double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(in)), {});
  auto close = s.rfind(')');
  std::istringstream rest(s.substr(close + 2));
  std::string f;
  std::vector<std::string> fields;
  while (rest >> f) fields.push_back(f);
  // fields[11], [12] are utime and stime (the 14th and 15th of the line)
  return double(std::stol(fields[11]) + std::stol(fields[12])) / double(sysconf(_SC_CLK_TCK));
}

inline int XError(Display*, XErrorEvent*) { return 0; }  // a window that went away between two calls

// The harnesses' common start: the two programs' paths, then [runs] [idle-seconds]; the display and
// a private sound server must be there. False (after saying why) when not.
struct TArgs {
  std::string mixer, tones;
  int runs = 0, idleSeconds = 0;
  std::string config;  // a fresh folder for the mixer's settings and files
};
inline bool Start(int argc, char** argv, int defaultRuns, int defaultIdle, TArgs& a) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s VOLUME_MIXER TONE_CLIENT [runs] [idle-seconds]\n", argv[0]);
    return false;
  }
  a = {argv[1], argv[2], argc > 3 ? std::atoi(argv[3]) : defaultRuns, argc > 4 ? std::atoi(argv[4]) : defaultIdle,
       std::filesystem::temp_directory_path() / ("mixer-bench-" + std::to_string(getpid()))};
  std::filesystem::create_directories(a.config);
  gDisplay = XOpenDisplay(nullptr);
  if (!gDisplay || !std::getenv("PULSE_SERVER")) {
    std::fprintf(stderr, "needs DISPLAY and a private PULSE_SERVER\n");
    return false;
  }
  XSetErrorHandler(XError);
  return true;
}

// The mixer's tree dump (MIXER_TREE_DUMP) as it is now; discarded when it cannot be read.
inline nlohmann::json ReadDump(const std::string& path) {
  std::ifstream in(path);
  return nlohmann::json::parse(in, nullptr, false);
}

// Rows in the dump, and how many of them have finished fading in.
inline std::pair<int, int> Rows(const nlohmann::json& d) {
  int rows = 0, faded = 0;
  std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& cs) {
    for (const auto& c : cs) {
      if (c.value("name", "").rfind("SoundLeveler_", 0) == 0) {
        ++rows;
        bool done = true;
        for (const auto& k : c["children"])
          if (k.contains("opacity") && k["opacity"] != 255) done = false;
        faded += done;
      }
      walk(c["children"]);
    }
  };
  if (!d.is_discarded() && d.contains("windows") && !d["windows"].empty()) walk(d["windows"][0]["controls"]);
  return {rows, faded};
}

}  // namespace probe
