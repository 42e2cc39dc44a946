// The mixer window's unit: the window with the default output's row and one row per audio
// session of that output, kept current from the audio notifications; the two per-user settings
// and the extra system-menu commands; which application a session row belongs to (the name and
// icon a row shows, from the session's own display name and icon path, else from its process).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/appidentity.h"
#include "app/volumewriter.h"
#include "app/windows.h"
#include "audio/audiosessionservice.h"
#include "audio/mastervolume.h"
#include "lumo/button.h"
#include "lumo/forms.h"
#include "lumo/iconview.h"
#include "lumo/panels.h"
#include "lumo/popupmenu.h"
#include "lumo/scrollbox.h"
#include "lumo/slider.h"
#include "lumo/textbox.h"
#include "platform/core/thread.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/stdctrls.h"
#include "vexo/visual/image.h"

namespace app {

// The volume scale of every slider: 0..1,000,000 for a scalar 0..1.
inline constexpr std::int64_t kVolumeScale = 1000000;
// A scalar volume as a slider position: rounded half to even.
std::int64_t VolumeToPosition(float Volume);
// A position rounded to whole percent (half to even), as "Round volume" applies it.
std::int64_t RoundToPercent(std::int64_t Position);
// The hint of a volume slider: the percentage with at most one decimal (523456 → "52.3", with the
// user's decimal separator), after rounding to whole percent when RoundVolume is on.
std::string VolumeHintText(std::int64_t Position, bool RoundVolume, const std::string& DecimalSeparator = ".");

// ---- the window ----

// The program's icon at the title bar's size: 16 pixels, more on a scaled desktop.
std::shared_ptr<gfx::TBitmap> TitleBarIcon(int Size = 16);

class TSoundVolume;
class TAudioSessionCountUpdater;
class TAudioDeviceFollower;

// The registry key of the two settings, and their value names.
inline constexpr const char* kSettingsKey = "HKEY_CURRENT_USER\\Software\\MarwenSoft\\";
inline constexpr const char* kRoundVolumeValue = "RoundVolume";
inline constexpr const char* kShowDuplicatesValue = "ShowDuplicateChannels";
// Two more, off unless the user turns them on: every output with its programs, and the input.
inline constexpr const char* kShowAllDevicesValue = "ShowAllDevices";
inline constexpr const char* kShowInputValue = "ShowInputDevice";
// A string value under the same key that replaces the address system-menu command 26 opens.
inline constexpr const char* kWebSiteValue = "WebSite";
inline constexpr const char* kDefaultWebSite = "https://www.marwensoft.com/";

// The output row's caption when there is no output device, and when there is no sound server.
inline constexpr const char* kNoDeviceCaption = "No output device";
inline constexpr const char* kNoServerCaption = "Sound server not running";

// The system-menu commands the window adds.
enum : std::uint32_t {
  kCmdClassicMixer = 24,
  kCmdShowDuplicates = 25,
  kCmdWebSite = 26,
  kCmdRoundVolume = 27,
  kCmdShowAllDevices = 28,
  kCmdShowInput = 29
};

// The input row's ID, beyond every session row's; the output row's is 0; the rows of the other
// outputs ("Show all outputs") count from kOtherOutputID.
inline constexpr int kInputID = 1000000;
inline constexpr int kOtherOutputID = 2000000;
// How long a notice stays in the window.
inline constexpr int kNoticeMs = 5000;

// One set for the whole program, touched on the user-interface thread only.
extern TSoundVolume* SoundVolume;
extern audio::TComPtr<audio::IMMDeviceEnumerator> DeviceEnumerator;
extern audio::TComPtr<audio::IMMDevice> DefaultDevice;
extern audio::TComPtr<audio::IAudioSessionManager2> SessionManager;
extern audio::TComPtr<audio::IAudioSessionEnumerator> SessionEnumerator;
extern std::vector<vexo::TAppAudioManager*> AppManagers;
extern vexo::TSystemAudioManager* SystemAudio;
extern audio::TComPtr<TAudioSessionCountUpdater> SessionNotifier;
extern audio::TComPtr<TAudioDeviceFollower> DeviceNotifier;
extern ui::HMENU SystemMenu;
extern bool RoundVolume;
extern bool ShowDuplicateChannels;
extern bool ShowAllDevices;
extern bool ShowInputDevice;

// Releases what the window's unit still holds (the program's end; tests between cases).
void FinalizeVolumeList();

// Shell-executes FileName ("runas" when Admin, else "open"), shown or hidden.
void ShellRun(const std::string& FileName, bool Show, const std::string& Parameters, const std::string& Directory,
              bool Admin);

// Receives the new-session notification of the default output and adopts the session on the
// window thread. One per output device the window is bound to: a notification of a device the
// window has left meanwhile is dropped.
class TAudioSessionCountUpdater final : public audio::TInterfacedObject, public audio::IAudioSessionNotification {
 public:
  audio::HRESULT OnSessionCreated(audio::IAudioSessionControl* NewSession) override;
};

// An output shown in a section of its own ("Show all outputs"): its row, its sessions' news.
struct TOtherOutput {
  std::string Id, Name;
  vexo::TDeviceKind Kind = vexo::TDeviceKind::Speakers;
  int RowID = 0;
  audio::TComPtr<audio::IAudioSessionManager2> Sessions;
  audio::TComPtr<TAudioSessionCountUpdater> Notifier;
  vexo::TSystemAudioManager* Audio = nullptr;
};

// Receives the changes of the default output (also the sound server going away and coming back)
// and has the window follow them on the window thread.
class TAudioDeviceFollower final : public audio::TInterfacedObject, public audio::IMMNotificationClient {
 public:
  audio::HRESULT OnDeviceStateChanged(const std::string&, std::uint32_t) override;
  audio::HRESULT OnDeviceAdded(const std::string& DeviceId) override;
  audio::HRESULT OnDeviceRemoved(const std::string&) override;
  audio::HRESULT OnDefaultDeviceChanged(audio::EDataFlow Flow, audio::ERole Role, const std::string& DefaultDeviceId) override;

