#include "app/volumelist.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <type_traits>

#include "app/rowanimation.h"
#include "app/sessionrows.h"
#include "audio/audioservice.h"
#include "lumo/thememanager.h"
#include "platform/sys/fileicon.h"
#include "platform/sys/oserror.h"
#include "platform/sys/process.h"
#include "platform/sys/registry.h"
#include "platform/sys/shell.h"
#include "platform/sys/sound.h"
#include "platform/sys/strings.h"
#include "platform/ui/application.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/formreader.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/window.h"
#include "vexo/registry.h"

namespace app {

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
  std::string text = std::to_string(whole);
  if (tenths < 0 && whole == 0) text.insert(text.begin(), '-');  // -0.5: the sign the whole part lost
  if (decimal != 0) text += DecimalSeparator + std::to_string(decimal < 0 ? -decimal : decimal);
  return text;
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
bool ShowAllDevices = false;
bool ShowInputDevice = false;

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
  try {
    svg.LoadFromBytes(gfx::TBytes(text.begin(), text.end()));
  } catch (const gfx::EInvalidGraphic&) {
    // A system that draws no SVG pictures (Windows): the program's own icon, from its resources.
    sys::TProcessEntry self;
    sys::TBytes bytes;
    if (!sys::ReadProcessEntry(sys::CurrentProcessId(), self) || !sys::AssociatedIconPng(self.FullPath, 0, bytes)) throw;
    gfx::TPngImage png;
    png.LoadFromBytes(bytes);
    gfx::TBitmap full;
    png.RenderTo(full);
    icon->SetPixelFormat(gfx::TPixelFormat::pf32bit);
    icon->SetAlphaFormat(gfx::TAlphaFormat::afPremultiplied);
    icon->SetSize(Size, Size);
    icon->Canvas()->StretchDraw({0, 0, Size, Size}, &full, 255);
    return icon;
  }
  svg.SetRenderSize(Size, Size);
  svg.RenderTo(*icon);
  return icon;
}

namespace {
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
  RoundVolume = ShowDuplicateChannels = ShowAllDevices = ShowInputDevice = false;
}

void ShellRun(const std::string& FileName, bool Show, const std::string& Parameters, const std::string& Directory,
              bool Admin) {
  sys::ShellExecute(Admin ? "runas" : "open", FileName, Parameters, Directory, Show);
}

// ---- the default output ----

void TAudioDeviceFollower::Follow(bool Default) {
  ui::Synchronize([Default] {
    TSoundVolume* w = SoundVolume;
    if (!w || !*w->FAlive) return;
    if (Default) w->FollowDefaultDevice();
    w->DevicesChanged();
  });
}

audio::HRESULT TAudioDeviceFollower::OnDefaultDeviceChanged(audio::EDataFlow Flow, audio::ERole Role,
                                                            const std::string&) {
  // The lists check the new default; the input row follows its own.
  if (Role == audio::eMultimedia) Follow(Flow == audio::eRender);
  return audio::S_OK;
}

// A device that comes may be the default the window waits for (the server may name it first).
audio::HRESULT TAudioDeviceFollower::OnDeviceAdded(const std::string&) {
  Follow(true);
  return audio::S_OK;
}

audio::HRESULT TAudioDeviceFollower::OnDeviceRemoved(const std::string&) {
  Follow(false);
  return audio::S_OK;
}

