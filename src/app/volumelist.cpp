#include "app/volumelist.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include <random>

#include "app/iconloader.h"
#include "audio/audioservice.h"
#include "lumo/thememanager.h"
#include "platform/sys/fileicon.h"
#include "platform/sys/linux/regstore.h"
#include "platform/sys/oserror.h"
#include "platform/sys/peresource.h"
#include "platform/sys/shell.h"
#include "platform/sys/sound.h"
#include "platform/sys/strings.h"
#include "platform/sys/utf8.h"
#include "platform/ui/application.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/formreader.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/window.h"
#include "vexo/registry.h"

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
  // On integers: a double's position / 1,000,000 x 100 is not exact and mis-rounds halves.
  return sys::DivRoundHalfEven(Position, kVolumeScale / 100) * (kVolumeScale / 100);
}

std::string VolumeHintText(std::int64_t Position, bool RoundVolume, const std::string& DecimalSeparator) {
  if (RoundVolume) Position = RoundToPercent(Position);
  // Tenths of a percent, at most one decimal, none for whole numbers.
  const std::int64_t tenths = sys::DivRoundHalfEven(Position, 1000);
  const std::int64_t whole = tenths / 10, decimal = tenths % 10;
  std::string text = (tenths < 0 && whole == 0 ? "-" : "") + std::to_string(whole);
  if (decimal != 0) text += DecimalSeparator + std::to_string(decimal < 0 ? -decimal : decimal);
  return text;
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

// ---- the window ----

TSoundVolume* SoundVolume = nullptr;
audio::TComPtr<audio::IMMDeviceEnumerator> DeviceEnumerator;
audio::TComPtr<audio::IMMDevice> DefaultDevice;
audio::TComPtr<audio::IAudioSessionManager2> SessionManager;
audio::TComPtr<audio::IAudioSessionEnumerator> SessionEnumerator;
std::vector<vexo::TAppAudioManager*> AppManagers;
vexo::TSystemAudioManager* SystemAudio = nullptr;
audio::TComPtr<TAudioSessionCountUpdater> SessionNotifier;
audio::TComPtr<TAudioDeviceFollower> DeviceNotifier;
ui::HMENU SystemMenu = nullptr;
bool RoundVolume = false;
bool ShowDuplicateChannels = false;

extern const char* const kAppIconSvg;  // data/volume-mixer.svg, compiled in
// The same drawn at 16 pixels at build time; no bytes where the build could not draw it.
extern const unsigned char kAppIconPng16[];
extern const std::size_t kAppIconPng16_size;

std::shared_ptr<gfx::TBitmap> TitleBarIcon(int Size) {
  auto icon = std::make_shared<gfx::TBitmap>();
  if (Size == 16 && kAppIconPng16_size > 0) {
    gfx::TPngImage png;
    png.LoadFromBytes(gfx::TBytes(kAppIconPng16, kAppIconPng16 + kAppIconPng16_size));
    png.RenderTo(*icon);
    return icon;
  }
  gfx::TSvgImage svg;
  const std::string text = kAppIconSvg;
  svg.LoadFromBytes(gfx::TBytes(text.begin(), text.end()));
  svg.SetRenderSize(Size, Size);
  svg.RenderTo(*icon);
  return icon;
}

namespace {
// A failed call because the sound server, the device or the session has just gone away: the
// window is told of that separately and follows it, so there is nothing to show the user.
bool Vanished(const sys::EOSError& e) {
  return e.ErrorCode() == audio::AUDCLNT_E_SERVICE_NOT_RUNNING || e.ErrorCode() == audio::AUDCLNT_E_DEVICE_INVALIDATED;
}

template <class F>
void UnlessVanished(F f) {
  try {
    f();
  } catch (const sys::EOSError& e) {
    if (!Vanished(e)) throw;
  }
}

const std::string kRowName = "SoundLeveler_", kMuteName = "VolumeMute_", kSliderName = "VolumeSlider_",
                  kIconName = "VolumeIcon_", kNameName = "VolumeName_", kPlayName = "VolumePlay_";

std::string Named(const std::string& prefix, int id) { return prefix + std::to_string(id); }

// One of a row's controls: named after its kind and the row's ID, tagged with the ID, placed.
template <class T>
T* RowControl(lumo::FXPanel* row, const std::string& prefix, int id, int left, int top, int width, int height,
              ui::TAnchors anchors) {
  auto* c = new T(row);
  c->SetName(Named(prefix, id));
  c->SetParent(row);
  c->SetTag(id);
  c->SetBounds(left, top, width, height);
  c->SetAnchors(anchors);
  return c;
}

// A session's name in a row: plain text on one line, the whole of it (within reason) in the hint.
void ShowName(lumo::FXTextBox* box, const std::string& name) {
  const std::string line = sys::PlainLine(name, kRowNameChars);
  box->SetText(line);
  box->SetHint(sys::PlainLine(name, kRowHintChars));
  box->SetShowHint(true);
  // What a screen reader says for the row and its controls.
  if (ui::TWinControl* row = box->Parent()) {
    const int id = static_cast<int>(box->Tag());
    row->SetAccessibleName(line);
    if (auto* c = row->FindChildControl(Named(kMuteName, id))) c->SetAccessibleName("Mute " + line);
    if (auto* c = row->FindChildControl(Named(kSliderName, id))) c->SetAccessibleName("Volume " + line);
    if (auto* c = row->FindChildControl(Named(kIconName, id))) c->SetAccessibleName(line);
  }
}

template <class T>
T* Find(ui::TComponent* owner, const char* name) {
  T* c = ui::FindComponentAs<T>(owner, name);
  if (!c) throw ui::EFormReadError("volumelist.form", 0, std::string("component ") + name + " missing");
  return c;
}
}  // namespace

void FinalizeVolumeList() {
  if (DeviceEnumerator && DeviceNotifier) DeviceEnumerator->UnregisterEndpointNotificationCallback(DeviceNotifier.Get());
  DeviceNotifier = nullptr;
  SessionEnumerator = nullptr;
  SessionManager = nullptr;
  DefaultDevice = nullptr;
  DeviceEnumerator = nullptr;
  // Managers still listed (a window that never closed): their notifications are withdrawn first.
  for (auto* m : AppManagers) {
    m->UnRegisterEventNotifier();
    m->Free();
  }
  AppManagers.clear();
  if (SystemAudio) SystemAudio->Free();
  SystemAudio = nullptr;
  SessionNotifier = nullptr;
  ProcessList.clear();
  SystemMenu = nullptr;
  RoundVolume = ShowDuplicateChannels = false;
}

void ShellRun(const std::string& FileName, bool Show, const std::string& Parameters, const std::string& Directory,
              bool Admin) {
  sys::ShellExecute(Admin ? "runas" : "open", FileName, Parameters, Directory, Show);
}

// ---- new sessions ----

audio::HRESULT TAudioSessionCountUpdater::OnSessionCreated(audio::IAudioSessionControl* NewSession) {
  audio::TComPtr<audio::IAudioSessionControl> session(NewSession);  // held until the window has it
  ui::Synchronize([session, self = this] {
    TSoundVolume* w = SoundVolume;
    if (!w || !*w->FAlive) return;  // the window has closed
    if (SessionNotifier.Get() != self) return;  // a session of the output the window has left
    ui::LockWindowUpdate(w->Handle());
    try {
      w->LoadAppEntry(session.Get());
      w->CreateSession(session.Get());
    } catch (...) {
      ui::LockWindowUpdate(nullptr);
      throw;
    }
    ui::LockWindowUpdate(nullptr);
  });
  return audio::S_OK;
}

// ---- the default output ----

void TAudioDeviceFollower::Follow() {
  ui::Synchronize([] {
    TSoundVolume* w = SoundVolume;
    if (w && *w->FAlive) w->FollowDefaultDevice();
  });
}

audio::HRESULT TAudioDeviceFollower::OnDefaultDeviceChanged(audio::EDataFlow Flow, audio::ERole Role,
                                                            const std::string&) {
  if (Flow == audio::eRender && Role == audio::eMultimedia) Follow();
  return audio::S_OK;
}

// A device that comes may be the default the window waits for (the server may name it first).
audio::HRESULT TAudioDeviceFollower::OnDeviceAdded(const std::string&) {
  Follow();
  return audio::S_OK;
}

// ---- the row animation ----

namespace {
struct TRowAnimations {
  std::map<lumo::FXPanel*, int> steps;  // each animating row and the steps it has taken
  std::unique_ptr<ui::TTimer> timer;
  int stepMs = TCreateNewAnim::kStepMs;
};
TRowAnimations& Animations() {
  static TRowAnimations a;  // window thread only
  return a;
}

// Whether any of the row lies inside the visible part of its scroll box.
bool InView(lumo::FXPanel* row) {
  ui::TControl* box = row->Parent();
  if (!box) return false;
  return row->Top() < box->ClientHeight() && row->Top() + row->Height() > 0;
}
}  // namespace

void TCreateNewAnim::Apply(lumo::FXPanel* Row, int Step) {
  const auto v = static_cast<std::uint8_t>(Step * 15);
  for (int k = 0; k < Row->ComponentCount(); ++k)
    if (auto* c = dynamic_cast<lumo::FXWindowsControl*>(Row->Components(k))) c->SetOpacity(v);
  const int top = 40 - static_cast<int>(std::nearbyint(v / 255.0 * 20));
  ui::TCustomForm* form = Row->ParentForm();
  Row->Margins()->SetTop(form ? form->Scaled(top) : top);
}

void TCreateNewAnim::Start(lumo::FXPanel* Row) {
  TRowAnimations& a = Animations();
  a.steps[Row] = 0;
  if (!a.timer) {
    a.timer = std::make_unique<ui::TTimer>(nullptr);
    a.timer->SetInterval(a.stepMs);
    a.timer->OnTimer = [](ui::TObject*) { Step(); };
  }
  a.timer->SetEnabled(true);
}

void TCreateNewAnim::Step() {
  TRowAnimations& a = Animations();
  // One layout of each scroll box for all the rows that step together.
  std::vector<ui::TWinControl*> boxes;
  for (auto& [row, step] : a.steps)
    if (auto* box = dynamic_cast<ui::TWinControl*>(row->Parent());
        box && std::find(boxes.begin(), boxes.end(), box) == boxes.end()) {
      box->DisableAlign();
      boxes.push_back(box);
    }
  for (auto it = a.steps.begin(); it != a.steps.end();) {
    lumo::FXPanel* row = it->first;
    if (row->HasState(ui::csDestroying)) {
      it = a.steps.erase(it);
      continue;
    }
    // Out of view nobody sees it move: it is done at once.
    it->second = InView(row) ? it->second + 1 : kSteps;
    Apply(row, it->second);
    it = it->second >= kSteps ? a.steps.erase(it) : std::next(it);
  }
  for (ui::TWinControl* box : boxes) box->EnableAlign();
  if (a.steps.empty() && a.timer) a.timer->SetEnabled(false);
}

void TCreateNewAnim::RowGone(lumo::FXPanel* Row) {
  Animations().steps.erase(Row);
  if (Animations().steps.empty() && Animations().timer) Animations().timer->SetEnabled(false);
}

void TCreateNewAnim::AllRowsGone() {
  Animations().steps.clear();
  Animations().timer.reset();  // the application it ticks in may go next
}

size_t TCreateNewAnim::Running() { return Animations().steps.size(); }

void TCreateNewAnim::SetStepMs(int Ms) {
  Animations().stepMs = Ms;
  if (Animations().timer) Animations().timer->SetInterval(Ms);
}

// ---- the window ----

UI_IMPLEMENT_CLASS(TSoundVolume, lumo::FXForm, (void)b)

TSoundVolume::TSoundVolume(ui::TComponent* AOwner) : lumo::FXForm(AOwner) {
  // The classes the stored layout names (idempotent).
  for (const ui::TClassInfo* c :
       {&lumo::FXPanel::StaticClass(), &lumo::FXTextBox::StaticClass(), &lumo::FXSlider::StaticClass(),
        &lumo::FXButton::StaticClass(), &lumo::FXIconView::StaticClass(), &lumo::FXScrollBox::StaticClass(),
        &vexo::CImage::StaticClass(), &ui::TButton::StaticClass()})
    ui::RegisterClass(*c);
  SoundVolume = this;
  // A drag's levels reach the server twenty times a second: smooth to the ear, and a fifth of the
  // writes the pointer's rate would make (each also comes back as a change to follow).
  FVolumeWriter = std::make_unique<TVolumeWriter>(
      [this, alive = FAlive](int id, audio::HRESULT hr) {
        ui::Queue([this, alive, id, hr] {
          if (*alive) VolumeSettled(id, hr);
        });
      },
      std::chrono::milliseconds(50));
  RegisterHandler("FormCreate", ui::TNotifyEvent([this](ui::TObject* s) { FormCreate(s); }));
  RegisterHandler("FormCloseQuery", ui::TCloseQueryEvent([this](ui::TObject* s, bool& c) { FormCloseQuery(s, c); }));
  RegisterHandler("SliderVolumeChange", ui::TNotifyEvent([this](ui::TObject* s) { SliderVolumeChange(s); }));
  RegisterHandler("MuteChange", ui::TNotifyEvent([this](ui::TObject* s) { MuteChange(s); }));
  RegisterHandler("ShortIntValue",
                  lumo::FXSliderOnHint([this](lumo::FXSlider* s, std::string& h) { ShortIntValue(s, h); }));
  RegisterHandler("FXSlider1MouseUp",
                  ui::TMouseEvent([this](ui::TObject* s, ui::TMouseButton b, ui::TShiftState sh, int x, int y) {
                    FXSlider1MouseUp(s, b, sh, x, y);
                  }));
}

TSoundVolume::~TSoundVolume() {
  *FAlive = false;
  TCreateNewAnim::AllRowsGone();
  if (SoundVolume == this) SoundVolume = nullptr;
}

void TSoundVolume::Created() {
  // The components are looked up before FXForm::Created runs the form's OnCreate.
  FXPanel1 = Find<lumo::FXPanel>(this, "FXPanel1");
  FXPanel2 = Find<lumo::FXPanel>(this, "FXPanel2");
  FXTextBox1 = Find<lumo::FXTextBox>(this, "FXTextBox1");
  FXPanel5 = Find<lumo::FXPanel>(this, "FXPanel5");
  FXSlider1 = Find<lumo::FXSlider>(this, "FXSlider1");
  FXButton1 = Find<lumo::FXButton>(this, "FXButton1");
  FXPanel3 = Find<lumo::FXPanel>(this, "FXPanel3");
  FXTextBox2 = Find<lumo::FXTextBox>(this, "FXTextBox2");
  FXPanel6 = Find<lumo::FXPanel>(this, "FXPanel6");
  FXTextBox3 = Find<lumo::FXTextBox>(this, "FXTextBox3");
  CImage1 = Find<vexo::CImage>(this, "CImage1");
  FXIconView1 = Find<lumo::FXIconView>(this, "FXIconView1");
  FXScrollBox1 = Find<lumo::FXScrollBox>(this, "FXScrollBox1");
  Button1 = Find<ui::TButton>(this, "Button1");
  FXButton1->SetAccessibleRole(ui::TAccRole::ToggleButton);  // on while muted
  FXButton1->SetShowText(false);  // an icon only: no room for its caption at any scale
  // The layout's zero-size button would hold the keyboard focus where nobody sees it; the
  // focus starts on the output's mute button instead and Tab never lands on it.
  Button1->SetTabStop(false);
  Button1->SetVisible(false);
  try {
    // Made once at the title bar's size, so that painting the title bar parses nothing.
    SetIcon(TitleBarIcon(Scaled(16)));
  } catch (const std::exception&) {
    // the title bar keeps its plain square
  }
  lumo::FXForm::Created();
}

void TSoundVolume::ChangeScale(int M, int D, bool isDpiChange) {
  lumo::FXForm::ChangeScale(M, D, isDpiChange);
  // Drawn again at the new size: a 16-pixel picture stretched to 32 is blurred.
  if (Icon()) {
    try {
      SetIcon(TitleBarIcon(Scaled(16)));
    } catch (const std::exception&) {
      // the one it has stays
    }
  }
}

void TSoundVolume::FormCreate(ui::TObject*) {
  try {
    LoadSettings();
  } catch (...) {
    // unreadable settings keep their defaults
  }
  // A settings file that could not be read, or only in part, is told once, when the window is up.
  const std::string problem = sys::TRegistryStore::Default().TakeProblem(sys::HKEY_CURRENT_USER);
  if (!problem.empty() && ui::Application)
    ui::Application->PostCall([problem, alive = FAlive, caption = Caption()] {
      if (*alive) ui::ShowMessageBox("The settings could not be read as they are.\n" + problem, caption);
    });
  BuildSystemMenu();
  LoadInterfaces();
  CompleteUpdate();
}

void TSoundVolume::LoadSettings() {
  vexo::TWinRegistry reg;
  if (!reg.KeyExists(kSettingsKey)) return;
  if (reg.GetValueExists(kSettingsKey, kRoundVolumeValue)) RoundVolume = reg.GetBooleanValue(kSettingsKey, kRoundVolumeValue);
  if (reg.GetValueExists(kSettingsKey, kShowDuplicatesValue))
    ShowDuplicateChannels = reg.GetBooleanValue(kSettingsKey, kShowDuplicatesValue);
}

void TSoundVolume::SaveSetting(int Which) {
  vexo::TWinRegistry reg;
  if (!reg.KeyExists(kSettingsKey)) reg.CreateKey(kSettingsKey);
  if (!reg.KeyExists(kSettingsKey)) return;
  if (Which == 0) reg.WriteBooleanValue(kSettingsKey, kRoundVolumeValue, RoundVolume);
  else if (Which == 1) reg.WriteBooleanValue(kSettingsKey, kShowDuplicatesValue, ShowDuplicateChannels);
}

void TSoundVolume::BuildSystemMenu() {
  SystemMenu = ui::GetSystemMenu(Handle(), false);
  ui::InsertMenu(SystemMenu, 6, ui::MF_BYPOSITION, kCmdClassicMixer, "Open Classic Sound Mixer");
  ui::InsertMenu(SystemMenu, 7, ui::MF_BYPOSITION | (ShowDuplicateChannels ? ui::MF_CHECKED : 0), kCmdShowDuplicates,
                 "Show Duplicate Channels");
  ui::InsertMenu(SystemMenu, 8, ui::MF_BYPOSITION | (RoundVolume ? ui::MF_CHECKED : 0), kCmdRoundVolume,
                 "Round volume");
  ui::InsertMenu(SystemMenu, 9, ui::MF_BYPOSITION, kCmdWebSite, "Visit Marwen Software");
  ui::InsertMenu(SystemMenu, 10, ui::MF_BYPOSITION | ui::MF_SEPARATOR, 0, "");
}

void TSoundVolume::WndProc(ui::TMessage& Message) {
  if (Message.Msg == ui::WM_SYSCOMMAND) {
    WMSysCommand(Message);
    return;
  }
  lumo::FXForm::WndProc(Message);
}

void TSoundVolume::WMSysCommand(ui::TMessage& Message) {
  lumo::FXForm::WndProc(Message);
  switch (Message.WParam) {
    case kCmdClassicMixer:
      ShellRun("sndvol", true, "", "", false);
      break;
    case kCmdShowDuplicates:
      ShowDuplicateChannels = !ShowDuplicateChannels;
      ui::CheckMenuItem(SystemMenu, kCmdShowDuplicates,
                        ui::MF_BYCOMMAND | (ShowDuplicateChannels ? ui::MF_CHECKED : ui::MF_UNCHECKED));
      CompleteUpdate();
      SaveSetting(1);
      break;
    case kCmdWebSite: {
      std::string address = kDefaultWebSite;
      vexo::TWinRegistry reg;
      reg.ErrorKind = vexo::TRegistryErrorKind::Disabled;  // an absent value is not an error here
      if (reg.GetValueExists(kSettingsKey, kWebSiteValue)) {
        std::string stored = reg.GetStringValue(kSettingsKey, kWebSiteValue);
        // Only web addresses: the value must not be able to start a program.
        if (stored.rfind("https://", 0) == 0 || stored.rfind("http://", 0) == 0) address = stored;
      }
      ShellRun(address, true, "", "", false);
      break;
    }
    case kCmdRoundVolume:
      RoundVolume = !RoundVolume;
      ui::CheckMenuItem(SystemMenu, kCmdRoundVolume,
                        ui::MF_BYCOMMAND | (RoundVolume ? ui::MF_CHECKED : ui::MF_UNCHECKED));
      SaveSetting(0);
      break;
    default:
      break;
  }
}

void TSoundVolume::LoadInterfaces() {
  if (audio::Failed(audio::CreateDeviceEnumerator(audio::CLSCTX_INPROC_SERVER, DeviceEnumerator.Put()))) return;
  // Told before the default is read, so that no change in between is missed; it stays registered
  // while the window follows one output after another (and the server away and back).
  DeviceNotifier = audio::TComPtr<TAudioDeviceFollower>(new TAudioDeviceFollower());
  DeviceEnumerator->RegisterEndpointNotificationCallback(DeviceNotifier.Get());
  ConnectDefaultDevice();
}

void TSoundVolume::ConnectDefaultDevice() {
  SessionNotifier = audio::TComPtr<TAudioSessionCountUpdater>(new TAudioSessionCountUpdater());
  FDeviceResult = audio::E_POINTER;
  if (DeviceEnumerator) {
    FDeviceResult = DeviceEnumerator->GetDefaultAudioEndpoint(audio::eRender, audio::eMultimedia, DefaultDevice.Put());
    if (audio::Succeeded(FDeviceResult)) {
      audio::TComPtr<audio::IUnknown> unknown;
      audio::HRESULT hr =
          DefaultDevice->Activate(audio::TActivateKind::SessionManager2, audio::CLSCTX_INPROC_SERVER, unknown.Put());
      if (audio::Succeeded(hr)) hr = audio::QueryInterface(unknown.Get(), SessionManager.Put());
      if (audio::Failed(hr)) {
        // Gone between the two calls: the window shows no device and follows the news of it.
        DefaultDevice = nullptr;
        FDeviceResult = hr;
        if (hr != audio::AUDCLNT_E_SERVICE_NOT_RUNNING && hr != audio::AUDCLNT_E_DEVICE_INVALIDATED) {
          audio::SetLastResult(hr);
          audio::RaiseLastResult();
        }
      } else {
        SessionManager->RegisterSessionNotification(SessionNotifier.Get());
      }
    }
  }
  SystemAudio = new vexo::TSystemAudioManager();
  SystemAudio->RegisterEventNotifier();
  // The closures hold the window's liveness token, not the window: a delivery that is already
  // under way when the window goes must not touch it, not even to hand off.
  SystemAudio->SetOnVolumeChange([this, alive = FAlive](vexo::TSystemAudioManager* s, float v, bool m) {
    Deliver(alive, [this, s, v, m] { SysVolumeChanged(s, v, m); });
  });
}

void TSoundVolume::ReleaseDevice() {
  if (SessionManager && SessionNotifier) SessionManager->UnregisterSessionNotification(SessionNotifier.Get());
  SessionNotifier = nullptr;
  if (SystemAudio) SystemAudio->Free();
  SystemAudio = nullptr;
  for (size_t i = AppManagers.size(); i-- > 0;)
    if (i < AppManagers.size()) DeleteSoundLeveler(AppManagers[i]->Tag());
  DefaultDevice = nullptr;
  SessionManager = nullptr;
  SessionEnumerator = nullptr;
}

void TSoundVolume::FollowDefaultDevice() {
  if (!*FAlive || !DeviceEnumerator) return;
  audio::TComPtr<audio::IMMDevice> now;
  const audio::HRESULT hr = DeviceEnumerator->GetDefaultAudioEndpoint(audio::eRender, audio::eMultimedia, now.Put());
  if (DefaultDevice && now) {
    std::string bound, current;
    std::uint32_t state = 0;
    DefaultDevice->GetId(&bound);
    now->GetId(&current);
    // Still the same device of the same connection, and the output row has it: nothing to do. (The
    // row's volume is bound by a second look at the default, which may have found none when the
    // default changed in between.)
    if (bound == current && audio::Succeeded(DefaultDevice->GetState(&state)) && state == audio::DEVICE_STATE_ACTIVE &&
        SystemAudio && SystemAudio->HasEndpoint() && FXSlider1->Enabled())
      return;
  } else if (!DefaultDevice && audio::Failed(hr) && hr == FDeviceResult) {
    return;  // still none, for the same reason
  }
  // Nothing is painted until this returns: the window goes from the old device to the new at once.
  ReleaseDevice();
  ConnectDefaultDevice();
  CompleteUpdate();
}

void TSoundVolume::CompleteUpdate() {
  ui::LockWindowUpdate(Handle());
  try {
    LoadAudio();
    LoadAppList();
    LoadMixers();
  } catch (...) {
    ui::LockWindowUpdate(nullptr);
    throw;
  }
  ui::LockWindowUpdate(nullptr);
}

void TSoundVolume::LoadAudio() {
  // No output device: an empty output row that cannot be used, and no session rows. The device
  // may also go between its creation and these reads; its news follow.
  bool device = SystemAudio && SystemAudio->HasEndpoint();
  float volume = 0;
  bool mute = false;
  if (device) {
    try {
      volume = SystemAudio->Volume();
      mute = SystemAudio->Mute();
    } catch (const sys::EOSError& e) {
      if (!Vanished(e)) throw;
      device = false;
      FDeviceResult = e.ErrorCode();
    }
  }
  FXSlider1->SetEnabled(device);
  FXButton1->SetEnabled(device);
  // Without a device the window also looks again every second, in case the news of one was
  // lost between two looks (a default that changes while the window binds its device).
  if (!FDeviceRetry) {
    FDeviceRetry = new ui::TTimer(this);
    FDeviceRetry->SetInterval(kDeviceRetryMs);
    FDeviceRetry->OnTimer = [this](ui::TObject*) { FollowDefaultDevice(); };
  }
  FDeviceRetry->SetEnabled(!device);
  if (!device) {
    FXSlider1->SetPosition(0);
    FXButton1->SetStateEnabled(false);
    FXTextBox3->SetText(FDeviceResult == audio::AUDCLNT_E_SERVICE_NOT_RUNNING ? kNoServerCaption : kNoDeviceCaption);
    FXSlider1->SetAccessibleName("Volume");
    FXButton1->SetAccessibleName("Mute");
    return;
  }
  FXSlider1->SetPosition(VolumeToPosition(volume));
  FXButton1->SetStateEnabled(mute);
  std::vector<std::string> names;
  vexo::GetOutputDeviceNames(names);
  const int index = vexo::GetDefaultOutputIndex();
  // A default device outside the list (it went away between the two reads): the first name.
  std::string deviceName;
  if (index >= 0 && index < static_cast<int>(names.size())) deviceName = names[size_t(index)];
  else if (!names.empty()) deviceName = names.front();
  if (!deviceName.empty()) FXTextBox3->SetText(deviceName + "...");
  FXTextBox3->SetAccessibleName(deviceName);
  FXIconView1->SetAccessibleName(deviceName);
  CImage1->SetAccessibleName(deviceName);
  FXSlider1->SetAccessibleName(deviceName.empty() ? "Volume" : "Volume " + deviceName);
  FXButton1->SetAccessibleName(deviceName.empty() ? "Mute" : "Mute " + deviceName);
}

void TSoundVolume::LoadAppList() { ProcessList = vexo::GetProcessList(); }

void TSoundVolume::LoadAppEntry(audio::IAudioSessionControl* SessionControl) {
  // Only the new session's process is read: a burst of new streams would otherwise read every
  // process of the system once per stream.
  audio::TComPtr<audio::IAudioSessionControl2> control;
  if (audio::Failed(audio::QueryInterface(SessionControl, control.Put()))) return;
  std::uint32_t pid = 0;
  if (audio::Failed(control->GetProcessId(&pid)) || pid == 0) return;
  std::erase_if(ProcessList, [pid](const vexo::TProcess& p) { return p.PID == static_cast<int>(pid); });
  if (auto p = vexo::GetProcess(static_cast<int>(pid))) ProcessList.push_back(std::move(*p));
}

int TSoundVolume::IndexOfID(int ID) const {
  for (size_t i = 0; i < AppManagers.size(); ++i)
    if (AppManagers[i]->Tag() == ID) return static_cast<int>(i);
  return -1;
}

int TSoundVolume::IndexOfProcess(std::uint32_t PID) const {
  for (size_t i = 0; i < AppManagers.size(); ++i)
    if (AppManagers[i]->ProcessID() == PID) return static_cast<int>(i);
  return -1;
}

bool TSoundVolume::RowExists(int ID) const {
  auto* c = FXScrollBox1->FindChildControl(Named(kRowName, ID));
  return c && dynamic_cast<ui::TWinControl*>(c);
}

ui::TControl* TSoundVolume::FindControl(const ui::TControl* Parent, const std::string& Name) {
  auto* w = dynamic_cast<const ui::TWinControl*>(Parent);
  if (!w) return nullptr;
  for (int i = 0; i < w->ControlCount(); ++i) {
    ui::TControl* c = w->Controls(i);
    if (c->Name() == Name) return c;
    if (dynamic_cast<ui::TWinControl*>(c))
      if (ui::TControl* found = FindControl(c, Name)) return found;
  }
  return nullptr;
}

bool TSoundVolume::GetIDMute(int ID) {
  if (ID == 0) return SystemAudio->Mute();
  const int i = IndexOfID(ID);
  return i >= 0 && AppManagers[size_t(i)]->Mute();
}

void TSoundVolume::SetIDMute(bool Value, int ID) {
  if (ID == 0) {
    SystemAudio->SetMute(Value);
    return;
  }
  const int i = IndexOfID(ID);
  if (i >= 0) AppManagers[size_t(i)]->SetMute(Value);
}

void TSoundVolume::SetIDVolume(int ID, float Value) {
  if (ID == 0) {
    if (!SystemAudio) return;
    audio::TComPtr<audio::IAudioEndpointVolume> volume = SystemAudio->EndpointVolume();
    if (!volume) return SystemAudio->SetVolume(Value);  // raises why there is no device
    FVolumeWriter->Write(0, Value, [volume](float level) { return volume->SetMasterVolumeLevelScalar(level); });
    return;
  }
  const int i = IndexOfID(ID);
  if (i < 0) return;
  audio::TComPtr<audio::ISimpleAudioVolume> volume = AppManagers[size_t(i)]->SimpleAudioVolume();
  if (!volume) return AppManagers[size_t(i)]->SetVolume(Value);
  FVolumeWriter->Write(ID, Value, [volume](float level) { return volume->SetMasterVolume(level, nullptr); });
}

void TSoundVolume::VolumeSettled(int ID, audio::HRESULT Result) {
  if (FVolumeWriter->Busy(ID)) return;  // a newer level is on its way; it settles the slider
  // The echoes of the levels sent meanwhile were passed over: the slider shows what the server
  // holds now (also when the last level did not arrive).
  UnlessVanished([&] {
    if (ID == 0) {
      if (SystemAudio && SystemAudio->HasEndpoint()) FXSlider1->SetPosition(VolumeToPosition(SystemAudio->Volume()));
      return;
    }
    const int i = IndexOfID(ID);
    auto* slider = dynamic_cast<lumo::FXSlider*>(FindControl(FXScrollBox1, Named(kSliderName, ID)));
    if (i >= 0 && slider) slider->SetPosition(VolumeToPosition(AppManagers[size_t(i)]->Volume()));
  });
  if (audio::Failed(Result)) {
    audio::SetLastResult(Result);
    UnlessVanished([] { audio::RaiseLastResult(); });
  }
}

void TSoundVolume::SliderVolumeChange(ui::TObject* Sender) {
  auto* slider = dynamic_cast<lumo::FXSlider*>(Sender);
  if (!slider) return;
  std::int64_t p = slider->Position();
  if (RoundVolume) {
    p = RoundToPercent(p);
    slider->SetPosition(p);
  }
  const int id = slider->Tag();
  UnlessVanished([&] {
    SetIDVolume(id, static_cast<float>(static_cast<double>(p) / kVolumeScale));
    const bool m = GetIDMute(id);
    if ((m && p > 0) || (!m && p == 0)) SetIDMute(!m, id);
  });
}

void TSoundVolume::MuteChange(ui::TObject* Sender) {
  auto* button = dynamic_cast<lumo::FXButton*>(Sender);
  if (!button) return;
  // The button follows the notification that comes back, not the click.
  UnlessVanished([&] { SetIDMute(!button->StateEnabled(), button->Tag()); });
}

void TSoundVolume::ShortIntValue(lumo::FXSlider* Sender, std::string& Hint) {
  Hint = VolumeHintText(Sender->Position(), RoundVolume, sys::UserDecimalSeparator());
}

void TSoundVolume::FXSlider1MouseUp(ui::TObject*, ui::TMouseButton, ui::TShiftState, int, int) {
  sys::PlaySound("NOTIFICATION", 0, sys::SND_SYSTEM | sys::SND_ASYNC);
}

void TSoundVolume::Deliver(const std::shared_ptr<bool>& Alive, std::function<void()> Work) {
  // Blocks the notifying thread until the window thread ran it; refused once the program ends.
  ui::Synchronize([Alive, work = std::move(Work)] {
    if (*Alive) work();
  });
}

void TSoundVolume::SysVolumeChanged(vexo::TSystemAudioManager*, float Volume, bool Muted) {
  FXButton1->SetStateEnabled(Muted);
  if (!FVolumeWriter->Busy(0)) FXSlider1->SetPosition(VolumeToPosition(Volume));
}

void TSoundVolume::FormCloseQuery(ui::TObject*, bool&) {
  if (!*FAlive) return;
  // No notification reaches the window from here on: the device and new-session ones are
  // withdrawn, and the work items already waiting see the window gone.
  *FAlive = false;
  if (DeviceEnumerator && DeviceNotifier) DeviceEnumerator->UnregisterEndpointNotificationCallback(DeviceNotifier.Get());
  DeviceNotifier = nullptr;
  ReleaseDevice();
  DeviceEnumerator = nullptr;
}

// ---- session rows ----

void TSoundVolume::LoadMixers() {
  for (size_t i = AppManagers.size(); i-- > 0;)
    if (i < AppManagers.size()) DeleteSoundLeveler(AppManagers[i]->Tag());
  if (!SessionManager) return;  // no output device
  if (audio::Failed(SessionManager->GetSessionEnumerator(SessionEnumerator.Put()))) return;
  int count = 0;
  if (audio::Failed(SessionEnumerator->GetCount(&count))) return;
  AppManagers.clear();
  // A session whose row fails does not keep the others from theirs; the first failure is raised
  // after them.
  std::exception_ptr failure;
  for (int i = 0; i < count; ++i) {
    audio::TComPtr<audio::IAudioSessionControl> session;
    if (audio::Failed(SessionEnumerator->GetSession(i, session.Put()))) continue;
    try {
      CreateSession(session.Get());
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

namespace {
std::string InstanceOf(vexo::TAppAudioManager* m) {
  try {
    return m->SessionInstanceIdentifier();
  } catch (const sys::EOSError&) {
    return "";
  }
}
}  // namespace

void TSoundVolume::CreateSession(audio::IAudioSessionControl* SessionControl) {
  audio::TComPtr<audio::IAudioSessionControl2> control;
  if (audio::Failed(audio::QueryInterface(SessionControl, control.Put()))) return;
  std::uint32_t pid = 0;
  control->GetProcessId(&pid);
  // A session the window holds already: the list and the new-session news can both bring one
  // that starts while the list is read.
  std::string instance;
  if (audio::Succeeded(control->GetSessionInstanceIdentifier(&instance)))
    for (auto* m : AppManagers)
      if (InstanceOf(m) == instance) return;
  // Programs that give no process id are not duplicates of each other.
  if (!ShowDuplicateChannels && pid != 0 && IndexOfProcess(pid) != -1) return;
  auto* manager = new vexo::TAppAudioManager();
  AppManagers.push_back(manager);
  const int id = GenerateID();
  manager->SetTag(id);
  manager->SetSessionControl2(control);
  manager->LoadVolumeController();
  // The handlers are in place before the notifications start, so that none is missed; each runs
  // on the window thread through a blocking hand-off, after this method.
  std::shared_ptr<bool> alive = FAlive;
  manager->SetOnVolumeChange([this, alive](vexo::TAppAudioManager* s, float v, bool m) {
    Deliver(alive, [this, s, v, m] { VolumeChanged(s, v, m); });
  });
  manager->SetOnDisplayNameChange([this, alive](vexo::TAppAudioManager* s, const std::string& n) {
    Deliver(alive, [this, s, n] { DisplayNameChanged(s, n); });
  });
  manager->SetOnIconChange([this, alive](vexo::TAppAudioManager* s, const std::string& p) {
    Deliver(alive, [this, s, p] { IconChanged(s, p); });
  });
  manager->SetOnStateChanged([this, alive](vexo::TAppAudioManager* s, audio::AudioSessionState st) {
    Deliver(alive, [this, s, st] { StateChanged(s, st); });
  });
  manager->RegisterEventNotifier();
  // A session that ended before it was watched would never say so: it gets no row. One that ends
  // from here on reports it.
  audio::AudioSessionState state = audio::AudioSessionStateExpired;
  if (audio::Failed(control->GetState(&state)) || state == audio::AudioSessionStateExpired) {
    DeleteSoundLeveler(id);
    return;
  }
  // A row is built whole or not at all.
  try {
    if (!RowExists(id)) AddSoundLeveler(id);
  } catch (const sys::EOSError& e) {
    DeleteSoundLeveler(id);
    if (!Vanished(e)) throw;
  } catch (...) {
    DeleteSoundLeveler(id);
    throw;
  }
}

void TSoundVolume::DeleteSoundLeveler(int ID) {
  for (int k = FXScrollBox1->ControlCount() - 1; k >= 0; --k) {
    auto* row = dynamic_cast<lumo::FXPanel*>(FXScrollBox1->Controls(k));
    if (!row || row->Tag() == 0 || row->Tag() != ID) continue;
    TCreateNewAnim::RowGone(row);
    FXScrollBox1->RemoveControl(row);
    ui::TComponent::Free(row);
  }
  const int i = IndexOfID(ID);
  if (i == -1) return;
  vexo::TAppAudioManager* manager = AppManagers[size_t(i)];
  manager->UnRegisterEventNotifier();
  AppManagers.erase(AppManagers.begin() + i);
  // Freed once no delivery to it is running (one may be waiting for this very work item).
  manager->Free();
}

int TSoundVolume::GenerateID() const {
  static std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int> range(1, 999998);
  int id;
  do id = range(random);
  while (IndexOfID(id) != -1);
  return id;
}

void TSoundVolume::AddSoundLeveler(int ID) {
  const int i = IndexOfID(ID);
  if (i == -1) return;
  vexo::TAppAudioManager* M = AppManagers[size_t(i)];
  // What the row shows is read before anything is built, so that a session that cannot be read
  // leaves nothing behind.
  const bool muted = M->Mute();
  const float volume = M->Volume();
  const bool active = M->State() == audio::AudioSessionStateActive;
  const std::string caption = GetSessionCaption(M);

  auto* row = new lumo::FXPanel(FXScrollBox1);
  struct TUnbuilt {  // frees the row unless it was built whole
    lumo::FXPanel* row;
    ~TUnbuilt() {
      if (row) ui::TComponent::Free(row);
    }
  } unbuilt{row};
  row->SetTag(ID);
  row->SetName(Named(kRowName, ID));
  row->SetBackgroundColor(lumo::FXBackgroundColor::Content);
  row->SetHeight(Scaled(83));
  row->SetAlign(ui::TAlign::alTop);
  row->SetTop(99999);
  row->SetAlignWithMargins(true);
  row->Margins()->SetMargins(Scaled(10), Scaled(60), Scaled(10), 0);
  row->SetParent(FXScrollBox1);
  // The row's controls are placed as at 96 dots per inch, then scaled with the rest of the window.
  const int width = row->Width() * 96 / PixelsPerInch();

  auto* mute = RowControl<lumo::FXButton>(row, kMuteName, ID, 10, 42, 40, 40, ui::akLeft | ui::akTop);
  mute->SetOpacity(0);
  mute->SetButtonKind(lumo::FXButtonKind::Flat);
  mute->SetText("");
  mute->SetImageScale(1.15);
  mute->Image()->Assign(FXButton1->Image());
  mute->SetStateImage(FXButton1->StateImage());
  mute->SetStateDuration(0);
  mute->SetStateEnabled(muted);
  mute->SetAccessibleRole(ui::TAccRole::ToggleButton);  // on while muted
  mute->SetShowText(false);
  mute->OnClick = [this](ui::TObject* s) { MuteChange(s); };
  mute->UpdateTheme(false);

  auto* slider = RowControl<lumo::FXSlider>(row, kSliderName, ID, 56, 42, width - 66, 40, ui::akLeft | ui::akTop | ui::akRight);
  slider->SetOpacity(0);
  slider->SetMax(kVolumeScale);
  slider->SetSmallChange(20000);
  slider->SetPosition(VolumeToPosition(volume));
  slider->OnChange = [this](ui::TObject* s) { SliderVolumeChange(s); };
  slider->OnHint = [this](lumo::FXSlider* s, std::string& h) { ShortIntValue(s, h); };
  slider->UpdateTheme(false);

  auto* icon = RowControl<lumo::FXIconView>(row, kIconName, ID, 10, 6, 40, 30, ui::akLeft | ui::akTop);
  icon->SetImage(FXIconView1->Image());
  LoadSessionIcon(M, icon);
  icon->UpdateTheme(false);

  auto* name = RowControl<lumo::FXTextBox>(row, kNameName, ID, 56, 6, width - 66, 30, ui::akLeft | ui::akTop | ui::akRight);
  name->SetOpacity(0);
  // The name keeps the row's width whatever its length: cut with an ellipsis, whole in the hint.
  name->SetAutoSize(false);
  name->SetBounds(56, 6, width - 66, 30);
  name->SetElipsis(true);
  ShowName(name, caption);
  name->UpdateTheme(false);

  auto* play = RowControl<lumo::FXTextBox>(row, kPlayName, ID, 35, 20, 20, 20, ui::akLeft | ui::akTop | ui::akRight);
  play->SetOpacity(0);
  play->SetTransparent(false);
  play->TextFont()->SetName(lumo::ThemeManager->IconFont());
  play->SetText(Glyph(0xF5B0));
  play->SetAccessibleName("Playing");
  lumo::FXColorSets* colors = play->CustomColors();
  colors->SetEnabled(true);
  colors->SetLightBackGround(lumo::ThemeManager->SystemColorSet->LightBackGroundInterior());
  colors->SetLightForeGround(0x228B22);
  colors->SetDarkBackGround(lumo::ThemeManager->SystemColorSet->DarkBackGroundInterior());
  colors->SetDarkForeGround(0x00FC7C);
  play->SetVisible(active);
  play->UpdateTheme(false);

  if (PixelsPerInch() != 96)
    for (int k = 0; k < row->ControlCount(); ++k) row->Controls(k)->ChangeScale(PixelsPerInch(), 96, true);

  unbuilt.row = nullptr;
  TCreateNewAnim::Start(row);
}

// The session handlers run on the window thread, inside their delivery: Sender lives until the
// delivery ends even when its row goes meanwhile.
void TSoundVolume::VolumeChanged(vexo::TAppAudioManager* Sender, float NewVolume, bool NewMute) {
  const int id = Sender->Tag();
  // While levels of this window are being sent, the news are their echoes, older than the slider.
  auto* s = dynamic_cast<lumo::FXSlider*>(FindControl(FXScrollBox1, Named(kSliderName, id)));
  if (s && !FVolumeWriter->Busy(id)) s->SetPosition(VolumeToPosition(NewVolume));
  if (auto* b = dynamic_cast<lumo::FXButton*>(FindControl(FXScrollBox1, Named(kMuteName, id))))
    b->SetStateEnabled(NewMute);
}

void TSoundVolume::StateChanged(vexo::TAppAudioManager* Sender, audio::AudioSessionState NewState) {
  const int id = Sender->Tag();
  if (NewState == audio::AudioSessionStateExpired) {
    DeleteSoundLeveler(id);
    return;
  }
  if (auto* c = FindControl(FXScrollBox1, Named(kPlayName, id))) c->SetVisible(NewState == audio::AudioSessionStateActive);
}

void TSoundVolume::DisplayNameChanged(vexo::TAppAudioManager* Sender, const std::string& NewDisplayName) {
  if (auto* c = dynamic_cast<lumo::FXTextBox*>(FindControl(FXScrollBox1, Named(kNameName, Sender->Tag()))))
    ShowName(c, NewDisplayName);
}

void TSoundVolume::IconChanged(vexo::TAppAudioManager* Sender, const std::string&) {
  auto* view = dynamic_cast<lumo::FXIconView*>(FindControl(FXScrollBox1, Named(kIconName, Sender->Tag())));
  const int i = IndexOfID(Sender->Tag());
  if (view && i != -1) UnlessVanished([&] { LoadSessionIcon(AppManagers[size_t(i)], view); });
}

}  // namespace app