 private:
  // Has the window show the devices as they are now (the lists, the input, the icons, the
  // sections) on the window thread, in one hand-off; first, with Default, look at the default
  // output again.
  static void Follow(bool Default);
};

class TSoundVolume : public lumo::FXForm {
  UI_DECLARE_CLASS(TSoundVolume)
 public:
  explicit TSoundVolume(ui::TComponent* AOwner);
  ~TSoundVolume() override;

  lumo::FXPanel* FXPanel1 = nullptr;
  lumo::FXPanel* FXPanel2 = nullptr;
  lumo::FXTextBox* FXTextBox1 = nullptr;
  lumo::FXPanel* FXPanel5 = nullptr;
  lumo::FXSlider* FXSlider1 = nullptr;
  lumo::FXButton* FXButton1 = nullptr;
  lumo::FXPanel* FXPanel3 = nullptr;
  lumo::FXTextBox* FXTextBox2 = nullptr;
  lumo::FXPanel* FXPanel6 = nullptr;
  lumo::FXTextBox* FXTextBox3 = nullptr;
  vexo::CImage* CImage1 = nullptr;
  lumo::FXIconView* FXIconView1 = nullptr;
  lumo::FXScrollBox* FXScrollBox1 = nullptr;
  ui::TButton* Button1 = nullptr;

  void CompleteUpdate();
  void LoadInterfaces();
  void AnnounceRoundVolume();
  // Binds the window to the output that is the default now, unless it is bound to it already:
  // the output row, the session rows and their notifications are rebuilt; the settings stay.
  void FollowDefaultDevice();
  void LoadAudio();
  void LoadAppList();
  // Reads the process of one new session into the list (the others stay as they were read, but
  // for those that have ended, which go every kPruneStep additions).
  void LoadAppEntry(audio::IAudioSessionControl* SessionControl);
  static constexpr size_t kPruneStep = 32;
  size_t FPrunedAt = 0;  // the list's size when it was last looked through
  void LoadMixers();
  void CreateSession(audio::IAudioSessionControl* SessionControl);
  void DeleteSoundLeveler(int ID);
  // Sessions given no row as duplicates of a row of their process (Show Duplicate Channels off);
  // one of them takes the row's place when that row's session ends.
  size_t HiddenDuplicates() const { return FHidden.size(); }
  void AddSoundLeveler(int ID);