// A device's properties changed (its name, the port in use: headphones plugged in).
audio::HRESULT TAudioDeviceFollower::OnDeviceStateChanged(const std::string&, std::uint32_t) {
  Follow(false);
  return audio::S_OK;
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
  // The output's whole name is shown, cut with an ellipsis where the row ends.
  FXTextBox3->SetElipsis(true);
  // An image that shows nothing (the icon view beside it shows the device): not read out.
  CImage1->SetAccessibleRole(ui::TAccRole::None);
  MakeChooser(FXTextBox3, FXIconView1, audio::eRender);
  try {
    // Made once at the title bar's size, so that painting the title bar parses nothing.
    SetIcon(TitleBarIcon(Scaled(16)));
    SetWindowIcon(TitleBarIcon(64));  // task bars and window switchers scale it as they need
  } catch (const std::exception&) {
    // the title bar keeps its plain square, the desktop its own picture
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
  AnnounceRoundVolume();
  // A settings file that could not be read, or only in part, is told once, when the window is up.
  const std::string problem = sys::TRegistryStore::Default().TakeProblem(sys::HKEY_CURRENT_USER);
  if (!problem.empty() && ui::Application)
    ui::Application->PostCall([problem, alive = FAlive, caption = Caption()] {
      if (*alive) ui::ShowMessageBox("The settings could not be read as they are.\n" + problem, caption);
    });
  BuildSystemMenu();
  LoadInterfaces();
  CompleteUpdate();
  UpdateInputSection();
}

void TSoundVolume::LoadSettings() {
  vexo::TWinRegistry reg;
  if (!reg.KeyExists(kSettingsKey)) return;
  if (reg.GetValueExists(kSettingsKey, kRoundVolumeValue)) RoundVolume = reg.GetBooleanValue(kSettingsKey, kRoundVolumeValue);
  if (reg.GetValueExists(kSettingsKey, kShowDuplicatesValue))
    ShowDuplicateChannels = reg.GetBooleanValue(kSettingsKey, kShowDuplicatesValue);
  if (reg.GetValueExists(kSettingsKey, kShowInputValue)) ShowInputDevice = reg.GetBooleanValue(kSettingsKey, kShowInputValue);
  if (reg.GetValueExists(kSettingsKey, kShowAllDevicesValue))
    ShowAllDevices = reg.GetBooleanValue(kSettingsKey, kShowAllDevicesValue);
}

void TSoundVolume::SaveSetting(int Which) {
  vexo::TWinRegistry reg;
  if (!reg.KeyExists(kSettingsKey)) reg.CreateKey(kSettingsKey);
  if (reg.KeyExists(kSettingsKey)) {
    if (Which == 0) reg.WriteBooleanValue(kSettingsKey, kRoundVolumeValue, RoundVolume);
    else if (Which == 1) reg.WriteBooleanValue(kSettingsKey, kShowDuplicatesValue, ShowDuplicateChannels);
    else if (Which == 2) reg.WriteBooleanValue(kSettingsKey, kShowAllDevicesValue, ShowAllDevices);
    else if (Which == 3) reg.WriteBooleanValue(kSettingsKey, kShowInputValue, ShowInputDevice);
  }
  // A damaged settings file the write kept aside: where it went.
  const std::string problem = sys::TRegistryStore::Default().TakeProblem(sys::HKEY_CURRENT_USER);
  if (!problem.empty()) ui::ShowMessageBox(problem, Caption());
}

void TSoundVolume::BuildSystemMenu() {
  SystemMenu = ui::GetSystemMenu(Handle(), false);
  ui::InsertMenu(SystemMenu, 6, ui::MF_BYPOSITION, kCmdClassicMixer, "Open Classic Sound Mixer");
  // The two views that show more come before the two settings the rows have always had, which
  // keep their places counted from the end of the menu.
  ui::InsertMenu(SystemMenu, 7, ui::MF_BYPOSITION | (ShowAllDevices ? ui::MF_CHECKED : 0), kCmdShowAllDevices,
                 "Show all outputs");
  ui::InsertMenu(SystemMenu, 8, ui::MF_BYPOSITION | (ShowInputDevice ? ui::MF_CHECKED : 0), kCmdShowInput,
                 "Show microphone");
  ui::InsertMenu(SystemMenu, 9, ui::MF_BYPOSITION | (ShowDuplicateChannels ? ui::MF_CHECKED : 0), kCmdShowDuplicates,
                 "Show Duplicate Channels");
  ui::InsertMenu(SystemMenu, 10, ui::MF_BYPOSITION | (RoundVolume ? ui::MF_CHECKED : 0), kCmdRoundVolume,
                 "Round volume");
  ui::InsertMenu(SystemMenu, 11, ui::MF_BYPOSITION, kCmdWebSite, "Visit Marwen Software");
  ui::InsertMenu(SystemMenu, 12, ui::MF_BYPOSITION | ui::MF_SEPARATOR, 0, "");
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
      AnnounceRoundVolume();
      SaveSetting(0);
      break;
    case kCmdShowAllDevices:
      ShowAllDevices = !ShowAllDevices;
      ui::CheckMenuItem(SystemMenu, kCmdShowAllDevices,
                        ui::MF_BYCOMMAND | (ShowAllDevices ? ui::MF_CHECKED : ui::MF_UNCHECKED));
      Rebind();  // every row built again, in the sections the setting asks for
      SaveSetting(2);
      break;
    case kCmdShowInput:
      ShowInputDevice = !ShowInputDevice;
      ui::CheckMenuItem(SystemMenu, kCmdShowInput,
                        ui::MF_BYCOMMAND | (ShowInputDevice ? ui::MF_CHECKED : ui::MF_UNCHECKED));
      UpdateInputSection();
      SaveSetting(3);
      break;
    default:
      break;
  }
}

