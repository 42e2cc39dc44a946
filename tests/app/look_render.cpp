// Draws the mixer window off screen with the same rows on every platform, for comparing the
// platforms' looks (tests/app/look_test.sh):
//   look_render light|dark OUT.png   the window as a PNG, and OUT.png.boxes: every control's box
//                                    (name, left, top, width, height, and 1 for text) in the window
//   look_render --compare A.png B.png
//                                    how far two renderings differ: the controls' boxes, and outside
//                                    the text boxes of A the share of pixels apart by more than 32 in
//                                    a channel, of those with nothing that close within a pixel, the
//                                    pixels in patches of such (not edges) and the mean difference;
//                                    exit 1 when a box moved by more than a pixel or more pixels than
//                                    MIXER_LOOK_LIMIT (default 20) lie in patches
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/volumelist.h"
#include "audio/sim/simbackend.h"
#include "lumo/textbox.h"
#include "lumo/thememanager.h"
#include "platform/gfx/pictures.h"
#include "platform/hosts/headless/headless_host.h"
#include "platform/sys/sound.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"

namespace {

struct TBox {
  int left = 0, top = 0, width = 0, height = 0;
  bool text = false;
};

void CollectBoxes(ui::TControl* c, const ui::TControl* window, std::map<std::string, TBox>& out) {
  if (!c->Visible()) return;
  if (!c->Name().empty()) {
    const ui::TPoint at = c->ClientToScreen({0, 0}), origin = window->ClientToScreen({0, 0});
    out[c->Name()] = {at.X - origin.X, at.Y - origin.Y, c->Width(), c->Height(), dynamic_cast<lumo::FXTextBox*>(c) != nullptr};
  }
  if (auto* w = dynamic_cast<ui::TWinControl*>(c))
    for (int i = 0; i < w->ControlCount(); ++i) CollectBoxes(w->Controls(i), window, out);
}

// A row's controls are named with the row's tag, which differs from run to run: renamed with the
// row's place instead ("VolumeName_71933" of the first row is "VolumeName_row1").
std::map<std::string, TBox> ByRow(const std::map<std::string, TBox>& boxes) {
  std::map<std::string, int> top;  // tag -> the row's top
  for (const auto& [name, b] : boxes)
    if (const size_t u = name.rfind('_'); u != std::string::npos && u + 1 < name.size() &&
                                          name.find_first_not_of("0123456789", u + 1) == std::string::npos) {
      const std::string tag = name.substr(u + 1);
      top[tag] = top.count(tag) ? std::min(top[tag], b.top) : b.top;
    }
  std::vector<std::pair<int, std::string>> order;
  for (const auto& [tag, t] : top) order.emplace_back(t, tag);
  std::sort(order.begin(), order.end());
  std::map<std::string, std::string> place;
  for (size_t i = 0; i < order.size(); ++i) place[order[i].second] = "row" + std::to_string(i + 1);
  std::map<std::string, TBox> out;
  for (const auto& [name, b] : boxes) {
    const size_t u = name.rfind('_');
    auto it = u == std::string::npos ? place.end() : place.find(name.substr(u + 1));
    out[it == place.end() ? name : name.substr(0, u + 1) + it->second] = b;
  }
  return out;
}

int Render(bool dark, const std::string& out) {
  ui::TApplication app(std::make_unique<ui::THeadlessHost>());
  auto* host = static_cast<ui::THeadlessHost*>(app.Host());
  lumo::CreateThemeManager();
  lumo::ThemeManager->SetDarkThemeMode(dark ? lumo::FXDarkSetting::ForceDark : lumo::FXDarkSetting::ForceLight);
  lumo::ThemeManager->SetAccentColor(0xD77800);  // not the desktop's: the same on both
  auto sim = audio::TSimBackend::Create();
  audio::SetAudioBackend(sim);
  sys::SetSoundPlayer([](const std::string&) { return true; });
  sim->AddDevice("out", "Speakers");
  // Process ids no program has: every row shows the generic program icon.
  sim->AddStream(audio::TSimBackend::TNewStream().WithPid(4000001).WithName("Music Player").WithLevel(0.8f));
  sim->AddStream(audio::TSimBackend::TNewStream().WithPid(4000002).WithName("Video Call").WithLevel(0.4f).WithPlaying(false));
  app::TSoundVolume* window = nullptr;
  app.CreateForm(window);
  window->Show();
  app.RunFor(2500);  // the rows slide in and settle
  const ui::THeadlessHost::Window* shown = host->Find(window->NativeWindowId());
  int status = 0;
  if (!shown || !shown->Image || !shown->Image->SaveToPNG(out)) {
    std::fprintf(stderr, "look_render: no picture written to %s\n", out.c_str());
    status = 1;
  } else {
    std::map<std::string, TBox> boxes;
    CollectBoxes(window, window, boxes);
    boxes = ByRow(boxes);
    std::ofstream f(out + ".boxes");
    for (const auto& [name, b] : boxes)
      f << name << ' ' << b.left << ' ' << b.top << ' ' << b.width << ' ' << b.height << ' ' << (b.text ? 1 : 0) << '\n';
    std::printf("%s: %dx%d, %zu boxes\n", out.c_str(), shown->Image->Width(), shown->Image->Height(), boxes.size());
  }
  window->Close();
  app.ProcessMessages();
  ui::TComponent::Free(window);
  app::FinalizeVolumeList();
  sys::SetSoundPlayer(nullptr);
  lumo::FreeThemeManager();
  audio::SetAudioBackend(nullptr);
  return status;
}

std::map<std::string, TBox> ReadBoxes(const std::string& path) {
  std::map<std::string, TBox> boxes;
  std::ifstream f(path);
  std::string name;
  TBox b;
  int text = 0;
  while (f >> name >> b.left >> b.top >> b.width >> b.height >> text) {
    b.text = text != 0;
    boxes[name] = b;
  }
  return boxes;
}

bool ReadPicture(const std::string& path, gfx::TBitmap& out) {
  try {
    gfx::TPngImage png;
    png.LoadFromFile(path);
    png.RenderTo(out);
    return true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "look_render: %s: %s\n", path.c_str(), e.what());
    return false;
  }
}