  // The form's handlers.
  void FormCreate(ui::TObject* Sender);
  void FormCloseQuery(ui::TObject* Sender, bool& CanClose);
  void SliderVolumeChange(ui::TObject* Sender);
  void MuteChange(ui::TObject* Sender);
  void ShortIntValue(lumo::FXSlider* Sender, std::string& Hint);
  void FXSlider1MouseUp(ui::TObject* Sender, ui::TMouseButton Button, ui::TShiftState Shift, int X, int Y);

  // Lookups (also used by the tests).
  int IndexOfID(int ID) const;
  // The first row of the process (on the device, when one is named).
  int IndexOfProcess(std::uint32_t PID, const std::string& Device = "") const;
  bool RowExists(int ID) const;
  static ui::TControl* FindControl(const ui::TControl* Parent, const std::string& Name);
  // Returns when every volume level given to the server has been sent (tests).
  void WaitForVolumeWrites() const { FVolumeWriter->Wait(); }

  // ---- where sound goes (devicechoice.cpp) ----
  // Opens the list of a flow's devices under Anchor, the default checked; choosing one makes it
  // the desktop's default. Nothing where the system lets no program choose.
  void OpenDeviceMenu(audio::EDataFlow Flow, ui::TControl* Anchor);
  // A device came, went or changed: the open list, the input row and the device icons follow.
  void DevicesChanged();
  // Opens a session row's menu at Point (on the screen): "Output device" and the outputs.
  // From the keys, the first entry is highlighted (Enter or Right opens the list of outputs).
  void OpenRowMenu(int ID, ui::TPoint Point, bool FromKeys = false);
  // Moves every stream of the row's session to the device; the row leaves, a notice says where.
  void MoveSession(int ID, const std::string& DeviceId, const std::string& DeviceName);
  // A short text in the window (what was just done), gone after kNoticeMs.
  void ShowNotice(const std::string& Text);
  std::string NoticeText() const;
  // The input section (ShowInputDevice): built and bound to the default input, or taken away.
  void UpdateInputSection();
  lumo::FXPopupMenu* DeviceMenu() const { return FDeviceMenu; }
  lumo::FXPopupMenu* RowMenu() const { return FRowMenu; }
  lumo::FXPanel* InputSection() const { return FInputSection; }
  // The outputs with sections of their own, in endpoint order (Show all outputs).
  const std::vector<TOtherOutput>& OtherOutputs() const { return FOthers; }
  // The output a session row's program plays on.
  std::string RowDevice(int ID) const;

 protected:
  void Created() override;
  void ChangeScale(int M, int D, bool isDpiChange) override;
  void WndProc(ui::TMessage& Message) override;