void TSoundVolume::AnnounceRoundVolume() {
  // Assistive technology reads the volume as the window shows it: whole percent when rounded.
  std::vector<ui::TWinControl*> todo{this};
  while (!todo.empty()) {
    ui::TWinControl* w = todo.back();
    todo.pop_back();
    for (int i = 0; i < w->ControlCount(); ++i) {
      if (auto* s = dynamic_cast<lumo::FXSlider*>(w->Controls(i))) s->SetAccessibleDecimals(RoundVolume ? 0 : 1);
      else if (auto* c = dynamic_cast<ui::TWinControl*>(w->Controls(i))) todo.push_back(c);
    }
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
  if (DefaultDevice && ShowAllDevices) ConnectOtherOutputs();
}

void TSoundVolume::ReleaseDevice() {
  FHidden.clear();
  ReleaseOtherOutputs();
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
  Rebind();
}

void TSoundVolume::Rebind() {
  ReleaseDevice();
  ConnectDefaultDevice();
  CompleteUpdate();
}

void TSoundVolume::CompleteUpdate() {
  ui::LockWindowUpdate(Handle());
  try {
    LoadAudio();
    ShowOutputChoice();  // the output's kind, and whether its name opens the list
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
    // Read as shown: "Sound server not running", not the device that was.
    FXTextBox3->SetAccessibleName("");
    FXIconView1->SetAccessibleName("");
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
  // The device's whole name, cut to the row's width as it is drawn, not at 31 characters.
  if (std::string whole = vexo::GetDefaultOutputFriendlyName(); !whole.empty()) deviceName = sys::PlainLine(whole, kRowNameChars);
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
  // Each new program's process is added, and programs come and go all day: the list keeps the
  // living ones, looked through once it has grown by kPruneStep entries.
  if (ProcessList.size() < FPrunedAt) FPrunedAt = ProcessList.size();  // a full snapshot since
  if (ProcessList.size() >= FPrunedAt + kPruneStep) {
    PruneProcessList();
    FPrunedAt = ProcessList.size();
  }
}

int TSoundVolume::IndexOfID(int ID) const {
  for (size_t i = 0; i < AppManagers.size(); ++i)
    if (AppManagers[i]->Tag() == ID) return static_cast<int>(i);
  return -1;
}

int TSoundVolume::IndexOfProcess(std::uint32_t PID, const std::string& Device) const {
  for (size_t i = 0; i < AppManagers.size(); ++i)
    if (AppManagers[i]->ProcessID() == PID && (Device.empty() || RowDevice(AppManagers[i]->Tag()) == Device))
      return static_cast<int>(i);
  return -1;
}

std::string TSoundVolume::RowDevice(int ID) const {
  auto it = FRowDevice.find(ID);
  return it == FRowDevice.end() ? "" : it->second;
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

lumo::FXButton* TSoundVolume::MuteButton(int ID) {
  if (ID == 0) return FXButton1;
  if (ID == kInputID)
    return FInputSection ? dynamic_cast<lumo::FXButton*>(FindControl(FInputSection, Named(kMuteName, ID))) : nullptr;
  return dynamic_cast<lumo::FXButton*>(FindControl(FXScrollBox1, Named(kMuteName, ID)));
}

bool TSoundVolume::GetIDMute(int ID) {
  if (auto pending = FVolumeWriter->Pending(MuteKey(ID))) return *pending != 0;
  if (vexo::TSystemAudioManager* device = DeviceAudio(ID)) return device->Mute();
  const int i = IndexOfID(ID);
  return i >= 0 && AppManagers[size_t(i)]->Mute();
}

void TSoundVolume::SetIDMute(bool Value, int ID) {
  auto send = [this, ID, Value](auto volume) {
    FVolumeWriter->Write(MuteKey(ID), Value ? 1.0f : 0.0f, [volume](float muted) {
      if constexpr (std::is_same_v<decltype(volume), audio::TComPtr<audio::IAudioEndpointVolume>>)
        return volume->SetMute(muted != 0);
      else
        return volume->SetMute(muted != 0, nullptr);
    });
    // Shown at once; the news that comes back agrees, or the settling puts it right.
    if (lumo::FXButton* b = MuteButton(ID)) b->SetStateEnabled(Value);
  };
  if (ID == 0 || ID >= kInputID) {
    vexo::TSystemAudioManager* device = DeviceAudio(ID);
    if (!device) return;
    audio::TComPtr<audio::IAudioEndpointVolume> volume = device->EndpointVolume();
    if (!volume) return device->SetMute(Value);  // raises why there is no device
    return send(volume);
  }
  const int i = IndexOfID(ID);
  if (i < 0) return;
  audio::TComPtr<audio::ISimpleAudioVolume> volume = AppManagers[size_t(i)]->SimpleAudioVolume();
  if (!volume) return AppManagers[size_t(i)]->SetMute(Value);
  send(volume);
}

void TSoundVolume::SetIDVolume(int ID, float Value) {
  if (ID == 0 || ID >= kInputID) {
    vexo::TSystemAudioManager* device = DeviceAudio(ID);
    if (!device) return;
    audio::TComPtr<audio::IAudioEndpointVolume> volume = device->EndpointVolume();
    if (!volume) return device->SetVolume(Value);  // raises why there is no device
    FVolumeWriter->Write(ID, Value, [volume](float level) { return volume->SetMasterVolumeLevelScalar(level); });
    return;
  }
  const int i = IndexOfID(ID);
  if (i < 0) return;
  audio::TComPtr<audio::ISimpleAudioVolume> volume = AppManagers[size_t(i)]->SimpleAudioVolume();
  if (!volume) return AppManagers[size_t(i)]->SetVolume(Value);
  FVolumeWriter->Write(ID, Value, [volume](float level) { return volume->SetMasterVolume(level, nullptr); });
}

float TSoundVolume::LevelBeyondFull(int ID) {
  const int i = IndexOfID(ID);
  if (ID == 0 || i < 0) return 0;
  if (auto pending = FVolumeWriter->Pending(ID)) return *pending;  // newer than the server's
  float level = 0;
  auto extras = AppManagers[size_t(i)]->Extras();
  return extras && audio::Succeeded(extras->GetVolumeBeyondFull(&level)) ? level : 0;
}

// A touch never drops a level by surprise: one notch down from 150 % is 148 %, not the 98 % a
// step from the full the slider shows would give; a step up leaves it where it is.
bool TSoundVolume::StepBeyondFull(lumo::FXSlider* Slider) {
  const int id = Slider->Tag();
  const float now = LevelBeyondFull(id);
  if (now <= 1.0f) return false;
  const float target = std::min(now, now + static_cast<float>(Slider->StepTaken()) / kVolumeScale);
  if (target <= 1.0f) {
    Slider->SetPosition(VolumeToPosition(target));  // the rest is the slider's
    return false;
  }
  Slider->SetPosition(Slider->Max());
  if (target == now) return true;
  audio::TComPtr<audio::IAudioSessionExtras> extras = AppManagers[size_t(IndexOfID(id))]->Extras();
  FVolumeWriter->Write(id, target, [extras](float level) { return extras->SetVolumeBeyondFull(level, nullptr); });
  return true;
}

void TSoundVolume::VolumeSettled(int Key, audio::HRESULT Result) {
  if (FVolumeWriter->Busy(Key)) return;  // a newer value is on its way; it settles the control
  // The echoes of the values sent meanwhile were passed over: the control shows what the server
  // holds now (also when the last value did not arrive).
  const bool mute = Key < 0;
  const int ID = mute ? -1 - Key : Key;
  UnlessVanished([&] {
    if (ID == 0 || ID >= kInputID) {
      vexo::TSystemAudioManager* device = DeviceAudio(ID);
      if (!device || !device->HasEndpoint()) return;
      if (mute) {
        if (lumo::FXButton* b = MuteButton(ID)) b->SetStateEnabled(device->Mute());
      } else if (auto* slider = dynamic_cast<lumo::FXSlider*>(
                     ID == 0 ? FXSlider1 : FindControl(ID == kInputID ? static_cast<ui::TControl*>(FInputSection) : FXScrollBox1, Named(kSliderName, ID)))) {
        slider->SetPosition(VolumeToPosition(device->Volume()));
      }
      return;
    }
    const int i = IndexOfID(ID);
    if (i < 0) return;
    if (mute) {
      if (lumo::FXButton* b = MuteButton(ID)) b->SetStateEnabled(AppManagers[size_t(i)]->Mute());
    } else if (auto* slider = dynamic_cast<lumo::FXSlider*>(FindControl(FXScrollBox1, Named(kSliderName, ID)))) {
      slider->SetPosition(VolumeToPosition(AppManagers[size_t(i)]->Volume()));
    }
  });
  if (audio::Failed(Result)) {
    audio::SetLastResult(Result);
    UnlessVanished([] { audio::RaiseLastResult(); });
  }
}

void TSoundVolume::SliderVolumeChange(ui::TObject* Sender) {
  auto* slider = dynamic_cast<lumo::FXSlider*>(Sender);
  if (!slider) return;
  if (slider->StepTaken() != 0 && StepBeyondFull(slider)) return;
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
  // The button shows the new state at once; the server's answer confirms or corrects it.
  UnlessVanished([&] { SetIDMute(!button->StateEnabled(), button->Tag()); });
}

void TSoundVolume::ShortIntValue(lumo::FXSlider* Sender, std::string& Hint) {
  std::int64_t shown = Sender->Position();
  // Full may stand for more.
  if (shown == Sender->Max())
    shown = std::max<std::int64_t>(shown, std::llround(double(LevelBeyondFull(Sender->Tag())) * kVolumeScale));
  Hint = VolumeHintText(shown, RoundVolume, sys::UserDecimalSeparator());
}

void TSoundVolume::FXSlider1MouseUp(ui::TObject*, ui::TMouseButton, ui::TShiftState, int, int) {
  // Nothing to hear without a sound server; the sound plays away from the window thread.
  if (!SystemAudio || !SystemAudio->HasEndpoint()) return;
  sys::PlaySound("NOTIFICATION", 0, sys::SND_SYSTEM | sys::SND_ASYNC);
}

void TSoundVolume::Deliver(const std::shared_ptr<bool>& Alive, std::function<void()> Work) {
  // Blocks the notifying thread until the window thread ran it; refused once the program ends.
  ui::Synchronize([Alive, work = std::move(Work)] {
    if (*Alive) work();
  });
}

void TSoundVolume::SysVolumeChanged(vexo::TSystemAudioManager*, float Volume, bool Muted) {
  // While values of this window are being sent, the news are their echoes, older than the controls.
  if (!FVolumeWriter->Busy(MuteKey(0))) FXButton1->SetStateEnabled(Muted);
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
  ReleaseInput();
  DeviceEnumerator = nullptr;
}

}  // namespace app