int Compare(const std::string& a, const std::string& b) {
  gfx::TBitmap pa, pb;
  if (!ReadPicture(a, pa) || !ReadPicture(b, pb)) return 2;
  const auto ba = ReadBoxes(a + ".boxes"), bb = ReadBoxes(b + ".boxes");
  int status = 0;
  if (pa.Width() != pb.Width() || pa.Height() != pb.Height()) {
    std::printf("sizes differ: %dx%d and %dx%d\n", pa.Width(), pa.Height(), pb.Width(), pb.Height());
    return 1;
  }
  // The layout: every control in the same box.
  int moved = 0;
  for (const auto& [name, x] : ba) {
    auto it = bb.find(name);
    if (it == bb.end()) {
      std::printf("only in the first: %s\n", name.c_str());
      ++moved;
    } else if (x.left != it->second.left || x.top != it->second.top || x.width != it->second.width ||
               x.height != it->second.height) {
      // A text's line is a pixel taller or shorter in another font, and what follows it moves.
      const bool far = std::abs(x.left - it->second.left) > 1 || std::abs(x.top - it->second.top) > 1 ||
                       std::abs(x.width - it->second.width) > 1 || std::abs(x.height - it->second.height) > 1;
      std::printf("box of %s: %d,%d %dx%d and %d,%d %dx%d%s\n", name.c_str(), x.left, x.top, x.width, x.height,
                  it->second.left, it->second.top, it->second.width, it->second.height, far ? " (too far)" : "");
      moved += far;
    }
  }
  for (const auto& [name, x] : bb)
    if (!ba.count(name)) {
      std::printf("only in the second: %s\n", name.c_str());
      ++moved;
    }
  // The pixels outside the text.
  std::vector<bool> isText(size_t(pa.Width()) * pa.Height(), false);
  for (const auto& [name, x] : ba)
    if (x.text)
      for (int y = std::max(0, x.top); y < std::min(pa.Height(), x.top + x.height); ++y)
        for (int xx = std::max(0, x.left); xx < std::min(pa.Width(), x.left + x.width); ++xx)
          isText[size_t(y) * pa.Width() + xx] = true;
  long counted = 0, apart = 0, apartNear = 0, text = 0;
  std::vector<bool> differs(size_t(pa.Width()) * pa.Height(), false);  // nothing that close within a pixel
  double sum = 0;
  for (int y = 0; y < pa.Height(); ++y)
    for (int x = 0; x < pa.Width(); ++x) {
      if (isText[size_t(y) * pa.Width() + x]) {
        ++text;
        continue;
      }
      const gfx::TColor p = pa.Pixel(x, y);
      auto distance = [&](int qx, int qy) {
        const gfx::TColor q = pb.Pixel(qx, qy);
        int most = 0;
        for (int s = 0; s < 24; s += 8) most = std::max(most, std::abs(int(p >> s & 0xFF) - int(q >> s & 0xFF)));
        return most;
      };
      const int here = distance(x, y);
      // Within a pixel's reach: a line one pixel lower (a font's taller line above it) or an edge
      // drawn without anti-aliasing still counts as the same drawing.
      int near = here;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if (x + dx >= 0 && y + dy >= 0 && x + dx < pb.Width() && y + dy < pb.Height())
            near = std::min(near, distance(x + dx, y + dy));
      sum += here;
      ++counted;
      apart += here > 32;
      apartNear += near > 32;
      differs[size_t(y) * pa.Width() + x] = near > 32;
    }
  // Edges drawn a little differently leave lines a pixel wide; a shape drawn differently (or not
  // at all) leaves a patch: the pixels whose every neighbour differs too.
  long patch = 0;
  for (int y = 1; y + 1 < pa.Height(); ++y)
    for (int x = 1; x + 1 < pa.Width(); ++x) {
      bool all = true;
      for (int dy = -1; dy <= 1 && all; ++dy)
        for (int dx = -1; dx <= 1 && all; ++dx) all = differs[size_t(y + dy) * pa.Width() + x + dx];
      patch += all;
    }
  const double share = counted ? 100.0 * double(apart) / double(counted) : 0;
  const double shareNear = counted ? 100.0 * double(apartNear) / double(counted) : 0;
  const char* limitText = std::getenv("MIXER_LOOK_LIMIT");
  const long limit = limitText ? std::atol(limitText) : 20;
  std::printf("%zu boxes, %d moved by more than a pixel or missing; outside the text boxes (%ld of %ld pixels are "
              "text): %.2f %% of pixels apart by more than 32 in a channel, %.2f %% with nothing that close within a "
              "pixel, %ld in patches (limit %ld); mean difference %.2f of 255\n",
              ba.size(), moved, text, text + counted, share, shareNear, patch, limit,
              counted ? sum / double(counted) : 0.0);
  if (moved > 0 || patch > limit) status = 1;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (argc == 4 && mode == "--compare") return Compare(argv[2], argv[3]);
  if (argc == 3 && (mode == "light" || mode == "dark")) return Render(mode == "dark", argv[2]);
  std::fprintf(stderr, "usage: look_render light|dark OUT.png | --compare A.png B.png\n");
  return 2;
}