 private:
  friend class TAudioSessionCountUpdater;
  friend class TAudioDeviceFollower;
  void WMSysCommand(ui::TMessage& Message);
  // Lets go of the output and binds the default one again, every row built anew.
  void Rebind();
  // Whether a new-session receiver is one of the devices the window shows.
  bool Listens(const TAudioSessionCountUpdater* Notifier) const;
  // The other outputs' sections: bound (with ShowAllDevices), loaded, let go, kept in order.
  void ConnectOtherOutputs();
  void LoadOtherOutputs();
  void ReleaseOtherOutputs();
  // Puts the rows of the scroll box in their sections' order, and each section's row where it has
  // rows (built or freed as needed).
  void ArrangeRows();
  void OtherOutputChanged(int RowID, float Volume, bool Muted);
  lumo::FXPanel* MakeOutputRow(const TOtherOutput& Output);
  std::vector<TOtherOutput> FOthers;
  std::map<int, std::string> FRowDevice;  // session row ID -> its output
  // Keeps the output row's chooser current: the kind's icon, a button where choosing is offered.
  void ShowOutputChoice();
  // A device's name and icon made a button that opens the flow's device list.
  void MakeChooser(lumo::FXTextBox* Name, ui::TControl* Icon, audio::EDataFlow Flow);
  // A session row's controls open its menu (right click, Shift+F10, the menu key).
  void MakeRowMenuOpener(ui::TControl* Control, int ID);
  void FillDeviceMenu();
  // The manager of a device row (the output's, the input's), or null.
  vexo::TSystemAudioManager* DeviceAudio(int ID) const;
  void InputVolumeChanged(float Volume, bool Muted);
  void ReleaseInput();
  void BindInput();
  lumo::FXPopupMenu* FDeviceMenu = nullptr;
  audio::EDataFlow FMenuFlow = audio::eRender;
  ui::TControl* FMenuAnchor = nullptr;
  lumo::FXPopupMenu* FRowMenu = nullptr;
  lumo::FXTextBox* FNotice = nullptr;
  ui::TTimer* FNoticeTimer = nullptr;
  lumo::FXPanel* FInputSection = nullptr;
  vexo::TSystemAudioManager* FInputAudio = nullptr;
  std::string FInputId;
  // The part of LoadInterfaces that depends on the default output.
  void ConnectDefaultDevice();
  // Lets go of everything bound to the output device (its manager, the rows, the interfaces).
  void ReleaseDevice();
  void LoadSettings();
  void SaveSetting(int Which);
  void BuildSystemMenu();
  // The mute asked for last (one on its way to the server counts), else the server's.
  bool GetIDMute(int ID);
  // Hands the mute to the writer and shows it at once: the window does not wait for the server.
  void SetIDMute(bool Value, int ID);
  // Hands the level to the volume writer: the window does not wait for the server.
  void SetIDVolume(int ID, float Value);
  // A row's level as the server holds it (or as last asked), also above full; 0 when the server
  // tells no such level.
  float LevelBeyondFull(int ID);
  // Takes a key's or the wheel's step on a row whose level is above full: from that level, not
  // from the full the slider shows. False when the step is the slider's to make.
  bool StepBeyondFull(lumo::FXSlider* Slider);
  // The writer's key of a row's mute (its level's is the row's ID).
  static int MuteKey(int ID) { return -1 - ID; }
  // The last level or mute handed over for a key has been sent (window thread).
  void VolumeSettled(int Key, audio::HRESULT Result);
  // A row's mute button (the output's for ID 0), or null.
  lumo::FXButton* MuteButton(int ID);
  int GenerateID() const;

  // Gives the first hidden duplicate of PID that still plays a row, when PID has none now.
  void BringBackHidden(std::uint32_t PID, const std::string& Device);
  // The audio handlers; each runs on the window thread (the managers' closures hand them over).
  void SysVolumeChanged(vexo::TSystemAudioManager* Sender, float Volume, bool Muted);
  void VolumeChanged(vexo::TAppAudioManager* Sender, float NewVolume, bool NewMute);
  void StateChanged(vexo::TAppAudioManager* Sender, audio::AudioSessionState NewState);
  void DisplayNameChanged(vexo::TAppAudioManager* Sender, const std::string& NewDisplayName);
  void MediaNameChanged(vexo::TAppAudioManager* Sender, const std::string& NewMediaName);
  void IconChanged(vexo::TAppAudioManager* Sender, const std::string& NewIconPath);
  // Runs Work on the window thread and waits, unless the window is gone by then.
  static void Deliver(const std::shared_ptr<bool>& Alive, std::function<void()> Work);

  // Cleared when the window closes or is destroyed; work items check it on the window thread.
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
  // Why there is no output device when there is none (the server not running, or no device).
  audio::HRESULT FDeviceResult = audio::S_OK;
  std::vector<audio::TComPtr<audio::IAudioSessionControl2>> FHidden;
  // Looks for the default output again while there is none.
  ui::TTimer* FDeviceRetry = nullptr;
  static constexpr int kDeviceRetryMs = 1000;
  // Last: it sends what is still waiting before the rest of the window goes.
  std::unique_ptr<TVolumeWriter> FVolumeWriter;
};

}  // namespace app
