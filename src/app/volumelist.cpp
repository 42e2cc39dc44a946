#include "app/volumelist.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "platform/sys/fileicon.h"
#include "platform/sys/peresource.h"
#include "platform/sys/utf8.h"

namespace app {

std::vector<vexo::TProcess> ProcessList;

namespace {
bool IsFile(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

std::string Glyph(char32_t cp) {
  std::string s;
  sys::AppendUtf8(s, cp);
  return s;
}

void ShowGlyph(lumo::FXIconView* view, char32_t cp) {
  lumo::FXIconSelect icon;
  icon.SetEnabled(true);
  icon.SetIconType(lumo::FXIconType::SegoeIcon);
  icon.SetSelectSegoe(Glyph(cp));
  view->SetImage(&icon);
}

void ShowPicture(lumo::FXIconView* view, std::shared_ptr<gfx::TPngImage> png) {
  lumo::FXIconSelect icon;
  icon.SetEnabled(true);
  icon.SetIconType(lumo::FXIconType::Image);
  gfx::TPicture picture;
  picture.SetGraphic(std::move(png));
  icon.SetSelectPicture(&picture);
  view->SetImage(&icon);
}
}  // namespace

std::int64_t VolumeToPosition(float Volume) {
  return static_cast<std::int64_t>(std::nearbyint(static_cast<double>(Volume) * kVolumeScale));
}

std::int64_t RoundToPercent(std::int64_t Position) {
  return static_cast<std::int64_t>(std::nearbyint(static_cast<double>(Position) / kVolumeScale * 100)) * 10000;
}

std::string VolumeHintText(std::int64_t Position, bool RoundVolume) {
  if (RoundVolume) Position = RoundToPercent(Position);
  const double tenths = std::nearbyint(static_cast<double>(Position) / 1000);  // half to even
  char buf[32];
  // At most one decimal, none for whole numbers.
  std::snprintf(buf, sizeof buf, "%.10g", tenths / 10);
  return buf;
}

std::string GetProductName(const std::string& FileName) {
  if (sys::GetFileVersionInfoSize(FileName) == 0) return "";
  std::vector<std::uint8_t> block, translation;
  std::string name;
  if (!sys::GetFileVersionInfo(FileName, block)) return "";
  if (!sys::VerQueryValue(block, "\\VarFileInfo\\Translation", translation)) return "";
  if (!sys::VerQueryString(block, "\\StringFileInfo\\040904E4\\ProductName", name)) return "";
  return name;
}

std::string GetProcessAppName(int PID) {
  std::string result;
  for (const vexo::TProcess& p : ProcessList) {
    if (p.PID != PID) continue;
    if (IsFile(p.FileName)) {
      try {
        result = GetProductName(p.FileName);
      } catch (...) {
        // an unreadable executable leaves the name to the next source
      }
    }
    if (result.empty()) result = p.Module;
  }
  return result.empty() ? "Unknown application" : result;
}

std::string GetSessionCaption(vexo::TAppAudioManager* Manager) {
  std::string d = Manager->DisplayName();
  if (!d.empty()) return d == kSystemSoundsDisplayName ? "System Sounds" : d;
  return GetProcessAppName(static_cast<int>(Manager->ProcessID()));
}

void IconPathToPng(const std::string& IconPath, gfx::TPngImage& Png) {
  std::string file = IconPath;
  int index = 0;
  if (!IsFile(IconPath)) {
    size_t comma = IconPath.rfind(',');
    if (comma == std::string::npos) throw gfx::EInvalidGraphic("no icon at " + IconPath);
    file = IconPath.substr(0, comma);
    const std::string number = IconPath.substr(comma + 1);
    int value = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc() || end != number.data() + number.size() || number.empty())
      throw gfx::EInvalidGraphic("not an icon index: " + number);
    index = static_cast<std::int16_t>(value);  // kept as a 16-bit value
  }
  sys::TBytes png;
  if (!sys::AssociatedIconPng(file, index, png)) throw gfx::EInvalidGraphic("no icon in " + file);
  Png.LoadFromBytes(png);
}

void LoadAppIcon(vexo::TAppAudioManager* Manager, lumo::FXIconView* IconView) {
  bool done = false;
  const std::string path = Manager->IconPath();
  if (!path.empty()) {
    try {
      auto png = std::make_shared<gfx::TPngImage>();
      IconPathToPng(path, *png);
      ShowPicture(IconView, std::move(png));
      done = true;
    } catch (...) {
      // the next source is tried
    }
  }
  if (!done) {
    const int pid = static_cast<int>(Manager->ProcessID());
    for (const vexo::TProcess& p : ProcessList) {
      if (p.PID != pid || !IsFile(p.FileName)) continue;
      try {
        std::unique_ptr<gfx::TPngImage> icon = p.GetIcon();
        if (!icon) continue;
        ShowPicture(IconView, std::shared_ptr<gfx::TPngImage>(std::move(icon)));
        done = true;
      } catch (...) {
        // the next entry, then the default glyph
      }
    }
  }
  if (!done) ShowGlyph(IconView, 0xE93C);
}

void LoadSessionIcon(vexo::TAppAudioManager* Manager, lumo::FXIconView* IconView) {
  if (Manager->DisplayName() == kSystemSoundsDisplayName) ShowGlyph(IconView, 0xE115);
  else LoadAppIcon(Manager, IconView);
  IconView->Invalidate();
}

}  // namespace app
