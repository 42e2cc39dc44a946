#include "app/appidentity.h"

#include <charconv>
#include <filesystem>
#include <map>

#include "app/iconloader.h"
#include "platform/sys/fileicon.h"
#include "platform/sys/peresource.h"
#include "platform/sys/process.h"
#include "platform/sys/utf8.h"

namespace app {

std::vector<vexo::TProcess> ProcessList;

void PruneProcessList() {
  std::erase_if(ProcessList, [](const vexo::TProcess& p) { return !sys::ProcessRunning(p.PID); });
}

std::string Glyph(char32_t cp) {
  std::string s;
  sys::AppendUtf8(s, cp);
  return s;
}

namespace {
bool IsFile(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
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
  return result.empty() ? kUnknownApplication : result;
}

std::string GetSessionCaption(vexo::TAppAudioManager* Manager) {
  std::string d = Manager->DisplayName();
  if (!d.empty()) return d == kSystemSoundsDisplayName ? "System Sounds" : d;
  std::string name = GetProcessAppName(static_cast<int>(Manager->ProcessID()));
  // What a stream plays says more than no name at all.
  if (name == kUnknownApplication)
    if (std::string media = Manager->MediaName(); !media.empty()) return media;
  return name;
}

void IconPathToPng(const std::string& IconPath, gfx::TPngImage& Png) {
  std::string file = IconPath;
  int index = 0;
  if (!IsFile(IconPath)) {
    const size_t comma = IconPath.rfind(',');
    if (comma == std::string::npos || !IsFile(IconPath.substr(0, comma))) {
      // The name of an icon of the user's theme, as streams name them.
      file = sys::FindThemeIcon(IconPath);
      if (file.empty()) throw gfx::EInvalidGraphic("no icon at " + IconPath);
    } else {
      file = IconPath.substr(0, comma);
      const std::string number = IconPath.substr(comma + 1);
      int value = 0;
      auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
      if (ec != std::errc() || end != number.data() + number.size() || number.empty())
        throw gfx::EInvalidGraphic("not an icon index: " + number);
      index = static_cast<std::int16_t>(value);  // kept as a 16-bit value
    }
  }
  sys::TBytes png;
  if (!sys::AssociatedIconPng(file, index, png)) throw gfx::EInvalidGraphic("no icon in " + file);
  Png.LoadFromBytes(png);
}

namespace {
// The latest picture request of each icon view: a picture for a view that has asked again since,
// or that is gone, is dropped. Window thread only.
std::map<const lumo::FXIconView*, std::uint64_t>& IconRequests() {
  static std::map<const lumo::FXIconView*, std::uint64_t> requests;
  return requests;
}
}  // namespace

void LoadAppIcon(vexo::TAppAudioManager* Manager, lumo::FXIconView* IconView) {
  // The sources in their order: the session's icon path, then its process's executable.
  TIconLoader::TSources sources;
  sources.iconPath = Manager->IconPath();
  const int pid = static_cast<int>(Manager->ProcessID());
  for (const vexo::TProcess& p : ProcessList)
    if (p.PID == pid && !p.FileName.empty()) sources.executables.push_back(p.FileName);
  static std::uint64_t lastRequest = 0;
  const std::uint64_t request = ++lastRequest;
  IconRequests()[IconView] = request;
  ShowGlyph(IconView, 0xE93C);  // until the picture is there, and for good when there is none
  ui::TWeakRef<lumo::FXIconView> view(IconView);
  const lumo::FXIconView* key = IconView;
  TIconLoader::Request(sources, [view, key, request](TIconLoader::TPicture picture) {
    auto it = IconRequests().find(key);
    if (it == IconRequests().end() || it->second != request) return;
    IconRequests().erase(it);
    lumo::FXIconView* v = view.Get();
    if (!v || !picture) return;
    ShowPicture(v, std::move(picture));
    v->Invalidate();
  });
}

void LoadSessionIcon(vexo::TAppAudioManager* Manager, lumo::FXIconView* IconView) {
  if (Manager->DisplayName() == kSystemSoundsDisplayName) ShowGlyph(IconView, 0xE115);
  else LoadAppIcon(Manager, IconView);
  IconView->Invalidate();
}

}  // namespace app
